#pragma once

#include "core/JsonReader.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <initializer_list>
#include <optional>

// The backend's tolerant readings beside the strict ones of core/JsonReader.h: lenient
// members, the text forms of numbers and the shortest text of a double.
namespace Json {

// lenient: none for missing, null or another type; never throws.
std::optional<QString> lenientString(const QJsonObject &object, QLatin1StringView key);
std::optional<bool> lenientBool(const QJsonObject &object, QLatin1StringView key);
std::optional<double> lenientDouble(const QJsonObject &object, QLatin1StringView key);
std::optional<qint64> lenientInt64(const QJsonObject &object, QLatin1StringView key); // integral numbers only
// Lenient alias: the first key whose value is usable wins (an empty text is usable).
std::optional<QString> lenientString(const QJsonObject &object, std::initializer_list<QLatin1StringView> keys);
std::optional<bool> lenientBool(const QJsonObject &object, std::initializer_list<QLatin1StringView> keys);
std::optional<qint64> lenientInt64(const QJsonObject &object, std::initializer_list<QLatin1StringView> keys);

// The text readings of one value; none when nothing is usable. Never throw.
std::optional<QString> textOrInteger(const QJsonValue &value);
std::optional<QString> textOrDouble(const QJsonValue &value);
std::optional<QString> textIntegerOrDouble(const QJsonValue &value);
// The same readings with a lenient alias over several keys.
std::optional<QString> textOrInteger(const QJsonObject &object, std::initializer_list<QLatin1StringView> keys);
std::optional<QString> textIntegerOrDouble(const QJsonObject &object,
                                           std::initializer_list<QLatin1StringView> keys);

// "+15", "-5", "0042": optional sign then ASCII digits, inside the signed 64-bit range.
std::optional<qint64> parseDigitText(const QString &text);
// integer-or-digit-text over several keys, each tried in full before the next.
std::optional<qint64> integerOrDigitText(const QJsonObject &object, std::initializer_list<QLatin1StringView> keys);

// Shortest decimal text that reads back as the same double ("39" for 39 with
// `wholeWithFraction` false, "39.0" with it true). Plain decimal notation from 1e-4
// up to 2^54 in magnitude; an exponent form only outside that range.
QString shortestDouble(double value, bool wholeWithFraction);

// A list read leniently: empty when the value is not a list or any element fails.
template<typename T>
QList<T> lenientList(const QJsonValue &value)
{
    if (!value.isArray())
        return {};
    try {
        return decodeList<T>(value, QString());
    } catch (const DecodingError &) {
        return {};
    }
}

} // namespace Json

// nilIfBlank: none when the text is empty after trimming Unicode white space and
// line breaks at both ends; otherwise the text itself, untrimmed.
std::optional<QString> nilIfBlank(const QString &text);
