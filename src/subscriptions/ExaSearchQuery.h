#pragma once

#include "backend/AuthorRecords.h"
#include "subscriptions/SubscriptionFeedItem.h"

#include <QDateTime>
#include <QString>

#include <optional>

// One question to the Exa answer API: an author (or writers in general), a calendar
// year and a kind. Every kind other than personal posts is asked as an events question.
struct ExaSearchQuery {
    std::optional<SubscribedAuthor> author;
    int year = 0;
    SubscriptionContentKind kind = SubscriptionContentKind::Activity;

    // "exa:answer:2025:1234:all": stored as the sourceID of the entries an answer gives
    // and as the key of the answer time, so a newer answer replaces the older entries.
    QString id() const;
    // The question text sent as "query".
    QString prompt() const;

    // The calendar year of an instant in Asia/Shanghai, whatever the machine's zone:
    // the feed's one notion of "this year".
    static int yearContaining(const QDateTime &instant);
};
