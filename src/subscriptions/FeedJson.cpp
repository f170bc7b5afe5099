/*
 * Reads required lists of texts from JSON objects and builds the arrays and optional members
 * written back.
 */
#include "subscriptions/FeedJson.h"

using namespace Qt::StringLiterals;

namespace FeedJson {

QList<QString> requiredTexts(const QJsonObject &object, QLatin1StringView key, const QString &path)
{
    // Wrapping the object with its path lets both overloads fail alike.
    return requiredTexts(Json::ObjectReader(object, path), key);
}

QList<QString> requiredTexts(const Json::ObjectReader &json, QLatin1StringView key)
{
    return json.texts(key, u"应为文本列表"_s);
}

QJsonArray textArray(const QList<QString> &texts)
{
    QJsonArray array;
    for (const QString &text : texts)
        array.append(text);
    return array;
}

void insertIfPresent(QJsonObject &object, QLatin1StringView key, const std::optional<QString> &text)
{
    // A set but empty text is still written.
    if (text)
        object.insert(key, *text);
}

} // namespace FeedJson
