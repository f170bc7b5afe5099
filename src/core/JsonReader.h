#pragma once

#include "core/AppError.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <initializer_list>
#include <optional>

// Strict JSON reading for every record of the program. A record type T decodes with
// `static T fromJson(const QJsonValue &value, const QString &path)` and throws
// DecodingError naming the coding path of what failed (e.g. "data[3].title"): a
// missing key is KeyNotFound, a null ValueNotFound, another type TypeMismatch, a
// value of the right type that means nothing DataCorrupted.
namespace Json {

QString keyPath(const QString &path, QLatin1StringView key);
QString indexPath(const QString &path, qsizetype index);

// The same error with `prefix` put in front of its coding path.
DecodingError withPathPrefix(const DecodingError &error, const QString &prefix);

// Throws the error of a missing (KeyNotFound), null (ValueNotFound) or ill-typed
// (TypeMismatch) value at `path`.
[[noreturn]] void throwAt(const QJsonValue &value, const QString &path, const QString &detail);
// The same for the value under `key` of the object at `path`.
[[noreturn]] void throwFor(const QJsonValue &value, QLatin1StringView key, const QString &path,
                           const QString &detail);

// A whole document; bytes that are not JSON throw DataCorrupted with the parser's text.
QJsonDocument parseDocument(const QByteArray &data);

// A JSON number with an integral value inside the signed 64-bit range.
std::optional<qint64> integral(const QJsonValue &value);

// The value when it has the type, else none; never throw.
std::optional<QString> asText(const QJsonValue &value);
std::optional<bool> asBool(const QJsonValue &value);
std::optional<double> asNumber(const QJsonValue &value);

// The first key for which `read(key)` gives a value, else none.
template<typename Read>
auto firstPresent(std::initializer_list<QLatin1StringView> keys, Read read) -> decltype(read(QLatin1StringView()))
{
    for (const QLatin1StringView key : keys) {
        if (auto result = read(key))
            return result;
    }
    return std::nullopt;
}

// The value must be an object; a null or anything else throws ValueNotFound/TypeMismatch.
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

// A list of texts. A value that is not a list throws with `notListDetail` (the
// record's own words); an element that is not a text fails the list.
QList<QString> texts(const QJsonValue &value, const QString &path, const QString &notListDetail);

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

// The members of one object, read strictly: what a record's fromJson is written with.
//
//     const Json::ObjectReader json(value, path);
//     return {.url = json.text("url"_L1), .title = json.optionalText("title"_L1)};
//
// Members are read in the order asked, so the first member that fails is the one
// reported.
class ObjectReader {
public:
    // Throws unless `value` is an object.
    ObjectReader(const QJsonValue &value, QString path);

    const QJsonObject &object() const noexcept { return m_object; }
    const QString &path() const noexcept { return m_path; }
    QString pathOf(QLatin1StringView key) const { return keyPath(m_path, key); }

    QString text(QLatin1StringView key) const { return requiredString(m_object, key, m_path); }
    std::optional<QString> optionalText(QLatin1StringView key) const { return optionalString(m_object, key, m_path); }
    bool flag(QLatin1StringView key) const { return requiredBool(m_object, key, m_path); }
    qint64 integer(QLatin1StringView key) const { return requiredInt64(m_object, key, m_path); }
    std::optional<qint64> optionalInteger(QLatin1StringView key) const;
    std::optional<double> optionalNumber(QLatin1StringView key) const;
    // A list of texts (see texts() above); the optional one may be missing or null.
    QList<QString> texts(QLatin1StringView key, const QString &notListDetail) const;
    std::optional<QList<QString>> optionalTexts(QLatin1StringView key, const QString &notListDetail) const;
    // Seconds since 2001-01-01 UTC (core/ReferenceDate.h), missing or null for none; a
    // number beyond the dates Qt can hold is DataCorrupted.
    std::optional<QDateTime> optionalReferenceDate(QLatin1StringView key) const;

    template<typename T>
    std::optional<T> optionalRecord(QLatin1StringView key) const
    {
        const QJsonValue value = m_object.value(key);
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        return T::fromJson(value, pathOf(key));
    }
    template<typename T>
    QList<T> list(QLatin1StringView key) const
    {
        return requiredList<T>(m_object, key, m_path);
    }
    template<typename T>
    std::optional<QList<T>> optionalList(QLatin1StringView key) const
    {
        const QJsonValue value = m_object.value(key);
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        return decodeList<T>(value, pathOf(key));
    }

    // A member of the right type whose meaning is wrong: the record's own words.
    [[noreturn]] void fail(QLatin1StringView key, DecodingError::Kind kind, const QString &detail) const;

private:
    QJsonObject m_object;
    QString m_path;
};

} // namespace Json
