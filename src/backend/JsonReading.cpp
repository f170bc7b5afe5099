/*
 * Turns loosely typed JSON members into optional values and lays out numbers as text. The
 * single-key readings pass the member to a shared converter, and the multi-key ones run a
 * single-key reading over their keys through `firstPresent`. Text forms of numbers meet in
 * `shortestDouble`, which rearranges the digits of the scientific form into plain decimal
 * notation. The functions share no state and report unusable input as an empty optional.
 */
#include "backend/JsonReading.h"

#include <QLocale>

#include <cmath>

using namespace Qt::StringLiterals;

namespace Json {

std::optional<QString> lenientString(const QJsonObject &object, QLatin1StringView key)
{
    return asText(object.value(key));
}

std::optional<bool> lenientBool(const QJsonObject &object, QLatin1StringView key)
{
    return asBool(object.value(key));
}

std::optional<double> lenientDouble(const QJsonObject &object, QLatin1StringView key)
{
    return asNumber(object.value(key));
}

std::optional<qint64> lenientInt64(const QJsonObject &object, QLatin1StringView key)
{
    return integral(object.value(key));
}

std::optional<QString> lenientString(const QJsonObject &object, std::initializer_list<QLatin1StringView> keys)
{
    return firstPresent(keys, [&](QLatin1StringView key) { return lenientString(object, key); });
}

std::optional<bool> lenientBool(const QJsonObject &object, std::initializer_list<QLatin1StringView> keys)
{
    return firstPresent(keys, [&](QLatin1StringView key) { return lenientBool(object, key); });
}

std::optional<qint64> lenientInt64(const QJsonObject &object, std::initializer_list<QLatin1StringView> keys)
{
    return firstPresent(keys, [&](QLatin1StringView key) { return lenientInt64(object, key); });
}

// Whole numbers lose any fraction mark, so 12 gives "12", while 12.5 gives none.
std::optional<QString> textOrInteger(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (const auto number = integral(value))
        return QString::number(*number);
    return std::nullopt;
}

// Every number takes the double route here, so a whole 39 gives "39.0", unlike in the two
// neighbouring readings.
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
    // Tried before the double form so that whole numbers are written from the exact integer; only
    // what `integral` refuses, such as 39.5, goes on to `shortestDouble`.
    if (const auto number = integral(value))
        return QString::number(*number);
    if (value.isDouble())
        return shortestDouble(value.toDouble(), false);
    return std::nullopt;
}

std::optional<QString> textOrInteger(const QJsonObject &object, std::initializer_list<QLatin1StringView> keys)
{
    return firstPresent(keys, [&](QLatin1StringView key) { return textOrInteger(object.value(key)); });
}

std::optional<QString> textIntegerOrDouble(const QJsonObject &object,
                                           std::initializer_list<QLatin1StringView> keys)
{
    return firstPresent(keys, [&](QLatin1StringView key) { return textIntegerOrDouble(object.value(key)); });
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
    // A sign with no digits behind it is not a number.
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
        // A text that does not parse moves on to the next key just as a wrong type does: "x" under
        // the first key and "7" under the second give 7.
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
    // Zero is handled apart because its sign would be lost below, where a minus is added only for
    // values less than 0. Negative zero gives "-0" or "-0.0".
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
    // Keeps the digits before the e and drops sign and point: "-1.25e+02" leaves "125" with
    // exponent 2.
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
    // It selects one of three layouts. 39.5 has digits "395" and exponent 1, so the point goes
    // after two digits.
    const qsizetype pointAt = exponent + 1; // digits before the decimal point
    if (pointAt <= 0) {
        result.append(u"0.");
        // 0.0005 has the digit "5" and exponent -4, so `pointAt` is -3 and three zeros go in
        // front.
        result.append(QString(-pointAt, u'0'));
        result.append(digits);
    } else if (pointAt >= digits.size()) {
        result.append(digits);
        // 1200 has digits "12" and `pointAt` 4, so two zeros restore its size; without them it
        // would read as 12.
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
        // One visible character settles it, and the text goes back with its outer spaces intact.
        // An empty text skips the loop and gives none.
        if (!c.isSpace())
            return text;
    }
    return std::nullopt;
}
