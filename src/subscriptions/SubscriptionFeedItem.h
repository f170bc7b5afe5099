#pragma once

#include "backend/AuthorRecords.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

class AuthorMatcher;

// What a feed entry (and a question) is about. Only personal posts and events are
// asked for; interviews exist because older feed files hold them.
enum class SubscriptionContentKind { Personal, Activity, Interview };

// The stored text of a kind: "个人动态", "活动", "访谈".
QString contentKindText(SubscriptionContentKind kind);
// None for any other text.
std::optional<SubscriptionContentKind> contentKindFromText(const QString &text);

// The one text form of a feed address: entry ids, read marks and the comparison of
// cited pages all use it, so it must never vary.
QString feedUrlText(const QUrl &url);

// The checked facts of one event.
struct ActivityDetails {
    QList<QString> relatedAuthors;
    QList<QString> participants;
    std::optional<QString> city;
    QString mode;       // "online", "offline", "hybrid" or "unknown"
    QString attendance; // "confirmed", "not_attending" or "unknown"
    std::optional<QString> attendanceAuthor;
    bool cancelled = false;
    QString evidence;
    std::optional<qint64> eventYear;

    // Strict: required members must be present with their type; an optional one may
    // be missing or null but not of another type.
    static ActivityDetails fromJson(const QJsonValue &value, const QString &path = {});
    QJsonObject toJson() const;

    friend bool operator==(const ActivityDetails &, const ActivityDetails &) = default;
};

// The checked facts of one personal post.
struct PersonalUpdateDetails {
    QString authorID; // the subscribed author's Douban personage id
    QString authorName;
    QString accountName;
    QUrl accountURL;
    QString platform;
    QString evidence;
    qint64 year = 0;

    static PersonalUpdateDetails fromJson(const QJsonValue &value, const QString &path = {});
    QJsonObject toJson() const;

    friend bool operator==(const PersonalUpdateDetails &, const PersonalUpdateDetails &) = default;
};

// One feed entry, as built from an accepted answer and kept in the feed file.
struct SubscriptionFeedItem {
    QString title;
    QString summary;
    QUrl url;
    std::optional<QString> image;
    SubscriptionContentKind kind = SubscriptionContentKind::Activity;
    QString sourceID; // the id of the question whose answer produced the entry
    QString sourceName;
    std::optional<QDateTime> publishedAt;
    std::optional<QString> eventDate;
    std::optional<QString> location;
    std::optional<ActivityDetails> structuredActivity;
    std::optional<PersonalUpdateDetails> personalUpdate;

    // The identity kept in the read marks, so its form is part of the stored format:
    // address|title|seconds since 1970 for a personal post, address|title|event date
    // for an event, the address alone otherwise.
    QString id() const;
    // The year the entry belongs to: the post's year, or the event's year.
    std::optional<qint64> contentYear() const;
    // Whether the entry concerns the author. Prepare the matcher once per author when
    // many entries are tested.
    bool matches(const AuthorMatcher &author) const;
    bool matches(const SubscribedAuthor &author) const;

    // Strict, as the feed file is written: dates are seconds since 2001.
    static SubscriptionFeedItem fromJson(const QJsonValue &value, const QString &path = {});
    // Absent optional fields are left out.
    QJsonObject toJson() const;

    friend bool operator==(const SubscriptionFeedItem &, const SubscriptionFeedItem &) = default;
};
