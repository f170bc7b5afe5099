/*
 * Turns parsed JSON into typed records through one static fromJson per record. Each one wraps its
 * value in a Json::ObjectReader and fills the record with designated initialisers; nested records
 * are reached by naming their type to the reader, so decoding runs from a response down to its
 * leaves. The path argument tells where in the answer a value sits and ends up in the
 * DecodingError when something fails. There is no shared state, so records can be decoded in any
 * order.
 */
#include "douban/DoubanRecords.h"

#include "core/JsonReader.h"

#include <QJsonArray>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace {

// A list of label-and-value lists; an entry that is null or not a list of texts fails it.
std::optional<QList<QStringList>> optionalTextLists(const Json::ObjectReader &json, QLatin1StringView key)
{
    // QJsonObject::value gives Undefined for a missing key, so a missing key and an explicit null
    // both end as nullopt. An empty array is different: it yields a present but empty list.
    const QJsonValue value = json.object().value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    const QString listPath = json.pathOf(key);
    if (!value.isArray())
        throw DecodingError(DecodingError::Kind::TypeMismatch, listPath, u"应为列表"_s);
    const QJsonArray array = value.toArray();
    QList<QStringList> result;
    result.reserve(array.size());
    // Each entry is decoded under its own index path, so an error points at the entry and not just
    // at the list. The first bad entry throws and the entries gathered so far are dropped.
    for (qsizetype i = 0; i < array.size(); ++i)
        result.append(Json::texts(array.at(i), Json::indexPath(listPath, i), u"应为列表"_s));
    return result;
}

// Shared by both flexible id types. Text comes back untouched and an integer becomes plain decimal
// digits without grouping: 1000001 gives "1000001", while the text "007" keeps its zeros and so
// differs from the integer 7.
QString variantText(const std::variant<QString, qint64> &value)
{
    if (const auto *string = std::get_if<QString>(&value))
        return *string;
    // Reached only when the text alternative is not held, which leaves the integer as the one
    // other choice.
    return QString::number(std::get<qint64>(value));
}

} // namespace

// The id is taken as text only, unlike the user's id below, which may also be a number.
DoubanSearchItem::Target DoubanSearchItem::Target::fromJson(const QJsonValue &value, const QString &path)
{
    const Json::ObjectReader json(value, path);
    return {.id = json.optionalText("id"_L1)};
}

DoubanSearchItem DoubanSearchItem::fromJson(const QJsonValue &value, const QString &path)
{
    const Json::ObjectReader json(value, path);
    return {.targetId = json.optionalText("target_id"_L1), .targetType = json.optionalText("target_type"_L1),
            .target = json.optionalRecord<Target>("target"_L1)};
}

DoubanSearchResponse::Subjects DoubanSearchResponse::Subjects::fromJson(const QJsonValue &value, const QString &path)
{
    const Json::ObjectReader json(value, path);
    return {.items = json.optionalList<DoubanSearchItem>("items"_L1)};
}

// Results may sit directly under "items" or one level down under "subjects". Both are kept as they
// came, and an answer with neither decodes without error into two absent fields, so callers must
// look at both.
DoubanSearchResponse DoubanSearchResponse::fromJson(const QJsonValue &value, const QString &path)
{
    const Json::ObjectReader json(value, path);
    return {.items = json.optionalList<DoubanSearchItem>("items"_L1),
            .subjects = json.optionalRecord<Subjects>("subjects"_L1)};
}

QString DoubanUserResponse::FlexibleString::text() const
{
    return variantText(value);
}

// Keeps the JSON type it met: "123" is held as text and 123 as an integer. The two compare unequal
// under the defaulted operator==, yet text() gives the same string for both, so compare ids
// through text().
DoubanUserResponse::FlexibleString DoubanUserResponse::FlexibleString::fromJson(const QJsonValue &value,
                                                                                const QString &path)
{
    if (value.isString())
        return {value.toString()};
    if (const auto number = Json::integral(value))
        return {*number};
    throw DecodingError(DecodingError::Kind::TypeMismatch, path, u"Expected string or integer"_s);
}

// Presence decides, not content: an `id` holding an empty text still wins over a filled `uid`.
// DoubanSessionManager::fetchCurrentUserProfile compares the result with the signed-in id, which
// is why numbers and texts must come out in one form.
std::optional<QString> DoubanUserResponse::resolvedID() const
{
    if (id)
        return id->text();
    if (uid)
        return uid->text();
    return std::nullopt;
}

DoubanUserResponse DoubanUserResponse::fromJson(const QJsonValue &value, const QString &path)
{
    // C++ requires designated initialisers in the order the members are declared, so moving a
    // field in the header means moving it here too. They are also evaluated in that order, so with
    // several bad keys the first declared one is reported.
    const Json::ObjectReader json(value, path);
    return {.id = json.optionalRecord<FlexibleString>("id"_L1), .uid = json.optionalRecord<FlexibleString>("uid"_L1),
            .name = json.optionalText("name"_L1), .screenName = json.optionalText("screen_name"_L1),
            .title = json.optionalText("title"_L1), .url = json.optionalText("url"_L1),
            .uri = json.optionalText("uri"_L1), .avatar = json.optionalText("avatar"_L1),
            .avatarURL = json.optionalText("avatar_url"_L1), .largeAvatar = json.optionalText("large_avatar"_L1),
            .icon = json.optionalText("icon"_L1)};
}

QString DoubanAuthorSearchPage::FlexibleID::text() const
{
    return variantText(value);
}

// Holds the same variant as DoubanUserResponse::FlexibleString, so both share variantText.
DoubanAuthorSearchPage::FlexibleID DoubanAuthorSearchPage::FlexibleID::fromJson(const QJsonValue &value,
                                                                                const QString &path)
{
    if (const auto number = Json::integral(value))
        return {*number};
    if (value.isString())
        return {value.toString()};
    throw DecodingError(DecodingError::Kind::TypeMismatch, path, u"Expected string or integer id"_s);
}

DoubanAuthorSearchPage::Item DoubanAuthorSearchPage::Item::fromJson(const QJsonValue &value, const QString &path)
{
    const Json::ObjectReader json(value, path);
    return {.id = json.optionalRecord<FlexibleID>("id"_L1), .title = json.optionalText("title"_L1),
            .url = json.optionalText("url"_L1), .coverURL = json.optionalText("cover_url"_L1),
            .abstract = json.optionalText("abstract"_L1), .abstract2 = json.optionalText("abstract_2"_L1),
            .tplName = json.optionalText("tpl_name"_L1)};
}

// Uses list, not optionalList: a page object without "items" fails, while an empty list is a valid
// page with no hits.
DoubanAuthorSearchPage DoubanAuthorSearchPage::fromJson(const QJsonValue &value, const QString &path)
{
    const Json::ObjectReader json(value, path);
    return {.items = json.list<Item>("items"_L1)};
}

DoubanWorkSubject::ImageValue DoubanWorkSubject::ImageValue::fromJson(const QJsonValue &value, const QString &path)
{
    const Json::ObjectReader json(value, path);
    return {.url = json.optionalText("url"_L1)};
}

DoubanWorkSubject::Cover DoubanWorkSubject::Cover::fromJson(const QJsonValue &value, const QString &path)
{
    const Json::ObjectReader json(value, path);
    return {.large = json.optionalRecord<ImageValue>("large"_L1),
            .normal = json.optionalRecord<ImageValue>("normal"_L1)};
}

DoubanWorkSubject::Rating DoubanWorkSubject::Rating::fromJson(const QJsonValue &value, const QString &path)
{
    const Json::ObjectReader json(value, path);
    return {.value = json.optionalNumber("value"_L1), .count = json.optionalInteger("count"_L1)};
}

DoubanWorkSubject::RatingGroup DoubanWorkSubject::RatingGroup::fromJson(const QJsonValue &value, const QString &path)
{
    const Json::ObjectReader json(value, path);
    return {.rating = json.optionalRecord<Rating>("rating"_L1)};
}

// "info" is a list of lists with no record type of its own, so it goes through optionalTextLists
// instead of the reader. The inner lists are not checked for length here; a reader of a label and
// value must check that both exist.
DoubanWorkSubject::Extra DoubanWorkSubject::Extra::fromJson(const QJsonValue &value, const QString &path)
{
    const Json::ObjectReader json(value, path);
    return {.info = optionalTextLists(json, "info"_L1), .year = json.optionalText("year"_L1),
            .shortInfo = json.optionalText("short_info"_L1),
            .ratingGroup = json.optionalRecord<RatingGroup>("rating_group"_L1)};
}

DoubanWorkSubject DoubanWorkSubject::fromJson(const QJsonValue &value, const QString &path)
{
    const Json::ObjectReader json(value, path);
    return {.id = json.optionalText("id"_L1), .title = json.optionalText("title"_L1),
            .url = json.optionalText("url"_L1), .cover = json.optionalRecord<Cover>("cover"_L1),
            .extra = json.optionalRecord<Extra>("extra"_L1)};
}

DoubanModule::Payload DoubanModule::Payload::fromJson(const QJsonValue &value, const QString &path)
{
    const Json::ObjectReader json(value, path);
    return {.id = json.optionalText("id"_L1)};
}

DoubanModule DoubanModule::fromJson(const QJsonValue &value, const QString &path)
{
    const Json::ObjectReader json(value, path);
    return {.type = json.optionalText("type"_L1), .payload = json.optionalRecord<Payload>("payload"_L1)};
}

// Everything but "modules" may be absent. The cover has the same shape as a book's, so that type
// is reused, and a change to it affects both records.
DoubanPersonageResponse DoubanPersonageResponse::fromJson(const QJsonValue &value, const QString &path)
{
    const Json::ObjectReader json(value, path);
    return {.id = json.optionalText("id"_L1), .title = json.optionalText("title"_L1),
            .url = json.optionalText("url"_L1), .desc = json.optionalText("desc"_L1),
            .cover = json.optionalRecord<DoubanWorkSubject::Cover>("cover"_L1),
            .modules = json.list<DoubanModule>("modules"_L1)};
}

DoubanWorkResponse DoubanWorkResponse::fromJson(const QJsonValue &value, const QString &path)
{
    const Json::ObjectReader json(value, path);
    return {.roles = json.optionalTexts("roles"_L1, u"应为列表"_s),
            .subject = json.optionalRecord<DoubanWorkSubject>("subject"_L1)};
}

// Both keys are required. The total is taken as stated and not compared with the works on this
// page: a total of 40 with an empty list decodes without error.
DoubanWorksResponse DoubanWorksResponse::fromJson(const QJsonValue &value, const QString &path)
{
    const Json::ObjectReader json(value, path);
    return {.total = json.integer("total"_L1), .works = json.list<DoubanWorkResponse>("works"_L1)};
}
