#include "subscriptions/ExaAnswerRecords.h"

#include "backend/JsonReading.h"
#include "subscriptions/FeedJson.h"

#include <QJsonDocument>
#include <QJsonParseError>

using namespace Qt::StringLiterals;

namespace {

QJsonObject objectDocument(const QByteArray &data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError)
        throw DecodingError(DecodingError::Kind::DataCorrupted, QString(), error.errorString());
    if (!document.isObject())
        throw DecodingError(DecodingError::Kind::TypeMismatch, QString(), u"应为对象"_s);
    return document.object();
}

} // namespace

ExaCitation ExaCitation::fromJson(const QJsonValue &value, const QString &path)
{
    const QJsonObject object = Json::requireObject(value, path);
    ExaCitation citation;
    citation.url = Json::requiredString(object, "url"_L1, path);
    citation.title = Json::optionalString(object, "title"_L1, path);
    citation.text = Json::optionalString(object, "text"_L1, path);
    citation.author = Json::optionalString(object, "author"_L1, path);
    return citation;
}

ActivityPayload ActivityPayload::fromJson(const QJsonValue &value, const QString &path)
{
    const QJsonObject object = Json::requireObject(value, path);
    ActivityPayload event;
    event.title = Json::requiredString(object, "title"_L1, path);
    event.summary = Json::requiredString(object, "summary"_L1, path);
    event.source_url = Json::requiredString(object, "source_url"_L1, path);
    event.published_date = Json::optionalString(object, "published_date"_L1, path);
    event.event_date = Json::optionalString(object, "event_date"_L1, path);
    event.location = Json::optionalString(object, "location"_L1, path);
    event.event_city = Json::optionalString(object, "event_city"_L1, path);
    event.related_authors = FeedJson::requiredTexts(object, "related_authors"_L1, path);
    event.participants = FeedJson::requiredTexts(object, "participants"_L1, path);
    event.mode = Json::requiredString(object, "mode"_L1, path);
    event.attendance = Json::requiredString(object, "attendance"_L1, path);
    event.cancellation = Json::requiredBool(object, "cancellation"_L1, path);
    event.evidence = Json::requiredString(object, "evidence"_L1, path);
    return event;
}

QJsonObject ActivityPayload::toJson() const
{
    QJsonObject object{{"title"_L1, title},
                       {"summary"_L1, summary},
                       {"source_url"_L1, source_url},
                       {"related_authors"_L1, FeedJson::textArray(related_authors)},
                       {"participants"_L1, FeedJson::textArray(participants)},
                       {"mode"_L1, mode},
                       {"attendance"_L1, attendance},
                       {"cancellation"_L1, cancellation},
                       {"evidence"_L1, evidence}};
    FeedJson::insertIfPresent(object, "published_date"_L1, published_date);
    FeedJson::insertIfPresent(object, "event_date"_L1, event_date);
    FeedJson::insertIfPresent(object, "location"_L1, location);
    FeedJson::insertIfPresent(object, "event_city"_L1, event_city);
    return object;
}

PersonalPayload PersonalPayload::fromJson(const QJsonValue &value, const QString &path)
{
    const QJsonObject object = Json::requireObject(value, path);
    PersonalPayload post;
    post.title = Json::requiredString(object, "title"_L1, path);
    post.summary = Json::requiredString(object, "summary"_L1, path);
    post.posted_date = Json::requiredString(object, "posted_date"_L1, path);
    post.author_name = Json::requiredString(object, "author_name"_L1, path);
    post.account_name = Json::requiredString(object, "account_name"_L1, path);
    post.account_url = Json::requiredString(object, "account_url"_L1, path);
    post.source_url = Json::requiredString(object, "source_url"_L1, path);
    post.platform = Json::requiredString(object, "platform"_L1, path);
    post.identity_source_url = Json::requiredString(object, "identity_source_url"_L1, path);
    post.identity_evidence = Json::requiredString(object, "identity_evidence"_L1, path);
    post.evidence = Json::requiredString(object, "evidence"_L1, path);
    post.is_author_post = Json::requiredBool(object, "is_author_post"_L1, path);
    return post;
}

QJsonObject PersonalPayload::toJson() const
{
    return QJsonObject{{"title"_L1, title},
                       {"summary"_L1, summary},
                       {"posted_date"_L1, posted_date},
                       {"author_name"_L1, author_name},
                       {"account_name"_L1, account_name},
                       {"account_url"_L1, account_url},
                       {"source_url"_L1, source_url},
                       {"platform"_L1, platform},
                       {"identity_source_url"_L1, identity_source_url},
                       {"identity_evidence"_L1, identity_evidence},
                       {"evidence"_L1, evidence},
                       {"is_author_post"_L1, is_author_post}};
}

ExaAnswerResponse ExaAnswerResponse::fromJson(const QByteArray &body)
{
    const QJsonObject object = objectDocument(body);
    ExaAnswerResponse response;
    // Citations first: a bad list fails the reply before the answer is looked at.
    response.citations = FeedJson::optionalList<ExaCitation>(object, "citations"_L1, {}).value_or(QList<ExaCitation>());
    const QJsonValue answer = object.value("answer"_L1);
    if (answer.isString()) {
        response.answerData = answer.toString().toUtf8();
        return response;
    }
    const QJsonObject structured = Json::requireObject(answer, u"answer"_s);
    // Both lists are read whole: a malformed element of either fails the reply.
    const auto activities = FeedJson::optionalList<ActivityPayload>(structured, "activities"_L1, {});
    const auto posts = FeedJson::optionalList<PersonalPayload>(structured, "posts"_L1, {});
    QJsonObject written;
    if (activities)
        written.insert("activities"_L1, FeedJson::objectArray(*activities));
    if (posts)
        written.insert("posts"_L1, FeedJson::objectArray(*posts));
    response.answerData = QJsonDocument(written).toJson(QJsonDocument::Compact);
    return response;
}

QList<ActivityPayload> decodeActivityReport(const QByteArray &answerData)
{
    return Json::requiredList<ActivityPayload>(objectDocument(answerData), "activities"_L1, QString());
}

QList<PersonalPayload> decodePersonalReport(const QByteArray &answerData)
{
    return Json::requiredList<PersonalPayload>(objectDocument(answerData), "posts"_L1, QString());
}
