#pragma once

#include "FakeBackend.h"
#include "subscriptions/SubscriptionFeedItem.h"

#include <QDateTime>
#include <QList>
#include <QString>

// A lived-in subscriptions feed for the feed's picture tests: subscriptions and
// collected authors in a FakeBackend, and the account's feed file of this year's
// events and posts, some of them read, every question answered at `now` so that a
// search finds nothing due and no question reaches Exa.
namespace FeedSeeder {

struct SeededFeed {
    QString filePath;                  // the account's feed file
    QList<SubscribedAuthor> subscribed; // in the backend's order
    QList<SubscriptionFeedItem> items;  // as stored
    QStringList readIDs;
};

// Seeds `user` on `backend` and writes the feed file into `directory` (the store's
// folder) for the scope (backend.baseUrl(), user). The year is that of `now` in
// Asia/Shanghai.
SeededFeed seed(FakeBackend &backend, const QString &user, const QString &directory, const QDateTime &now);

} // namespace FeedSeeder
