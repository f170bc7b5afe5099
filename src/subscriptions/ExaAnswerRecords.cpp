/*
 * Turns the body of an Exa reply into typed records in two stages. ExaAnswerResponse::fromJson
 * reads the citations and reduces the answer to JSON bytes; decodeActivityReport or
 * decodePersonalReport then parses those bytes into a list of the kind asked for. An answer that
 * came as an object is read through the payload types and written back with their toJson, so
 * reading and writing must agree on the key names. No state is kept between calls.
 */
#include "subscriptions/ExaAnswerRecords.h"

#include "core/JsonReader.h"
#include "subscriptions/FeedJson.h"

#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace {

// Parses bytes whose top level must be an object. A document with an array at its top, such as [],
// is refused here with a TypeMismatch at the empty path, which stands for the root.
QJsonObject objectDocument(const QByteArray &data)
{
    const QJsonDocument document = Json::parseDocument(data);
    if (!document.isObject())
        throw DecodingError(DecodingError::Kind::TypeMismatch, QString(), u"应为对象"_s);
    return document.object();
}

} // namespace

ExaCitation ExaCitation::fromJson(const QJsonValue &value, const QString &path)
{
    const Json::ObjectReader json(value, path);
    // Only the url is demanded: a citation of nothing but an address decodes, with the other three
    // fields as empty optionals.
    return {.url = json.text("url"_L1), .title = json.optionalText("title"_L1), .text = json.optionalText("text"_L1),
            .author = json.optionalText("author"_L1)};
}

ActivityPayload ActivityPayload::fromJson(const QJsonValue &value, const QString &path)
{
    const Json::ObjectReader json(value, path);
    // Designated initializers must follow the declaration order of the struct, so a field moved in
    // the header has to move here too. An event with nobody named still needs both name lists in
    // the JSON, as empty arrays.
    return {.title = json.text("title"_L1), .summary = json.text("summary"_L1),
            .source_url = json.text("source_url"_L1), .published_date = json.optionalText("published_date"_L1),
            .event_date = json.optionalText("event_date"_L1), .location = json.optionalText("location"_L1),
            .event_city = json.optionalText("event_city"_L1),
            .related_authors = FeedJson::requiredTexts(json, "related_authors"_L1),
            .participants = FeedJson::requiredTexts(json, "participants"_L1), .mode = json.text("mode"_L1),
            .attendance = json.text("attendance"_L1), .cancellation = json.flag("cancellation"_L1),
            .evidence = json.text("evidence"_L1)};
}

// Writes the keys that fromJson reads, so that an event survives the trip through answerData. A
// key renamed on one side only would make decodeActivityReport fail or lose the field.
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
    // Kept out of the braces above because these may hold no value; a key left out here decodes
    // back to an empty optional.
    FeedJson::insertIfPresent(object, "published_date"_L1, published_date);
    FeedJson::insertIfPresent(object, "event_date"_L1, event_date);
    FeedJson::insertIfPresent(object, "location"_L1, location);
    FeedJson::insertIfPresent(object, "event_city"_L1, event_city);
    return object;
}

PersonalPayload PersonalPayload::fromJson(const QJsonValue &value, const QString &path)
{
    const Json::ObjectReader json(value, path);
    // A single missing field, even the evidence, throws, and through the list readers that costs
    // the whole reply, not just this post.
    return {.title = json.text("title"_L1), .summary = json.text("summary"_L1),
            .posted_date = json.text("posted_date"_L1), .author_name = json.text("author_name"_L1),
            .account_name = json.text("account_name"_L1), .account_url = json.text("account_url"_L1),
            .source_url = json.text("source_url"_L1), .platform = json.text("platform"_L1),
            .identity_source_url = json.text("identity_source_url"_L1),
            .identity_evidence = json.text("identity_evidence"_L1), .evidence = json.text("evidence"_L1),
            .is_author_post = json.flag("is_author_post"_L1)};
}

QJsonObject PersonalPayload::toJson() const
{
    // Without optional fields the object is built in one expression and has the same twelve keys
    // for every post.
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
    const Json::ObjectReader json(object, QString());
    // A missing or null list counts as no citations.
    response.citations = json.optionalList<ExaCitation>("citations"_L1).value_or(QList<ExaCitation>());
    // A missing key gives an undefined value, which is no string and so goes on to requireObject
    // below.
    const QJsonValue answer = object.value("answer"_L1);
    if (answer.isString()) {
        // The string is passed on unparsed, so a fault inside it shows up only in the report
        // decoders.
        response.answerData = answer.toString().toUtf8();
        return response;
    }
    // The lists' paths start at their own keys, as in the other answers.
    const Json::ObjectReader structured(Json::requireObject(answer, u"answer"_s), QString());
    // Both lists are read whole: a malformed element of either fails the reply.
    const auto activities = structured.optionalList<ActivityPayload>("activities"_L1);
    const auto posts = structured.optionalList<PersonalPayload>("posts"_L1);
    // A list that was absent stays absent instead of becoming empty. {"activities":[]} is written
    // back as it came, and decodePersonalReport then fails on it because "posts" is missing.
    QJsonObject written;
    if (activities)
        written.insert("activities"_L1, FeedJson::objectArray(*activities));
    if (posts)
        written.insert("posts"_L1, FeedJson::objectArray(*posts));
    // Built from the records alone, so unknown keys of the reply do not reach these bytes.
    response.answerData = QJsonDocument(written).toJson(QJsonDocument::Compact);
    return response;
}

QList<ActivityPayload> decodeActivityReport(const QByteArray &answerData)
{
    // For an answer that came as a string this is the first time its content is parsed, so text
    // that is not JSON throws here and not in ExaAnswerResponse::fromJson.
    return Json::requiredList<ActivityPayload>(objectDocument(answerData), "activities"_L1, QString());
}

QList<PersonalPayload> decodePersonalReport(const QByteArray &answerData)
{
    return Json::requiredList<PersonalPayload>(objectDocument(answerData), "posts"_L1, QString());
}
