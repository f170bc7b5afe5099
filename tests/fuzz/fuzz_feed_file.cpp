// The feed file as the store reads it back; what it accepts it must also write and
// read again unchanged.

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
        const auto snapshot = SubscriptionFeedStore::Snapshot::fromJson(document.object());
        if (SubscriptionFeedStore::Snapshot::fromJson(snapshot.toJson()) != snapshot) {
            std::fprintf(stderr, "a feed file read back differs from what was written\n");
            std::abort();
        }
    });
    return 0;
}
