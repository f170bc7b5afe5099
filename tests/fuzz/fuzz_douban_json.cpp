// Douban's JSON answers, decoded strictly, and the works mapped as the author pages
// read them.

#include "Fuzz.h"
#include "douban/DoubanAuthorClient.h"
#include "douban/DoubanBookClient.h"
#include "douban/DoubanRecords.h"

// Bytes that do not hold exactly one JSON value end the input early. The value is then offered to
// each reader under a separate refusal, so that an error from one does not keep it from the next.
CORVANTA_FUZZ_HARNESS
{
    const std::optional<QJsonValue> value = Fuzz::anyJsonValue(Fuzz::bytes(data, size));
    if (!value)
        return 0;
    const QString path;
    Fuzz::refused([&] { DoubanBookClient::subjectIDFromSearch(DoubanSearchResponse::fromJson(*value, path)); });
    Fuzz::refused([&] { DoubanUserResponse::fromJson(*value, path); });
    Fuzz::refused([&] { DoubanAuthorSearchPage::fromJson(*value, path); });
    Fuzz::refused([&] { DoubanPersonageResponse::fromJson(*value, path); });
    Fuzz::refused([&] {
        // Tried as a single work here and as a list of works below.
        const DoubanWorkResponse work = DoubanWorkResponse::fromJson(*value, path);
        DoubanAuthorClient::mapWork(work);
    });
    Fuzz::refused([&] {
        for (const DoubanWorkResponse &work : DoubanWorksResponse::fromJson(*value, path).works)
            DoubanAuthorClient::mapWork(work);
    });
    return 0;
}
