// The feed file as the store reads it back. What it accepts it writes in a form that
// reads back to the same file: an entry's address, its id and the read marks keyed by
// it stay the same from one start to the next. (The address itself may be written in
// another spelling than the one read, "#" in a fragment as "%23", so the written
// forms are compared, not the values.)

#include "Fuzz.h"
#include "subscriptions/SubscriptionFeedStore.h"

#include <cstdio>
#include <cstdlib>

CORVANTA_FUZZ_HARNESS
{
    const QByteArray bytes = Fuzz::bytes(data, size);
    SubscriptionFeedStore::migrationIDFor(bytes);
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject())
        return 0;
    Fuzz::refused([&] {
        const QJsonObject written = SubscriptionFeedStore::Snapshot::fromJson(document.object()).toJson();
        if (SubscriptionFeedStore::Snapshot::fromJson(written).toJson() != written) {
            std::fprintf(stderr, "a feed file read back differs from what was written\n");
            std::abort();
        }
    });
    return 0;
}
