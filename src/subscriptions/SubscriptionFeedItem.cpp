#include "subscriptions/SubscriptionFeedItem.h"

#include "backend/JsonReading.h"
#include "subscriptions/FeedJson.h"
#include "core/ReferenceDate.h"
#include "subscriptions/AuthorMatcher.h"


using namespace Qt::StringLiterals;

namespace {

// A URL member: a string that forms an address.
QUrl urlFrom(const QString &text, const QString &path)
{
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid())
        throw DecodingError(DecodingError::Kind::DataCorrupted, path, u"不是有效的网址"_s);
    return url;
}

QUrl requiredUrl(const QJsonObject &object, QLatin1StringView key, const QString &path)
{
    return urlFrom(Json::requiredString(object, key, path), Json::keyPath(path, key));
}

std::optional<qint64> optionalInteger(const QJsonObject &object, QLatin1StringView key, const QString &path)
{
    return Json::optionalInt64(object.value(key), Json::keyPath(path, key));
}

} // namespace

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
    return {};
}

std::optional<SubscriptionContentKind> contentKindFromText(const QString &text)
{
    for (const auto kind : {SubscriptionContentKind::Personal, SubscriptionContentKind::Activity,
                            SubscriptionContentKind::Interview}) {
        if (text == contentKindText(kind))
            return kind;
    }
    return std::nullopt;
}

QString feedUrlText(const QUrl &url)
{
    return url.toString(QUrl::FullyEncoded);
}

ActivityDetails ActivityDetails::fromJson(const QJsonValue &value, const QString &path)
{
    const QJsonObject object = Json::requireObject(value, path);
    ActivityDetails details;
    details.relatedAuthors = FeedJson::requiredTexts(object, "relatedAuthors"_L1, path);
    details.participants = FeedJson::requiredTexts(object, "participants"_L1, path);
    details.city = Json::optionalString(object, "city"_L1, path);
    details.mode = Json::requiredString(object, "mode"_L1, path);
    details.attendance = Json::requiredString(object, "attendance"_L1, path);
    details.attendanceAuthor = Json::optionalString(object, "attendanceAuthor"_L1, path);
    details.cancelled = Json::requiredBool(object, "cancelled"_L1, path);
    details.evidence = Json::requiredString(object, "evidence"_L1, path);
    details.eventYear = optionalInteger(object, "eventYear"_L1, path);
    return details;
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
    if (eventYear)
        object.insert("eventYear"_L1, *eventYear);
    return object;
}

PersonalUpdateDetails PersonalUpdateDetails::fromJson(const QJsonValue &value, const QString &path)
{
    const QJsonObject object = Json::requireObject(value, path);
    PersonalUpdateDetails details;
    details.authorID = Json::requiredString(object, "authorID"_L1, path);
    details.authorName = Json::requiredString(object, "authorName"_L1, path);
    details.accountName = Json::requiredString(object, "accountName"_L1, path);
    details.accountURL = requiredUrl(object, "accountURL"_L1, path);
    details.platform = Json::requiredString(object, "platform"_L1, path);
    details.evidence = Json::requiredString(object, "evidence"_L1, path);
    details.year = Json::requiredInt64(object, "year"_L1, path);
    return details;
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

QString SubscriptionFeedItem::id() const
{
    const QString address = feedUrlText(url);
    if (personalUpdate) {
        const QString seconds = publishedAt
                                    ? Json::shortestDouble(double(publishedAt->toMSecsSinceEpoch()) / 1000.0, true)
                                    : QString();
        return address + u'|' + title + u'|' + seconds;
    }
    if (structuredActivity)
        return address + u'|' + title + u'|' + eventDate.value_or(QString());
    return address;
}

std::optional<qint64> SubscriptionFeedItem::contentYear() const
{
    if (kind == SubscriptionContentKind::Personal)
        return personalUpdate ? std::optional<qint64>(personalUpdate->year) : std::nullopt;
    return structuredActivity ? structuredActivity->eventYear : std::nullopt;
}

bool SubscriptionFeedItem::matches(const AuthorMatcher &author) const
{
    if (kind == SubscriptionContentKind::Personal)
        return personalUpdate && personalUpdate->authorID == author.authorID();
    QString text = title + u' ' + summary + u' ';
    if (structuredActivity)
        text += structuredActivity->relatedAuthors.join(u' ');
    return author.matchesText(text);
}

bool SubscriptionFeedItem::matches(const SubscribedAuthor &author) const
{
    return matches(AuthorMatcher(author));
}

SubscriptionFeedItem SubscriptionFeedItem::fromJson(const QJsonValue &value, const QString &path)
{
    const QJsonObject object = Json::requireObject(value, path);
    SubscriptionFeedItem item;
    item.title = Json::requiredString(object, "title"_L1, path);
    item.summary = Json::requiredString(object, "summary"_L1, path);
    item.url = requiredUrl(object, "url"_L1, path);
    item.image = Json::optionalString(object, "image"_L1, path);
    const QString kind = Json::requiredString(object, "kind"_L1, path);
    const auto parsedKind = contentKindFromText(kind);
    if (!parsedKind)
        throw DecodingError(DecodingError::Kind::DataCorrupted, Json::keyPath(path, "kind"_L1),
                            u"未知的类型“%1”"_s.arg(kind));
    item.kind = *parsedKind;
    item.sourceID = Json::requiredString(object, "sourceID"_L1, path);
    item.sourceName = Json::requiredString(object, "sourceName"_L1, path);
    const QString datePath = Json::keyPath(path, "publishedAt"_L1);
    if (const auto seconds = Json::optionalDouble(object.value("publishedAt"_L1), datePath)) {
        item.publishedAt = fromReferenceSeconds(*seconds);
        if (!item.publishedAt)
            throw DecodingError(DecodingError::Kind::DataCorrupted, datePath, u"日期超出范围"_s);
    }
    item.eventDate = Json::optionalString(object, "eventDate"_L1, path);
    item.location = Json::optionalString(object, "location"_L1, path);
    item.structuredActivity = FeedJson::optionalRecord<ActivityDetails>(object, "structuredActivity"_L1, path);
    item.personalUpdate = FeedJson::optionalRecord<PersonalUpdateDetails>(object, "personalUpdate"_L1, path);
    return item;
}

QJsonObject SubscriptionFeedItem::toJson() const
{
    QJsonObject object{{"title"_L1, title},
                       {"summary"_L1, summary},
                       {"url"_L1, feedUrlText(url)},
                       {"kind"_L1, contentKindText(kind)},
                       {"sourceID"_L1, sourceID},
                       {"sourceName"_L1, sourceName}};
    FeedJson::insertIfPresent(object, "image"_L1, image);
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
