#pragma once

#include "core/JsonReader.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// JSON pieces shared by the feed's records and the answer's wire records. Reading is
// strict (core/JsonReader.h): a failure throws DecodingError naming the coding path.
namespace FeedJson {

// A required list of texts: missing, null, not a list or any element that is not a
// text throws DecodingError.
QList<QString> requiredTexts(const QJsonObject &object, QLatin1StringView key, const QString &path);
QList<QString> requiredTexts(const Json::ObjectReader &json, QLatin1StringView key);
QJsonArray textArray(const QList<QString> &texts);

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
