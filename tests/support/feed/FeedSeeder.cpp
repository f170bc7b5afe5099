/*
 * Gives one user of a fake backend subscriptions and collected authors, and writes a feed file to
 * match. The subscribed authors drive everything: they are registered with the backend, turned
 * into events and posts, and used again for the keys that mark their questions as answered. Items
 * are finished in memory before they are turned into JSON, so the returned SeededFeed and the file
 * describe the same feed.
 */
#include "FeedSeeder.h"

#include "core/ReferenceDate.h"
#include "subscriptions/ExaSearchQuery.h"
#include "subscriptions/SubscriptionFeedStore.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QTimeZone>

using namespace Qt::StringLiterals;

namespace FeedSeeder {

namespace {

// Builds an activity on the 12th of the given month. The index ends the URL, so events of one
// author need different indexes to get different addresses.
SubscriptionFeedItem eventOf(const SubscribedAuthor &author, int year, int month, const QString &title,
                             const QString &city, int index)
{
    SubscriptionFeedItem item;
    item.title = title;
    item.summary = author.name + u"与读者谈新作，现场设有签售环节。"_s;
    item.url = QUrl(u"https://events.example.com/%1/%2"_s.arg(author.id).arg(index));
    item.kind = SubscriptionContentKind::Activity;
    // The same author, year and kind form the keys of updatedAt in seed(), so each item's source
    // is one of the questions recorded there as answered.
    item.sourceID = ExaSearchQuery{author, year, SubscriptionContentKind::Activity}.id();
    item.sourceName = u"events.example.com"_s;
    // The month is padded to two digits: year 2025 and month 3 give "2025-03-12 19:30". This is
    // plain text without a time zone, unlike the publishedAt of a post.
    item.eventDate = u"%1-%2-12 19:30"_s.arg(year).arg(month, 2, 10, QChar(u'0'));
    item.location = city + u"·单向空间"_s;
    ActivityDetails details;
    details.relatedAuthors = {author.name};
    details.participants = {author.name, u"主持人"_s};
    details.city = city;
    details.mode = u"offline"_s;
    details.attendance = u"confirmed"_s;
    details.evidence = author.name + u"将出席"_s;
    details.eventYear = year;
    item.structuredActivity = details;
    return item;
}

SubscriptionFeedItem postOf(const SubscribedAuthor &author, int year, int month, const QString &title, int index)
{
    SubscriptionFeedItem item;
    item.title = title;
    item.summary = u"作家在个人主页分享近况。"_s;
    item.url = QUrl(u"https://weibo.com/%1/status/%2"_s.arg(author.id).arg(index));
    item.kind = SubscriptionContentKind::Personal;
    item.sourceID = ExaSearchQuery{author, year, SubscriptionContentKind::Personal}.id();
    item.sourceName = u"weibo.com"_s;
    // 02:00 UTC is still the 8th in zones east of Greenwich, but the evening of the 7th in the
    // Americas; a test that checks the shown day depends on its zone.
    item.publishedAt = QDateTime(QDate(year, month, 8), QTime(2, 0), QTimeZone::utc());
    // The values are matched to fields by position, so their order must follow the struct's
    // declaration.
    item.personalUpdate = PersonalUpdateDetails{author.id,
                                                author.name,
                                                author.name,
                                                QUrl(u"https://weibo.com/"_s + author.id),
                                                u"微博"_s,
                                                title,
                                                year};
    return item;
}

} // namespace

SeededFeed seed(FakeBackend &backend, const QString &user, const QString &directory, const QDateTime &now)
{
    // The year comes from the caller's `now`, not from the clock. Months are fixed, so with a
    // `now` in June the March event is past and the September one is still to come.
    const int year = ExaSearchQuery::yearContaining(now);
    SeededFeed feed;
    feed.subscribed = {{u"1001"_s, u"余华"_s}, {u"1002"_s, u"刘慈欣"_s}, {u"1003"_s, u"王安忆"_s}};
    for (const SubscribedAuthor &author : feed.subscribed)
        backend.addSubscription(user, author.id, author.name);
    // Collected authors: two of them subscribed, one not.
    backend.addCollectedAuthor(user, {{}, u"1001"_s, u"余华"_s, {}, {}, u"当代作家"_s, 12});
    backend.addCollectedAuthor(user, {{}, u"1002"_s, u"刘慈欣"_s, {}, {}, u"科幻作家"_s, 9});
    backend.addCollectedAuthor(user, {{}, u"1004"_s, u"莫言"_s, {}, {}, u"当代作家"_s, 20});

    // These refer to elements inside feed.subscribed, so that list must not grow or shrink while
    // they are in use.
    const SubscribedAuthor &yu = feed.subscribed.at(0);
    const SubscribedAuthor &liu = feed.subscribed.at(1);
    const SubscribedAuthor &wang = feed.subscribed.at(2);
    // Positions matter here: the cancelled event and the read items are picked by index below. The
    // last argument is only the number in the URL and does not follow the order.
    feed.items = {eventOf(yu, year, 3, u"余华《文城》读者见面会"_s, u"北京"_s, 1),
                  eventOf(yu, year, 9, u"余华与青年写作者对谈"_s, u"杭州"_s, 2),
                  eventOf(liu, year, 7, u"刘慈欣《三体》十五周年读者会"_s, u"重庆"_s, 8),
                  eventOf(liu, year, 5, u"刘慈欣科幻讲座：宇宙的尺度"_s, u"成都"_s, 3),
                  eventOf(wang, year, 11, u"王安忆新作分享会"_s, u"上海"_s, 4),
                  postOf(yu, year, 4, u"新长篇的第一稿写完了"_s, 5),
                  postOf(liu, year, 6, u"去了一趟天文台"_s, 6),
                  postOf(wang, year, 8, u"夏天读了几本好书"_s, 7)};
    // Called off by its organiser.
    feed.items[2].structuredActivity->cancelled = true;
    // Yu's September event and Liu's post count as read; the other six items stay unread.
    feed.readIDs = {feed.items.at(1).id(), feed.items.at(6).id()};

    QJsonArray items;
    for (const SubscriptionFeedItem &item : feed.items)
        items.append(item.toJson());
    // Every question of every subscribed author was answered just now.
    QJsonObject answered;
    // Three authors with two kinds each give six entries, all with the same time. The collected
    // author who isn't subscribed gets none.
    for (const SubscribedAuthor &author : feed.subscribed) {
        for (const auto kind : {SubscriptionContentKind::Personal, SubscriptionContentKind::Activity})
            answered.insert(ExaSearchQuery{author, year, kind}.id(), referenceSeconds(now));
    }
    const QJsonObject file{{"items", items}, {"readIDs", QJsonArray::fromStringList(feed.readIDs)},
                           {"updatedAt", answered}};

    // The name depends on the backend's base URL and the user, so the backend must have its final
    // address before seed() is called.
    feed.filePath =
        QDir(directory).filePath(SubscriptionFeedStore::fileNameFor(backend.baseUrl().toString(), user));
    QDir().mkpath(directory);
    // QSaveFile does not create folders, hence the mkpath first. The file appears under its final
    // name only once commit() succeeds; a failure at any step ends the run.
    QSaveFile out(feed.filePath);
    if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(file).toJson()) < 0 || !out.commit())
        qFatal("FeedSeeder: cannot write the feed file");
    return feed;
}

} // namespace FeedSeeder
