/*
 * Converts feed entries to and from JSON and derives from an entry its identity, its year and
 * whether it concerns an author. Reading and writing mirror each other: kinds travel as their
 * display texts and addresses as fully encoded text, so a change on one side needs the same change
 * on the other. The address text is also the start of every id and the key by which answers are
 * compared with their citations. Personal entries are judged by their personal details, the other
 * kinds by their activity details and their texts.
 */
#include "subscriptions/SubscriptionFeedItem.h"

#include "backend/JsonReading.h"
#include "core/ReferenceDate.h"
#include "subscriptions/FeedJson.h"
#include "subscriptions/AuthorMatcher.h"


using namespace Qt::StringLiterals;

namespace {

// A URL member: a string that forms an address.
QUrl requiredUrl(const Json::ObjectReader &json, QLatin1StringView key)
{
    const QString text = json.text(key);
    const QUrl url(text, QUrl::StrictMode);
    // Strict parsing refuses a malformed address instead of repairing it, so a damaged record is
    // reported under its key.
    if (text.isEmpty() || !url.isValid())
        json.fail(key, DecodingError::Kind::DataCorrupted, u"不是有效的网址"_s);
    return url;
}

SubscriptionContentKind requiredKind(const Json::ObjectReader &json)
{
    const QString text = json.text("kind"_L1);
    const auto kind = contentKindFromText(text);
    // The dereference below relies on fail() not returning.
    if (!kind)
        json.fail("kind"_L1, DecodingError::Kind::DataCorrupted, u"未知的类型“%1”"_s.arg(text));
    return *kind;
}

} // namespace

// These texts are stored under "kind" as well as being readable labels: after a change of wording,
// contentKindFromText no longer recognises entries written before.
QString contentKindText(SubscriptionContentKind kind)
{
    switch (kind) {
    case SubscriptionContentKind::Personal:
        return u"个人动态"_s;
    case SubscriptionContentKind::Activity:
        return u"活动"_s;
    case SubscriptionContentKind::Interview:
        return u"访谈"_s;
    }
    // Reached only by a value outside the enumeration. Without a default case the compiler can
    // warn when a new kind is not handled.
    return {};
}

std::optional<SubscriptionContentKind> contentKindFromText(const QString &text)
{
    // The texts are compared exactly, each taken from contentKindText. A new kind must be added to
    // this list too, or it can be written but not read back.
    for (const auto kind : {SubscriptionContentKind::Personal, SubscriptionContentKind::Activity,
                            SubscriptionContentKind::Interview}) {
        if (text == contentKindText(kind))
            return kind;
    }
    return std::nullopt;
}

// Citation lookup, duplicate checks and ids all compare this text, so two addresses count as one
// page only if they encode identically.
QString feedUrlText(const QUrl &url)
{
    return url.toString(QUrl::FullyEncoded);
}

ActivityDetails ActivityDetails::fromJson(const QJsonValue &value, const QString &path)
{
    const Json::ObjectReader json(value, path);
    // Braced initialisers are evaluated from left to right and must follow the declaration order
    // of the members, so the members are also read in that order.
    return {.relatedAuthors = FeedJson::requiredTexts(json, "relatedAuthors"_L1),
            .participants = FeedJson::requiredTexts(json, "participants"_L1), .city = json.optionalText("city"_L1),
            .mode = json.text("mode"_L1), .attendance = json.text("attendance"_L1),
            .attendanceAuthor = json.optionalText("attendanceAuthor"_L1), .cancelled = json.flag("cancelled"_L1),
            .evidence = json.text("evidence"_L1), .eventYear = json.optionalInteger("eventYear"_L1)};
}

QJsonObject ActivityDetails::toJson() const
{
    QJsonObject object{{"relatedAuthors"_L1, FeedJson::textArray(relatedAuthors)},
                       {"participants"_L1, FeedJson::textArray(participants)},
                       {"mode"_L1, mode},
                       {"attendance"_L1, attendance},
                       {"cancelled"_L1, cancelled},
                       {"evidence"_L1, evidence}};
    FeedJson::insertIfPresent(object, "city"_L1, city);
    FeedJson::insertIfPresent(object, "attendanceAuthor"_L1, attendanceAuthor);
    // An absent year leaves the key out, which is different from writing 0.
    if (eventYear)
        object.insert("eventYear"_L1, *eventYear);
    return object;
}

PersonalUpdateDetails PersonalUpdateDetails::fromJson(const QJsonValue &value, const QString &path)
{
    const Json::ObjectReader json(value, path);
    return {.authorID = json.text("authorID"_L1), .authorName = json.text("authorName"_L1),
            .accountName = json.text("accountName"_L1), .accountURL = requiredUrl(json, "accountURL"_L1),
            .platform = json.text("platform"_L1), .evidence = json.text("evidence"_L1),
            .year = json.integer("year"_L1)};
}

QJsonObject PersonalUpdateDetails::toJson() const
{
    return QJsonObject{{"authorID"_L1, authorID},
                       {"authorName"_L1, authorName},
                       {"accountName"_L1, accountName},
                       {"accountURL"_L1, feedUrlText(accountURL)},
                       {"platform"_L1, platform},
                       {"evidence"_L1, evidence},
                       {"year"_L1, year}};
}

// The id tells apart entries that share a page: two events at one address differ by title or date.
// parse() keeps the first entry of each id. Personal details are tested first, so an entry holding
// both kinds of details takes the personal form.
QString SubscriptionFeedItem::id() const
{
    const QString address = feedUrlText(url);
    if (personalUpdate) {
        // Milliseconds become seconds since the epoch: midnight of 2024-01-01 in Shanghai is
        // 1704038400000 ms, hence 1704038400 s. Without a date the part after the last bar is
        // empty.
        const QString seconds = publishedAt
                                    ? Json::shortestDouble(double(publishedAt->toMSecsSinceEpoch()) / 1000.0, true)
                                    : QString();
        return address + u'|' + title + u'|' + seconds;
    }
    if (structuredActivity)
        return address + u'|' + title + u'|' + eventDate.value_or(QString());
    // With neither kind of details the address alone decides, so two such entries of one page
    // count as the same.
    return address;
}

std::optional<qint64> SubscriptionFeedItem::contentYear() const
{
    // The kind decides which details are asked, whereas id() goes by the details present. A
    // personal entry without personal details has no year, even if it holds activity details.
    if (kind == SubscriptionContentKind::Personal)
        return personalUpdate ? std::optional<qint64>(personalUpdate->year) : std::nullopt;
    return structuredActivity ? structuredActivity->eventYear : std::nullopt;
}

bool SubscriptionFeedItem::matches(const AuthorMatcher &author) const
{
    // A personal entry belongs to an author by id alone; a mention of someone else in its title or
    // summary does not count.
    if (kind == SubscriptionContentKind::Personal)
        return personalUpdate && personalUpdate->authorID == author.authorID();
    // The blanks keep the last word of one field from running into the first of the next.
    // Participants and evidence are not searched here; parse() checks the evidence separately,
    // together with the page's text.
    QString text = title + u' ' + summary + u' ';
    if (structuredActivity)
        text += structuredActivity->relatedAuthors.join(u' ');
    return author.matchesText(text);
}

bool SubscriptionFeedItem::matches(const SubscribedAuthor &author) const
{
    // This builds a matcher for a single test. To test many entries, build one AuthorMatcher and
    // use the other overload, as parse() does.
    return matches(AuthorMatcher(author));
}

SubscriptionFeedItem SubscriptionFeedItem::fromJson(const QJsonValue &value, const QString &path)
{
    const Json::ObjectReader json(value, path);
    // Both detail records are optional and are not checked against the kind, so callers must test
    // for them before use.
    return {.title = json.text("title"_L1), .summary = json.text("summary"_L1), .url = requiredUrl(json, "url"_L1),
            .image = json.optionalText("image"_L1), .kind = requiredKind(json),
            .sourceID = json.text("sourceID"_L1), .sourceName = json.text("sourceName"_L1),
            .publishedAt = json.optionalReferenceDate("publishedAt"_L1),
            .eventDate = json.optionalText("eventDate"_L1), .location = json.optionalText("location"_L1),
            .structuredActivity = json.optionalRecord<ActivityDetails>("structuredActivity"_L1),
            .personalUpdate = json.optionalRecord<PersonalUpdateDetails>("personalUpdate"_L1)};
}

QJsonObject SubscriptionFeedItem::toJson() const
{
    // The id is not written, since it follows from the address, title, dates and details.
    QJsonObject object{{"title"_L1, title},
                       {"summary"_L1, summary},
                       {"url"_L1, feedUrlText(url)},
                       {"kind"_L1, contentKindText(kind)},
                       {"sourceID"_L1, sourceID},
                       {"sourceName"_L1, sourceName}};
    FeedJson::insertIfPresent(object, "image"_L1, image);
    // The date is written through referenceSeconds, the counterpart of optionalReferenceDate in
    // fromJson, while eventDate stays the text it was.
    if (publishedAt)
        object.insert("publishedAt"_L1, referenceSeconds(*publishedAt));
    FeedJson::insertIfPresent(object, "eventDate"_L1, eventDate);
    FeedJson::insertIfPresent(object, "location"_L1, location);
    if (structuredActivity)
        object.insert("structuredActivity"_L1, structuredActivity->toJson());
    if (personalUpdate)
        object.insert("personalUpdate"_L1, personalUpdate->toJson());
    return object;
}
