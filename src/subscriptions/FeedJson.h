#pragma once

#include "backend/JsonReading.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// JSON pieces shared by the feed's records and the answer's wire records. Readers are
// strict like those of backend/JsonReading.h: a failure throws DecodingError naming
// the coding path.
namespace FeedJson {

// A required list of texts: missing, null, not a list or any element that is not a
// text throws DecodingError.
QList<QString> requiredTexts(const QJsonObject &object, QLatin1StringView key, const QString &path);
QJsonArray textArray(const QList<QString> &texts);

// A record under an optional key: missing or null gives none; anything else must
// decode as T.
template<typename T>
std::optional<T> optionalRecord(const QJsonObject &object, QLatin1StringView key, const QString &path)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return T::fromJson(value, Json::keyPath(path, key));
}

// A list under an optional key: missing or null gives none; anything else must be a
// list whose every element decodes as T.
template<typename T>
std::optional<QList<T>> optionalList(const QJsonObject &object, QLatin1StringView key, const QString &path)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return Json::decodeList<T>(value, Json::keyPath(path, key));
}

template<typename T>
QJsonArray objectArray(const QList<T> &records)
{
    QJsonArray array;
    for (const T &record : records)
        array.append(record.toJson());
    return array;
}

// Absent optional members are left out of what is written.
void insertIfPresent(QJsonObject &object, QLatin1StringView key, const std::optional<QString> &text);

} // namespace FeedJson
