#include "backend/JsonReading.h"

#include <QLocale>

#include <cmath>

using namespace Qt::StringLiterals;

namespace Json {

namespace {

const QString &textDetail()
{
    static const QString detail = QStringLiteral("应为文本");
    return detail;
}

const QString &boolDetail()
{
    static const QString detail = QStringLiteral("应为布尔值");
    return detail;
}

const QString &integerDetail()
{
    static const QString detail = QStringLiteral("应为整数");
    return detail;
}

const QString &numberDetail()
{
    static const QString detail = QStringLiteral("应为数字");
    return detail;
}

bool isAbsent(const QJsonValue &value)
{
    return value.isUndefined() || value.isNull();
}

} // namespace

QString keyPath(const QString &path, QLatin1StringView key)
{
    if (path.isEmpty())
        return QString(key);
    return path + u'.' + key;
}

QString indexPath(const QString &path, qsizetype index)
{
    return path + u'[' + QString::number(index) + u']';
}

DecodingError withPathPrefix(const DecodingError &error, const QString &prefix)
{
    const QString &inner = error.path();
    QString path = inner.isEmpty()         ? prefix
                   : inner.startsWith(u'[') ? prefix + inner
                                           : prefix + u'.' + inner;
    return DecodingError(error.kind(), std::move(path), error.detail());
}

void throwFor(const QJsonValue &value, QLatin1StringView key, const QString &path, const QString &detail)
{
    using Kind = DecodingError::Kind;
    const Kind kind = value.isUndefined() ? Kind::KeyNotFound
                      : value.isNull()    ? Kind::ValueNotFound
                                          : Kind::TypeMismatch;
    throw DecodingError(kind, keyPath(path, key), detail);
}

QJsonObject requireObject(const QJsonValue &value, const QString &path)
{
    if (value.isObject())
        return value.toObject();
    const auto kind = isAbsent(value) ? DecodingError::Kind::ValueNotFound : DecodingError::Kind::TypeMismatch;
    throw DecodingError(kind, path, QStringLiteral("应为对象"));
}

QString requiredString(const QJsonObject &object, QLatin1StringView key, const QString &path)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        throwFor(value, key, path, textDetail());
    return value.toString();
}

bool requiredBool(const QJsonObject &object, QLatin1StringView key, const QString &path)
{
    const QJsonValue value = object.value(key);
    if (!value.isBool())
        throwFor(value, key, path, boolDetail());
    return value.toBool();
}

qint64 requiredInt64(const QJsonObject &object, QLatin1StringView key, const QString &path)
{
    const QJsonValue value = object.value(key);
    const auto number = integral(value);
    if (!number)
        throwFor(value, key, path, integerDetail());
    return *number;
}

std::optional<QString> optionalString(const QJsonObject &object, QLatin1StringView key, const QString &path)
{
    const QJsonValue value = object.value(key);
    if (value.isString())
        return value.toString();
    if (isAbsent(value))
        return std::nullopt;
    throwFor(value, key, path, textDetail());
}

std::optional<bool> optionalBool(const QJsonObject &object, QLatin1StringView key, const QString &path)
{
    const QJsonValue value = object.value(key);
    if (value.isBool())
        return value.toBool();
    if (isAbsent(value))
        return std::nullopt;
    throwFor(value, key, path, boolDetail());
}

std::optional<QString> optionalString(const QJsonObject &object, std::initializer_list<QLatin1StringView> keys,
                                      const QString &path)
{
    for (const QLatin1StringView key : keys) {
        if (auto text = optionalString(object, key, path))
            return text;
    }
    return std::nullopt;
}

std::optional<bool> optionalBool(const QJsonObject &object, std::initializer_list<QLatin1StringView> keys,
                                 const QString &path)
{
    for (const QLatin1StringView key : keys) {
        if (auto flag = optionalBool(object, key, path))
            return flag;
    }
    return std::nullopt;
}

std::optional<qint64> optionalInt64(const QJsonValue &value, const QString &path)
{
    if (isAbsent(value))
        return std::nullopt;
    if (auto number = integral(value))
        return number;
    throw DecodingError(DecodingError::Kind::TypeMismatch, path, integerDetail());
}

std::optional<double> optionalDouble(const QJsonValue &value, const QString &path)
{
    if (value.isDouble())
        return value.toDouble();
    if (isAbsent(value))
        return std::nullopt;
    throw DecodingError(DecodingError::Kind::TypeMismatch, path, numberDetail());
}

std::optional<QString> lenientString(const QJsonObject &object, QLatin1StringView key)
{
    const QJsonValue value = object.value(key);
    if (value.isString())
        return value.toString();
    return std::nullopt;
}

std::optional<bool> lenientBool(const QJsonObject &object, QLatin1StringView key)
{
    const QJsonValue value = object.value(key);
    if (value.isBool())
        return value.toBool();
    return std::nullopt;
}

std::optional<double> lenientDouble(const QJsonObject &object, QLatin1StringView key)
{
    const QJsonValue value = object.value(key);
    if (value.isDouble())
        return value.toDouble();
    return std::nullopt;
}

std::optional<qint64> lenientInt64(const QJsonObject &object, QLatin1StringView key)
{
    return integral(object.value(key));
}

std::optional<QString> lenientString(const QJsonObject &object, std::initializer_list<QLatin1StringView> keys)
{
    for (const QLatin1StringView key : keys) {
        if (auto text = lenientString(object, key))
            return text;
    }
    return std::nullopt;
}

std::optional<bool> lenientBool(const QJsonObject &object, std::initializer_list<QLatin1StringView> keys)
{
    for (const QLatin1StringView key : keys) {
        if (auto flag = lenientBool(object, key))
            return flag;
    }
    return std::nullopt;
}

std::optional<qint64> lenientInt64(const QJsonObject &object, std::initializer_list<QLatin1StringView> keys)
{
    for (const QLatin1StringView key : keys) {
        if (auto number = lenientInt64(object, key))
            return number;
    }
    return std::nullopt;
}

std::optional<QString> textOrInteger(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (const auto number = integral(value))
        return QString::number(*number);
    return std::nullopt;
}

std::optional<QString> textOrDouble(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return shortestDouble(value.toDouble(), true);
    return std::nullopt;
}

std::optional<QString> textIntegerOrDouble(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (const auto number = integral(value))
        return QString::number(*number);
    if (value.isDouble())
        return shortestDouble(value.toDouble(), false);
    return std::nullopt;
}

std::optional<QString> textOrInteger(const QJsonObject &object, std::initializer_list<QLatin1StringView> keys)
{
    for (const QLatin1StringView key : keys) {
        if (auto text = textOrInteger(object.value(key)))
            return text;
    }
    return std::nullopt;
}

std::optional<QString> textIntegerOrDouble(const QJsonObject &object,
                                           std::initializer_list<QLatin1StringView> keys)
{
    for (const QLatin1StringView key : keys) {
        if (auto text = textIntegerOrDouble(object.value(key)))
            return text;
    }
    return std::nullopt;
}

std::optional<qint64> integral(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    // The reader keeps integer literals as qint64 and everything else as double.
    // toInteger() is exact for the former and for doubles with an integral value
    // inside the 64-bit range, and answers 0 for any other double.
    const double number = value.toDouble();
    if (!std::isfinite(number) || number != std::trunc(number))
        return std::nullopt;
    const qint64 whole = value.toInteger();
    if (whole == 0 && number != 0)
        return std::nullopt;
    return whole;
}

std::optional<qint64> parseDigitText(const QString &text)
{
    const qsizetype size = text.size();
    if (size == 0)
        return std::nullopt;
    qsizetype i = 0;
    bool negative = false;
    if (text.at(0) == u'+' || text.at(0) == u'-') {
        negative = text.at(0) == u'-';
        i = 1;
    }
    if (i == size)
        return std::nullopt;
    qint64 result = 0;
    for (; i < size; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        // Negative values accumulate downwards so that the most negative value fits.
        if (__builtin_mul_overflow(result, 10, &result))
            return std::nullopt;
        if (negative ? __builtin_sub_overflow(result, digit, &result)
                     : __builtin_add_overflow(result, digit, &result))
            return std::nullopt;
    }
    return result;
}

std::optional<qint64> integerOrDigitText(const QJsonObject &object, std::initializer_list<QLatin1StringView> keys)
{
    for (const QLatin1StringView key : keys) {
        const QJsonValue value = object.value(key);
        if (const auto number = integral(value))
            return number;
        if (!value.isString())
            continue;
        if (const auto number = parseDigitText(value.toString()))
            return number;
    }
    return std::nullopt;
}

QString shortestDouble(double value, bool wholeWithFraction)
{
    if (!std::isfinite(value))
        return QString::number(value);
    if (value == 0) {
        const QString zero = std::signbit(value) ? u"-0"_s : u"0"_s;
        return wholeWithFraction ? zero + u".0"_s : zero;
    }

    // Scientific form first: it carries exactly the shortest round-trip digits and
    // the exponent, from which the plain decimal form is laid out by hand (Qt's 'g'
    // would switch to an exponent already for 1000000).
    const QString scientific = QString::number(value, 'e', QLocale::FloatingPointShortest);
    const double magnitude = std::fabs(value);
    // Beyond this range the exponent form is the shorter and clearer text.
    if (magnitude < 1e-4 || magnitude >= 0x1.0p54)
        return scientific;

    const qsizetype ePos = scientific.indexOf(u'e');
    const int exponent = QStringView(scientific).mid(ePos + 1).toInt();
    QString digits;
    digits.reserve(ePos);
    for (qsizetype i = 0; i < ePos; ++i) {
        const QChar c = scientific.at(i);
        if (c.isDigit())
            digits.append(c);
    }

    QString result;
    result.reserve(digits.size() + 24);
    if (value < 0)
        result.append(u'-');
    const qsizetype pointAt = exponent + 1; // digits before the decimal point
    if (pointAt <= 0) {
        result.append(u"0.");
        result.append(QString(-pointAt, u'0'));
        result.append(digits);
    } else if (pointAt >= digits.size()) {
        result.append(digits);
        result.append(QString(pointAt - digits.size(), u'0'));
        if (wholeWithFraction)
            result.append(u".0");
    } else {
        result.append(QStringView(digits).left(pointAt));
        result.append(u'.');
        result.append(QStringView(digits).mid(pointAt));
    }
    return result;
}

} // namespace Json

std::optional<QString> nilIfBlank(const QString &text)
{
    // QChar::isSpace covers the Unicode white-space and line-break set, U+3000 included.
    for (const QChar c : text) {
        if (!c.isSpace())
            return text;
    }
    return std::nullopt;
}
