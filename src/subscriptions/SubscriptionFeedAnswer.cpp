// Reading an answer and checking its events against the citations.
#include "subscriptions/SubscriptionFeedClient.h"

#include "subscriptions/AuthorMatcher.h"
#include "subscriptions/ExaError.h"
#include "subscriptions/FeedCalendar.h"
#include "subscriptions/FeedText.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

using namespace Qt::StringLiterals;

namespace {

bool isTrackingItem(const QString &name)
{
    return name.startsWith(u"utm_") || name == u"fbclid" || name == u"gclid" || name == u"_spm_id";
}

// The query without tracking items, the others as they were written; null when none
// is left.
QString withoutTracking(const QString &encodedQuery)
{
    QStringList kept;
    for (const QString &item : encodedQuery.split(u'&')) {
        if (item.isEmpty())
            continue;
        const QString name = QUrl::fromPercentEncoding(item.section(u'=', 0, 0).toUtf8());
        if (!isTrackingItem(name))
            kept.append(item);
    }
    return kept.isEmpty() ? QString() : kept.join(u'&');
}

const QStringList &allowedModes()
{
    static const QStringList modes{u"online"_s, u"offline"_s, u"hybrid"_s, u"unknown"_s};
    return modes;
}

const QStringList &allowedAttendance()
{
    static const QStringList values{u"confirmed"_s, u"not_attending"_s, u"unknown"_s};
    return values;
}

std::optional<QString> trimmedUnlessBlank(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

// One event's fate.
enum class Verdict { Keep, Drop, Reject };

struct Checked {
    Verdict verdict = Verdict::Drop;
    SubscriptionFeedItem item;
};

Checked checkEvent(const ActivityPayload &event, const ExaSearchQuery &query, const QSet<QString> &cited)
{
    // The date tests come first: an event of another year is left out whatever else is wrong.
    if (!event.event_date)
        return {};
    const QString eventDate = event.event_date->trimmed();
    if (eventDate.isEmpty())
        return {};
    const auto day = SubscriptionFeedClient::parseDate(FeedText::graphemePrefix(eventDate, 10));
    if (!day)
        return {};
    const int year = ExaSearchQuery::yearContaining(*day);
    if (year != query.year)
        return {};

    const auto source = SubscriptionFeedClient::safeURL(event.source_url);
    if (!source || !cited.contains(feedUrlText(*source)) || event.title.trimmed().isEmpty()
        || event.evidence.trimmed().isEmpty() || !allowedModes().contains(event.mode)
        || !allowedAttendance().contains(event.attendance))
        return {Verdict::Reject, {}};

    SubscriptionFeedItem item;
    item.title = event.title;
    item.summary = event.summary;
    item.url = *source;
    item.kind = SubscriptionContentKind::Activity;
    item.sourceID = query.id();
    const QString host = source->host();
    item.sourceName = host.isEmpty() ? u"来源"_s : host;
    item.publishedAt = SubscriptionFeedClient::parseDate(event.published_date);
    item.eventDate = eventDate;
    item.location = trimmedUnlessBlank(event.location);
    ActivityDetails details;
    details.relatedAuthors = event.related_authors;
    details.participants = event.participants;
    details.city = trimmedUnlessBlank(event.event_city);
    details.mode = event.mode;
    details.attendance = query.author ? event.attendance : u"unknown"_s;
    if (query.author)
        details.attendanceAuthor = query.author->name;
    details.cancelled = event.cancellation;
    details.evidence = event.evidence;
    details.eventYear = year;
    item.structuredActivity = details;
    return {Verdict::Keep, item};
}

} // namespace

std::optional<QUrl> SubscriptionFeedClient::safeURL(const QString &text)
{
    // The scheme as written: QUrl lowers its case, and a leading blank must fail too.
    if (!text.startsWith(u"https:") && !text.startsWith(u"http:"))
        return std::nullopt;
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    if (!url.userInfo().isEmpty() || url.authority(QUrl::FullyEncoded).contains(u'@'))
        return std::nullopt;
    // A null text removes the part; an empty one would leave a bare "#" or "?".
    url.setFragment(QString());
    if (url.hasQuery())
        url.setQuery(withoutTracking(url.query(QUrl::FullyEncoded)), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

std::optional<QDateTime> SubscriptionFeedClient::parseDate(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    // Only the canonical form: four, two and two ASCII digits, a real day.
    static const QRegularExpression canonical = [] {
        QRegularExpression form(u"\\A[0-9]{4}-[0-9]{2}-[0-9]{2}\\z"_s);
        form.optimize();
        return form;
    }();
    if (!canonical.match(*text).hasMatch())
        return std::nullopt;
    const QDate date = QDate::fromString(*text, u"yyyy-MM-dd"_s);
    if (!date.isValid() || date.year() < 1)
        return std::nullopt;
    return QDateTime(date, QTime(0, 0), FeedCalendar::zone());
}

QList<SubscriptionFeedItem> SubscriptionFeedClient::parse(const QByteArray &body, int status,
                                                          const ExaSearchQuery &query)
{
    checkStatus(status, {200}, body, std::nullopt);
    ExaAnswerResponse response;
    try {
        response = ExaAnswerResponse::fromJson(body);
    } catch (const DecodingError &) {
        throw ExaError::invalidResponse();
    }
    if (query.kind == SubscriptionContentKind::Personal)
        return parsePersonal(response.answerData, response.citations, query);

    QList<ActivityPayload> events;
    try {
        events = decodeActivityReport(response.answerData);
    } catch (const DecodingError &) {
        throw ExaError::invalidResponse();
    }

    QSet<QString> cited;
    QHash<QString, QString> citationTexts; // the first citation of a page wins
    for (const ExaCitation &citation : std::as_const(response.citations)) {
        const auto url = safeURL(citation.url);
        if (!url)
            continue;
        const QString key = feedUrlText(*url);
        cited.insert(key);
        if (!citationTexts.contains(key))
            citationTexts.insert(key, citation.title.value_or(QString()) + u' ' + citation.text.value_or(QString()));
    }

    QList<SubscriptionFeedItem> accepted;
    for (const ActivityPayload &event : std::as_const(events)) {
        Checked checked = checkEvent(event, query, cited);
        if (checked.verdict == Verdict::Reject)
            throw ExaError::invalidResponse();
        if (checked.verdict == Verdict::Keep)
            accepted.append(std::move(checked.item));
    }

    // Both the entry and what its page (or the quoted evidence) says must name the
    // author; then the first entry of an id stays.
    const std::optional<AuthorMatcher> author =
        query.author ? std::optional<AuthorMatcher>(std::in_place, *query.author) : std::nullopt;
    // A page may back many events: its text is searched (and folded) once.
    QHash<QString, AuthorMatcher::Prefix> preparedPages;
    QList<SubscriptionFeedItem> entries;
    QSet<QString> kept;
    for (SubscriptionFeedItem &item : accepted) {
        if (author) {
            if (!item.matches(*author))
                continue;
            const QString page = feedUrlText(item.url);
            auto prepared = preparedPages.find(page);
            if (prepared == preparedPages.end())
                prepared = preparedPages.insert(page, author->prefix(citationTexts.value(page)));
            // The page's text, a blank, the evidence: as one text.
            if (!author->matchesJoined(*prepared, u' ' + item.structuredActivity->evidence))
                continue;
        }
        const QString id = item.id();
        if (kept.contains(id))
            continue;
        kept.insert(id);
        entries.append(std::move(item));
    }
    return entries;
}
