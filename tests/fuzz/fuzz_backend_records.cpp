// The backend's other answers: the envelope, then each record its operations decode
// from "data".

#include "Fuzz.h"
#include "backend/APIClient.h"
#include "backend/AccountRecords.h"
#include "backend/AuthorRecords.h"
#include "backend/BookDetail.h"
#include "backend/JsonReading.h"
#include "backend/ShelfRecords.h"

// The body's envelope is opened once and its "data" value goes to every reader below. Each reader
// has a refusal of its own, so a value that one rejects still reaches the next; only a refused
// envelope ends the input at once.
CORVANTA_FUZZ_HARNESS
{
    const QByteArray body = Fuzz::bytes(data, size);
    Fuzz::refused([&] {
        const QJsonValue value = APIRequest::decodeEnvelope(body).data;
        const QString path = QStringLiteral("data");
        Fuzz::refused([&] { BookDetail::fromOneOrMany(value); });
        Fuzz::refused([&] { ShelfSnapshot::fromJson(value, path); });
        Fuzz::refused([&] { ShelfGroup::fromJson(value, path); });
        Fuzz::refused([&] { ReadStatusResponse::fromJson(value, path); });
        Fuzz::refused([&] { Json::decodeList<CategoryGroup>(value, path); });
        Fuzz::refused([&] { Json::decodeList<SubscribedAuthor>(value, path); });
        Fuzz::refused([&] { AuthLoginResponse::fromJson(value, path); });
        Fuzz::refused([&] { UploadedFile::fromJson(value, path); });
        // The groups are decoded again because the list read above is discarded. An error from one
        // group leaves the groups after it unread.
        Fuzz::refused([&] {
            for (const CategoryGroup &group : Json::decodeList<CategoryGroup>(value, path))
                AuthorReference::fromGroup(group);
        });
    });
    return 0;
}
