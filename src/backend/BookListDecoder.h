#pragma once

#include "backend/APIClient.h"
#include "backend/ShelfRecords.h"

#include <QByteArrayView>
#include <QList>

#include <optional>

// A one-pass reader for the answer envelope of a book list ({"data": [books…], …}),
// straight from the bytes without building a JSON document first. It reads the
// common shapes only: whenever it meets anything else (a syntax error, a field of an
// unusual type, a duplicate key, deep nesting, a key with an escape) it gives up and
// returns none, and the caller decodes the answer the general way, which then gives
// the same result or the same error. So it is a faster route, never a different one.
struct BookListAnswer {
    QList<UserBook> books;
    APIClient::Envelope envelope; // message, msg and code; data is left empty
};

std::optional<BookListAnswer> decodeBookListAnswerFast(QByteArrayView json);

// The general route: a JSON document, then the record decoder. Throws DecodingError.
BookListAnswer decodeBookListAnswerGeneral(const QByteArray &json);

// A book list can hold thousands of books: reads it in one pass when the answer has
// the common shape, the general way otherwise. Throws DecodingError like the general
// reader; the envelope's code is left for the caller to check.
BookListAnswer decodeBookListAnswer(const QByteArray &json);

// The same three for the shelf answer, read the same way ({"data": {"books": […], "groups": […]}, …}).
// Pure functions of the bytes: the client runs them off the GUI thread.
struct ShelfAnswer {
    ShelfSnapshot snapshot;
    APIClient::Envelope envelope; // message, msg and code; data is left empty
};

std::optional<ShelfAnswer> decodeShelfAnswerFast(QByteArrayView json);
ShelfAnswer decodeShelfAnswerGeneral(const QByteArray &json);
ShelfAnswer decodeShelfAnswer(const QByteArray &json);
