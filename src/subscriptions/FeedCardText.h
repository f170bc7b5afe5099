#pragma once

#include "subscriptions/SubscriptionFeedItem.h"

#include <QList>
#include <QSet>
#include <QString>

// The texts of one feed card, worked out from the entry, the subscribed authors and
// the read marks; the delegate only lays them out. Every text is plain.
struct FeedCardText {
    enum class Tone { Accent, Secondary, Warning };
    struct Line {
        QString symbol; // empty: none
        QString text;
        Tone tone = Tone::Secondary;
        int maxLines = 1;
        friend bool operator==(const Line &, const Line &) = default;
    };

    QString kindLabel;
    QString sourceName;
    QString date;       // empty without a publication date
    bool unread = false;
    QString title;
    QList<Line> details; // under the title, by kind
    QString summary;     // line feeds made blanks
    QString related;     // "相关作者：…", empty when no subscribed author matches
    QString toolTip;     // plain; escape before handing it to a tool tip
    QString placeholderSymbol;

    // What a screen reader says for the card: the texts in order, "未读" when unread.
    QString accessibleText() const;

    static FeedCardText of(const SubscriptionFeedItem &item, const QList<SubscribedAuthor> &authors,
                           const QSet<QString> &readIDs);
    static QString attendanceText(const QString &attendance);
};
