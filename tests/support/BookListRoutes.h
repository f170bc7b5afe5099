#pragma once

// The two routes of a book-list answer side by side, for the tests and the fuzzer
// that check they agree. Header-only: the includer links corvanta_backend.

#include "backend/BookListDecoder.h"

#include <optional>

namespace BookListRoutes {

// The general route's answer, or none where it refuses the bytes.
inline std::optional<BookListAnswer> general(const QByteArray &json)
{
    try {
        return decodeBookListAnswerGeneral(json);
    } catch (const DecodingError &) {
        return std::nullopt;
    }
}

inline bool sameAnswer(const BookListAnswer &a, const BookListAnswer &b)
{
    return a.books == b.books && a.envelope.message == b.envelope.message && a.envelope.msg == b.envelope.msg
           && a.envelope.code == b.envelope.code;
}

} // namespace BookListRoutes
