/*
 * Turns one feed entry into the finished strings of its card. `of` picks the detail lines by the
 * entry's kind, then the summary, matching authors and tool tip. `accessibleText` reads only those
 * finished fields, so it has to run on a filled card. Nothing is kept between calls.
 */
#include "subscriptions/FeedCardText.h"

#include "subscriptions/FeedCalendar.h"

#include <QLocale>

using namespace Qt::StringLiterals;

QString FeedCardText::attendanceText(const QString &attendance)
{
    if (attendance == "confirmed"_L1)
        return u"原文确认参与"_s;
    if (attendance == "not_attending"_L1)
        return u"原文明示不参与"_s;
    // Every other value ends here, an empty or differently cased one included: "Confirmed" counts
    // as unconfirmed.
    return u"本人是否参与未确认"_s;
}

FeedCardText FeedCardText::of(const SubscriptionFeedItem &item, const QList<SubscribedAuthor> &authors,
                              const QSet<QString> &readIDs)
{
    FeedCardText card;
    card.kindLabel = contentKindText(item.kind);
    card.sourceName = item.sourceName;
    if (item.publishedAt) {
        // A post's day is the day in Shanghai it was read as, wherever the reader is.
        const QDate day = item.publishedAt->toTimeZone(FeedCalendar::zone()).date();
        // Single M and d print without leading zeros. At UTC+8, 18:00 UTC already belongs to the
        // next day.
        card.date = QLocale().toString(day, u"yyyy年M月d日"_s);
    }
    card.unread = !readIDs.contains(item.id());
    card.title = item.title;

    if (item.kind == SubscriptionContentKind::Activity) {
        // A missing date or place still gets its line, so an activity has at least two details.
        card.details.append({u"calendar"_s, item.eventDate.value_or(u"活动时间待确认"_s), Tone::Accent, 2});
        card.details.append({u"mappin.and.ellipse"_s, item.location.value_or(u"活动地点待确认"_s), Tone::Secondary, 2});
        if (const auto &activity = item.structuredActivity) {
            if (activity->cancelled)
                card.details.append({{}, u"主办方已宣布取消"_s, Tone::Warning, 1});
            if (!activity->participants.isEmpty())
                card.details.append({{}, u"参与者："_s + activity->participants.join(u"、"_s), Tone::Secondary, 2});
            if (activity->attendanceAuthor)
                card.details.append({{}, *activity->attendanceAuthor + u"："_s + attendanceText(activity->attendance),
                                     Tone::Secondary, 1});
        }
    } else if (const auto &post = item.personalUpdate) {
        card.details.append({{}, post->authorName + u" · "_s + post->platform, Tone::Accent, 1});
    }

    card.summary = item.summary;
    card.summary.replace(u'\n', u' ');
    QStringList names;
    for (const SubscribedAuthor &author : authors) {
        // Names keep the order of `authors`, and a name that matches twice is listed twice.
        if (item.matches(author))
            names.append(author.name);
    }
    if (!names.isEmpty())
        card.related = u"相关作者："_s + names.join(u"、"_s);

    // The personal record is tested first here whatever the kind, whereas the details above go by
    // kind first.
    if (item.personalUpdate)
        card.toolTip = u"原文："_s + item.personalUpdate->evidence;
    else if (item.structuredActivity)
        card.toolTip = u"来源依据："_s + item.structuredActivity->evidence;
    else
        card.toolTip = u"查看原文："_s + item.title;
    card.placeholderSymbol =
        item.kind == SubscriptionContentKind::Personal ? u"person.text.rectangle"_s : u"calendar"_s;
    return card;
}

QString FeedCardText::accessibleText() const
{
    QStringList parts{kindLabel, sourceName};
    if (!date.isEmpty())
        parts.append(date);
    if (unread)
        parts.append(u"未读"_s);
    parts.append(title);
    for (const Line &line : details)
        parts.append(line.text);
    parts.append(summary);
    if (!related.isEmpty())
        parts.append(related);
    // The kind, source, title and summary went in unchecked; dropping empty ones here keeps the
    // separator from doubling.
    parts.removeAll(QString());
    return parts.join(u"，"_s);
}
