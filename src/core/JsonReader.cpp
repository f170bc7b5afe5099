/*
 * Turns the members of a JSON object into C++ values, or throws a DecodingError carrying the
 * coding path of the value that failed. Type tests such as integral() and asText() answer none
 * instead of throwing; the required and optional readings build on them and differ in what they do
 * with a missing or null value. ObjectReader keeps one object with its path and passes both to the
 * free functions, so a record names only its keys.
 */
#include "core/JsonReader.h"

#include "core/ReferenceDate.h"

#include <QJsonParseError>

#include <cmath>

using namespace Qt::StringLiterals;

namespace Json {

namespace {

// The type each reading expects, in the words of every record.
const QString kTextDetail = QStringLiteral("应为文本");
const QString kBoolDetail = QStringLiteral("应为布尔值");
const QString kIntegerDetail = QStringLiteral("应为整数");
const QString kNumberDetail = QStringLiteral("应为数字");

bool isAbsent(const QJsonValue &value)
{
    return value.isUndefined() || value.isNull();
}

// The value as `read` takes it; none when missing or null; another type throws.
template<typename Read>
auto optionalMember(const QJsonValue &value, QLatin1StringView key, const QString &path, const QString &detail,
                    Read read) -> decltype(read(value))
{
    if (auto result = read(value))
        return result;
    if (isAbsent(value))
        return std::nullopt;
    // Reached only by a present value of the wrong type. throwFor() never returns, which is why no
    // return statement follows.
    throwFor(value, key, path, detail);
}


} // namespace

QString keyPath(const QString &path, QLatin1StringView key)
{
    if (path.isEmpty())
        return QString(key);
    // The path "data[3]" and the key "title" give "data[3].title"; at the root the key stands
    // alone, without a leading dot.
    return path + u'.' + key;
}

QString indexPath(const QString &path, qsizetype index)
{
    return path + u'[' + QString::number(index) + u']';
}

DecodingError withPathPrefix(const DecodingError &error, const QString &prefix)
{
    const QString &inner = error.path();
    // With the prefix "data[3]", an empty inner path gives "data[3]", "[0].url" gives
    // "data[3][0].url" and "title" gives "data[3].title". Only a key needs the dot.
    QString path = inner.isEmpty()         ? prefix
                   : inner.startsWith(u'[') ? prefix + inner
                                           : prefix + u'.' + inner;
    return DecodingError(error.kind(), std::move(path), error.detail());
}

void throwAt(const QJsonValue &value, const QString &path, const QString &detail)
{
    using Kind = DecodingError::Kind;
    // The kind comes from the value alone, so callers must have rejected it already: a perfectly
    // good value passed here would be thrown as TypeMismatch.
    const Kind kind = value.isUndefined() ? Kind::KeyNotFound
                      : value.isNull()    ? Kind::ValueNotFound
                                          : Kind::TypeMismatch;
    throw DecodingError(kind, path, detail);
}

void throwFor(const QJsonValue &value, QLatin1StringView key, const QString &path, const QString &detail)
{
    throwAt(value, keyPath(path, key), detail);
}

QJsonDocument parseDocument(const QByteArray &data)
{
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(data, &error);
    // The path stays empty because the failure belongs to the whole document, not to one of its
    // members.
    if (error.error != QJsonParseError::NoError)
        throw DecodingError(DecodingError::Kind::DataCorrupted, QString(), error.errorString());
    return document;
}

std::optional<qint64> integral(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    // The reader keeps integer literals as qint64 and everything else as double.
    // toInteger() is exact for the former and for doubles with an integral value
    // inside the 64-bit range, and answers 0 for any other double.
    const double number = value.toDouble();
    // 2.0 passes and goes on as 2, while 2.5 differs from its truncation and gives none. The
    // double serves only for this test: above 2^53 it may be rounded, so the result is taken from
    // toInteger().
    if (!std::isfinite(number) || number != std::trunc(number))
        return std::nullopt;
    const qint64 whole = value.toInteger();
    // A 0 counts only if the number is itself zero. 1e300 has an integral value and passes the
    // test above, but toInteger() answers 0 for it, so it ends as none.
    if (whole == 0 && number != 0)
        return std::nullopt;
    return whole;
}

std::optional<QString> asText(const QJsonValue &value)
{
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

std::optional<bool> asBool(const QJsonValue &value)
{
    // A false value is still a value: the optional holds false, which is not the same as none.
    return value.isBool() ? std::optional(value.toBool()) : std::nullopt;
}

std::optional<double> asNumber(const QJsonValue &value)
{
    return value.isDouble() ? std::optional(value.toDouble()) : std::nullopt;
}

QJsonObject requireObject(const QJsonValue &value, const QString &path)
{
    if (value.isObject())
        return value.toObject();
    // Unlike throwAt(), a missing value counts as ValueNotFound here, the same as null.
    const auto kind = isAbsent(value) ? DecodingError::Kind::ValueNotFound : DecodingError::Kind::TypeMismatch;
    throw DecodingError(kind, path, QStringLiteral("应为对象"));
}

QString requiredString(const QJsonObject &object, QLatin1StringView key, const QString &path)
{
    // value() answers Undefined for a key that is not there, which lets throwFor() tell a missing
    // key from a null one.
    const QJsonValue value = object.value(key);
    if (!value.isString())
        throwFor(value, key, path, kTextDetail);
    return value.toString();
}

bool requiredBool(const QJsonObject &object, QLatin1StringView key, const QString &path)
{
    const QJsonValue value = object.value(key);
    if (!value.isBool())
        throwFor(value, key, path, kBoolDetail);
    return value.toBool();
}

qint64 requiredInt64(const QJsonObject &object, QLatin1StringView key, const QString &path)
{
    const QJsonValue value = object.value(key);
    const auto number = integral(value);
    // 2.5 and numbers beyond 64 bits fail here too, and are reported as TypeMismatch although they
    // are JSON numbers.
    if (!number)
        throwFor(value, key, path, kIntegerDetail);
    return *number;
}

std::optional<QString> optionalString(const QJsonObject &object, QLatin1StringView key, const QString &path)
{
    return optionalMember(object.value(key), key, path, kTextDetail, asText);
}

std::optional<bool> optionalBool(const QJsonObject &object, QLatin1StringView key, const QString &path)
{
    return optionalMember(object.value(key), key, path, kBoolDetail, asBool);
}

std::optional<QString> optionalString(const QJsonObject &object, std::initializer_list<QLatin1StringView> keys,
                                      const QString &path)
{
    // With the keys "a" and "b", {"a": null, "b": "x"} gives "x" and {"a": 5, "b": "x"} throws at
    // "a". {"a": "x", "b": 5} gives "x", as "b" is never tried.
    return firstPresent(keys, [&](QLatin1StringView key) { return optionalString(object, key, path); });
}

std::optional<bool> optionalBool(const QJsonObject &object, std::initializer_list<QLatin1StringView> keys,
                                 const QString &path)
{
    // firstPresent() tests whether the optional holds a value, not the bool inside, so a false
    // under an earlier key ends the search.
    return firstPresent(keys, [&](QLatin1StringView key) { return optionalBool(object, key, path); });
}

std::optional<qint64> optionalInt64(const QJsonValue &value, const QString &path)
{
    if (isAbsent(value))
        return std::nullopt;
    if (auto number = integral(value))
        return number;
    throw DecodingError(DecodingError::Kind::TypeMismatch, path, kIntegerDetail);
}

std::optional<double> optionalDouble(const QJsonValue &value, const QString &path)
{
    if (value.isDouble())
        return value.toDouble();
    if (isAbsent(value))
        return std::nullopt;
    throw DecodingError(DecodingError::Kind::TypeMismatch, path, kNumberDetail);
}

QList<QString> texts(const QJsonValue &value, const QString &path, const QString &notListDetail)
{
    if (!value.isArray())
        throwAt(value, path, notListDetail);
    const QJsonArray array = value.toArray();
    QList<QString> result;
    result.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QJsonValue element = array.at(i);
        // A null element fails as well, as ValueNotFound. The index path is built only for the
        // element that fails.
        if (!element.isString())
            throwAt(element, indexPath(path, i), kTextDetail);
        result.append(element.toString());
    }
    return result;
}

// The order of the members matters: m_object is declared before m_path, so requireObject() uses
// the path for its error before it is moved away.
ObjectReader::ObjectReader(const QJsonValue &value, QString path)
    : m_object(requireObject(value, path)), m_path(std::move(path))
{
}

std::optional<qint64> ObjectReader::optionalInteger(QLatin1StringView key) const
{
    return optionalInt64(m_object.value(key), pathOf(key));
}

std::optional<double> ObjectReader::optionalNumber(QLatin1StringView key) const
{
    return optionalDouble(m_object.value(key), pathOf(key));
}

QList<QString> ObjectReader::texts(QLatin1StringView key, const QString &notListDetail) const
{
    // The qualification is needed: inside the class, the plain name finds the member functions and
    // hides the free one.
    return Json::texts(m_object.value(key), pathOf(key), notListDetail);
}

std::optional<QList<QString>> ObjectReader::optionalTexts(QLatin1StringView key, const QString &notListDetail) const
{
    const QJsonValue value = m_object.value(key);
    // Only a missing or null member gives none; an empty JSON list comes back as an empty list.
    if (isAbsent(value))
        return std::nullopt;
    return Json::texts(value, pathOf(key), notListDetail);
}

std::optional<QDateTime> ObjectReader::optionalReferenceDate(QLatin1StringView key) const
{
    const auto seconds = optionalNumber(key);
    // Tests for presence, not for zero: 0 seconds is a valid date, the start of 2001 in UTC.
    if (!seconds)
        return std::nullopt;
    auto date = fromReferenceSeconds(*seconds);
    if (!date)
        fail(key, DecodingError::Kind::DataCorrupted, u"日期超出范围"_s);
    return date;
}

void ObjectReader::fail(QLatin1StringView key, DecodingError::Kind kind, const QString &detail) const
{
    throw DecodingError(kind, pathOf(key), detail);
}

} // namespace Json
