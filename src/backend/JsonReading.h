#pragma once

#include "core/AppError.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <initializer_list>
#include <optional>

// The reading rules shared by every backend record decoder. A record type T decodes
// with `static T fromJson(const QJsonValue &value, const QString &path)`, which throws
// DecodingError naming the coding path (e.g. "data[3].title").
namespace Json {

QString keyPath(const QString &path, QLatin1StringView key);
QString indexPath(const QString &path, qsizetype index);

// The value must be an object; a null or anything else throws TypeMismatch/ValueNotFound.
QJsonObject requireObject(const QJsonValue &value, const QString &path);

// required: present, not null, of the type; throws otherwise.
QString requiredString(const QJsonObject &object, QLatin1StringView key, const QString &path);
bool requiredBool(const QJsonObject &object, QLatin1StringView key, const QString &path);
qint64 requiredInt64(const QJsonObject &object, QLatin1StringView key, const QString &path);

// optional: missing or null gives none; a value of another type throws.
std::optional<QString> optionalString(const QJsonObject &object, QLatin1StringView key, const QString &path);
std::optional<bool> optionalBool(const QJsonObject &object, QLatin1StringView key, const QString &path);
// Strict alias: the first key that is present and not null wins; a value of another
// type under a key that is tried throws.
std::optional<QString> optionalString(const QJsonObject &object, std::initializer_list<QLatin1StringView> keys,
                                      const QString &path);
std::optional<bool> optionalBool(const QJsonObject &object, std::initializer_list<QLatin1StringView> keys,
                                 const QString &path);
// A number with an integral value, or missing/null for none; anything else throws.
std::optional<qint64> optionalInt64(const QJsonValue &value, const QString &path);
// Any number, or missing/null for none; anything else throws.
std::optional<double> optionalDouble(const QJsonValue &value, const QString &path);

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

// A JSON number with an integral value inside the signed 64-bit range.
std::optional<qint64> integral(const QJsonValue &value);
// "+15", "-5", "0042": optional sign then ASCII digits, inside the signed 64-bit range.
std::optional<qint64> parseDigitText(const QString &text);
// integer-or-digit-text over several keys, each tried in full before the next.
std::optional<qint64> integerOrDigitText(const QJsonObject &object, std::initializer_list<QLatin1StringView> keys);

// Shortest decimal text that reads back as the same double ("39" for 39 with
// `wholeWithFraction` false, "39.0" with it true). Plain decimal notation from 1e-4
// up to 2^54 in magnitude; an exponent form only outside that range.
QString shortestDouble(double value, bool wholeWithFraction);

// Throws the error of a missing (KeyNotFound), null (ValueNotFound) or ill-typed
// (TypeMismatch) value under `key` of the object at `path`.
[[noreturn]] void throwFor(const QJsonValue &value, QLatin1StringView key, const QString &path,
                           const QString &detail);

// The same error with `prefix` put in front of its coding path.
DecodingError withPathPrefix(const DecodingError &error, const QString &prefix);

// Decodes a JSON list of T; any failing element fails the whole list.
template<typename T>
QList<T> decodeList(const QJsonValue &value, const QString &path)
{
    if (value.isNull() || value.isUndefined())
        throw DecodingError(DecodingError::Kind::ValueNotFound, path, QStringLiteral("应为列表"));
    if (!value.isArray())
        throw DecodingError(DecodingError::Kind::TypeMismatch, path, QStringLiteral("应为列表"));
    const QJsonArray array = value.toArray();
    QList<T> result;
    result.reserve(array.size());
    // Elements decode against an empty path; the element's path is put in front
    // only when one fails, which spares a string per element.
    for (qsizetype i = 0; i < array.size(); ++i) {
        try {
            result.append(T::fromJson(array.at(i), QString()));
        } catch (const DecodingError &error) {
            throw withPathPrefix(error, indexPath(path, i));
        }
    }
    return result;
}

// A list under a required key: missing, null, not a list or any failing element throws.
template<typename T>
QList<T> requiredList(const QJsonObject &object, QLatin1StringView key, const QString &path)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined())
        throwFor(value, key, path, QStringLiteral("应为列表"));
    return decodeList<T>(value, keyPath(path, key));
}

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
