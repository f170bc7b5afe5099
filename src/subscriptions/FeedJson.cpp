#include "subscriptions/FeedJson.h"

using namespace Qt::StringLiterals;

namespace FeedJson {

QList<QString> requiredTexts(const QJsonObject &object, QLatin1StringView key, const QString &path)
{
    const QJsonValue value = object.value(key);
    if (!value.isArray())
        Json::throwFor(value, key, path, u"应为文本列表"_s);
    const QJsonArray array = value.toArray();
    QList<QString> texts;
    texts.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QJsonValue element = array.at(i);
        if (!element.isString())
            throw DecodingError(element.isNull() ? DecodingError::Kind::ValueNotFound
                                                 : DecodingError::Kind::TypeMismatch,
                                Json::indexPath(Json::keyPath(path, key), i), u"应为文本"_s);
        texts.append(element.toString());
    }
    return texts;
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
    if (text)
        object.insert(key, *text);
}

} // namespace FeedJson
