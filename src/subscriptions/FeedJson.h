#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

// JSON pieces shared by the feed's records and the answer's wire records.
namespace FeedJson {

// A required list of texts: missing, null, not a list or any element that is not a
// text throws DecodingError.
QList<QString> requiredTexts(const QJsonObject &object, QLatin1StringView key, const QString &path);
QJsonArray textArray(const QList<QString> &texts);

} // namespace FeedJson
