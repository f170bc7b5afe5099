#include "douban/DoubanRecords.h"

#include "backend/JsonReading.h"

#include <QJsonArray>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace {

bool isAbsent(const QJsonValue &value)
{
    return value.isUndefined() || value.isNull();
}

template<typename T>
std::optional<T> optionalRecord(const QJsonObject &object, QLatin1StringView key, const QString &path)
{
    const QJsonValue value = object.value(key);
    if (isAbsent(value))
        return std::nullopt;
    return T::fromJson(value, Json::keyPath(path, key));
}

template<typename T>
std::optional<QList<T>> optionalList(const QJsonObject &object, QLatin1StringView key, const QString &path)
{
    const QJsonValue value = object.value(key);
    if (isAbsent(value))
        return std::nullopt;
    return Json::decodeList<T>(value, Json::keyPath(path, key));
}

// A list of texts; any entry that is not a text fails the list.
QStringList stringList(const QJsonValue &value, const QString &path)
{
    if (!value.isArray())
        throw DecodingError(DecodingError::Kind::TypeMismatch, path, u"应为列表"_s);
    const QJsonArray array = value.toArray();
    QStringList result;
    result.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QJsonValue entry = array.at(i);
        if (entry.isNull())
            throw DecodingError(DecodingError::Kind::ValueNotFound, Json::indexPath(path, i), u"应为文本"_s);
        if (!entry.isString())
            throw DecodingError(DecodingError::Kind::TypeMismatch, Json::indexPath(path, i), u"应为文本"_s);
        result.append(entry.toString());
    }
    return result;
}

std::optional<QStringList> optionalStringList(const QJsonObject &object, QLatin1StringView key, const QString &path)
{
    const QJsonValue value = object.value(key);
    if (isAbsent(value))
        return std::nullopt;
    return stringList(value, Json::keyPath(path, key));
}

std::optional<QList<QStringList>> optionalStringLists(const QJsonObject &object, QLatin1StringView key,
                                                      const QString &path)
{
    const QJsonValue value = object.value(key);
    if (isAbsent(value))
        return std::nullopt;
    const QString listPath = Json::keyPath(path, key);
    if (!value.isArray())
        throw DecodingError(DecodingError::Kind::TypeMismatch, listPath, u"应为列表"_s);
    const QJsonArray array = value.toArray();
    QList<QStringList> result;
    result.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QJsonValue entry = array.at(i);
        if (entry.isNull())
            throw DecodingError(DecodingError::Kind::ValueNotFound, Json::indexPath(listPath, i), u"应为列表"_s);
        result.append(stringList(entry, Json::indexPath(listPath, i)));
    }
    return result;
}

std::optional<QString> text(const QJsonObject &object, QLatin1StringView key, const QString &path)
{
    return Json::optionalString(object, key, path);
}

QString variantText(const std::variant<QString, qint64> &value)
{
    if (const auto *string = std::get_if<QString>(&value))
        return *string;
    return QString::number(std::get<qint64>(value));
}

} // namespace

DoubanSearchItem::Target DoubanSearchItem::Target::fromJson(const QJsonValue &value, const QString &path)
{
    const QJsonObject object = Json::requireObject(value, path);
    return {text(object, "id"_L1, path)};
}

DoubanSearchItem DoubanSearchItem::fromJson(const QJsonValue &value, const QString &path)
{
    const QJsonObject object = Json::requireObject(value, path);
    DoubanSearchItem item;
    item.targetId = text(object, "target_id"_L1, path);
    item.targetType = text(object, "target_type"_L1, path);
    item.target = optionalRecord<Target>(object, "target"_L1, path);
    return item;
}

DoubanSearchResponse::Subjects DoubanSearchResponse::Subjects::fromJson(const QJsonValue &value, const QString &path)
{
    const QJsonObject object = Json::requireObject(value, path);
    return {optionalList<DoubanSearchItem>(object, "items"_L1, path)};
}

DoubanSearchResponse DoubanSearchResponse::fromJson(const QJsonValue &value, const QString &path)
{
    const QJsonObject object = Json::requireObject(value, path);
    DoubanSearchResponse response;
    response.items = optionalList<DoubanSearchItem>(object, "items"_L1, path);
    response.subjects = optionalRecord<Subjects>(object, "subjects"_L1, path);
    return response;
}

QString DoubanUserResponse::FlexibleString::text() const
{
    return variantText(value);
}

DoubanUserResponse::FlexibleString DoubanUserResponse::FlexibleString::fromJson(const QJsonValue &value,
                                                                                const QString &path)
{
    if (value.isString())
        return {value.toString()};
    if (const auto number = Json::integral(value))
        return {*number};
    throw DecodingError(DecodingError::Kind::TypeMismatch, path, u"Expected string or integer"_s);
}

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
    const QJsonObject object = Json::requireObject(value, path);
    DoubanUserResponse user;
    user.id = optionalRecord<FlexibleString>(object, "id"_L1, path);
    user.uid = optionalRecord<FlexibleString>(object, "uid"_L1, path);
    user.name = text(object, "name"_L1, path);
    user.screenName = text(object, "screen_name"_L1, path);
    user.title = text(object, "title"_L1, path);
    user.url = text(object, "url"_L1, path);
    user.uri = text(object, "uri"_L1, path);
    user.avatar = text(object, "avatar"_L1, path);
    user.avatarURL = text(object, "avatar_url"_L1, path);
    user.largeAvatar = text(object, "large_avatar"_L1, path);
    user.icon = text(object, "icon"_L1, path);
    return user;
}

QString DoubanAuthorSearchPage::FlexibleID::text() const
{
    return variantText(value);
}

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
    const QJsonObject object = Json::requireObject(value, path);
    Item item;
    item.id = optionalRecord<FlexibleID>(object, "id"_L1, path);
    item.title = text(object, "title"_L1, path);
    item.url = text(object, "url"_L1, path);
    item.coverURL = text(object, "cover_url"_L1, path);
    item.abstract = text(object, "abstract"_L1, path);
    item.abstract2 = text(object, "abstract_2"_L1, path);
    item.tplName = text(object, "tpl_name"_L1, path);
    return item;
}

DoubanAuthorSearchPage DoubanAuthorSearchPage::fromJson(const QJsonValue &value, const QString &path)
{
    const QJsonObject object = Json::requireObject(value, path);
    return {Json::requiredList<Item>(object, "items"_L1, path)};
}

DoubanWorkSubject::ImageValue DoubanWorkSubject::ImageValue::fromJson(const QJsonValue &value, const QString &path)
{
    const QJsonObject object = Json::requireObject(value, path);
    return {text(object, "url"_L1, path)};
}

DoubanWorkSubject::Cover DoubanWorkSubject::Cover::fromJson(const QJsonValue &value, const QString &path)
{
    const QJsonObject object = Json::requireObject(value, path);
    Cover cover;
    cover.large = optionalRecord<ImageValue>(object, "large"_L1, path);
    cover.normal = optionalRecord<ImageValue>(object, "normal"_L1, path);
    return cover;
}

DoubanWorkSubject::Rating DoubanWorkSubject::Rating::fromJson(const QJsonValue &value, const QString &path)
{
    const QJsonObject object = Json::requireObject(value, path);
    Rating rating;
    rating.value = Json::optionalDouble(object.value("value"_L1), Json::keyPath(path, "value"_L1));
    rating.count = Json::optionalInt64(object.value("count"_L1), Json::keyPath(path, "count"_L1));
    return rating;
}

DoubanWorkSubject::RatingGroup DoubanWorkSubject::RatingGroup::fromJson(const QJsonValue &value, const QString &path)
{
    const QJsonObject object = Json::requireObject(value, path);
    return {optionalRecord<Rating>(object, "rating"_L1, path)};
}

DoubanWorkSubject::Extra DoubanWorkSubject::Extra::fromJson(const QJsonValue &value, const QString &path)
{
    const QJsonObject object = Json::requireObject(value, path);
    Extra extra;
    extra.info = optionalStringLists(object, "info"_L1, path);
    extra.year = text(object, "year"_L1, path);
    extra.shortInfo = text(object, "short_info"_L1, path);
    extra.ratingGroup = optionalRecord<RatingGroup>(object, "rating_group"_L1, path);
    return extra;
}

DoubanWorkSubject DoubanWorkSubject::fromJson(const QJsonValue &value, const QString &path)
{
    const QJsonObject object = Json::requireObject(value, path);
    DoubanWorkSubject subject;
    subject.id = text(object, "id"_L1, path);
    subject.title = text(object, "title"_L1, path);
    subject.url = text(object, "url"_L1, path);
    subject.cover = optionalRecord<Cover>(object, "cover"_L1, path);
    subject.extra = optionalRecord<Extra>(object, "extra"_L1, path);
    return subject;
}

DoubanModule::Payload DoubanModule::Payload::fromJson(const QJsonValue &value, const QString &path)
{
    const QJsonObject object = Json::requireObject(value, path);
    return {text(object, "id"_L1, path)};
}

DoubanModule DoubanModule::fromJson(const QJsonValue &value, const QString &path)
{
    const QJsonObject object = Json::requireObject(value, path);
    DoubanModule module;
    module.type = text(object, "type"_L1, path);
    module.payload = optionalRecord<Payload>(object, "payload"_L1, path);
    return module;
}

DoubanPersonageResponse DoubanPersonageResponse::fromJson(const QJsonValue &value, const QString &path)
{
    const QJsonObject object = Json::requireObject(value, path);
    DoubanPersonageResponse response;
    response.id = text(object, "id"_L1, path);
    response.title = text(object, "title"_L1, path);
    response.url = text(object, "url"_L1, path);
    response.desc = text(object, "desc"_L1, path);
    response.cover = optionalRecord<DoubanWorkSubject::Cover>(object, "cover"_L1, path);
    response.modules = Json::requiredList<DoubanModule>(object, "modules"_L1, path);
    return response;
}

DoubanWorkResponse DoubanWorkResponse::fromJson(const QJsonValue &value, const QString &path)
{
    const QJsonObject object = Json::requireObject(value, path);
    DoubanWorkResponse work;
    work.roles = optionalStringList(object, "roles"_L1, path);
    work.subject = optionalRecord<DoubanWorkSubject>(object, "subject"_L1, path);
    return work;
}

DoubanWorksResponse DoubanWorksResponse::fromJson(const QJsonValue &value, const QString &path)
{
    const QJsonObject object = Json::requireObject(value, path);
    DoubanWorksResponse response;
    response.total = Json::requiredInt64(object, "total"_L1, path);
    response.works = Json::requiredList<DoubanWorkResponse>(object, "works"_L1, path);
    return response;
}
