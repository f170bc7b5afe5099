/*
 * Checks how the Json reading functions turn Qt JSON values into text, integers, booleans and
 * lists, and which DecodingError they throw when a value does not fit. Most tests come in pairs: a
 * function ending in _data fills a table, and its partner fetches one row at a time, parses the
 * JSON and compares. Optional results go through describe, so that an absent result and a present
 * one fit the same text column. Strict readings are run inside decodingErrorOf, which hands back
 * the thrown error for a look at its kind and path; lenient readings are called directly because
 * they report failure as an empty result. The tests share no changing state, so their order does
 * not matter.
 */
#include "backend/JsonReading.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <limits>

using namespace Qt::StringLiterals;

namespace {

// Marks an empty optional in the expected columns. It differs from the empty text, so a row can
// tell "no value" from "a value with no characters". No test value may itself be this text.
const QString none = u"<none>"_s;

// Parses one JSON value; "<missing>" stands for an absent key.
QJsonValue parseValue(const QByteArray &json)
{
    // No JSON text parses to an undefined value, yet that is what QJsonObject gives for an absent
    // key, so it needs a marker of its own.
    if (json == "<missing>")
        return QJsonValue(QJsonValue::Undefined);
    QJsonParseError error;
    // The value is wrapped in an array because QJsonDocument takes an array or an object at the
    // top level. The text 42 is parsed as [42], and element 0 is the value wanted.
    const QJsonDocument document = QJsonDocument::fromJson("[" + json + "]", &error);
    // A typo in a row's JSON ends the whole run here, so it cannot pass for a reading that found
    // nothing.
    if (error.error != QJsonParseError::NoError)
        qFatal("bad test JSON: %s", json.constData());
    return document.array().at(0);
}

QJsonObject parseObject(const QByteArray &json)
{
    // toObject gives an empty object for anything that is not an object. A row meant to test a
    // non-object must therefore use parseValue instead.
    return parseValue(json).toObject();
}

// The overloads turn each optional type into one text, with an empty optional becoming the marker.
QString describe(const std::optional<QString> &text)
{
    return text ? *text : none;
}

QString describe(const std::optional<qint64> &number)
{
    return number ? QString::number(*number) : none;
}

QString describe(const std::optional<bool> &flag)
{
    return flag ? (*flag ? u"true"_s : u"false"_s) : none;
}

// Runs `body` and returns the DecodingError it threw, if any.
template<typename F>
std::optional<DecodingError> decodingErrorOf(F body)
{
    try {
        // The result of the body is dropped; what counts is whether it throws. An exception of
        // another type is not caught here and goes on to the test framework.
        body();
    } catch (const DecodingError &error) {
        // Returned as a copy, because the caught object ends with the handler.
        return error;
    }
    return std::nullopt;
}

// The smallest record the list functions can be tried with: they need a type with a static
// fromJson that takes a value and its path.
struct Item {
    QString name;
    static Item fromJson(const QJsonValue &value, const QString &path)
    {
        // The object check runs first, so an element that is no object fails at its own path, such
        // as data[1], while an absent name fails at data[1].name.
        return {Json::requiredString(Json::requireObject(value, path), "name"_L1, path)};
    }
};

} // namespace

// Lets the error kind be stored in a test table column. The macro specialises a Qt template, so it
// has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(DecodingError::Kind)

class TestJsonReading : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs the private slots as tests and pairs a slot with its table by the _data suffix.
    // Renaming one of a pair without the other leaves QFETCH with no column to read.
    void numberAndTextReadings_data();
    void numberAndTextReadings();
    void integerOrDigitTextOverKeys_data();
    void integerOrDigitTextOverKeys();
    void shortestDouble_data();
    void shortestDouble();
    void requiredReadingsFail_data();
    void requiredReadingsFail();
    void requireObject();
    void strictAliasStopsAtFirstPresentValue();
    void strictAliasFailsOnWrongType();
    void lenientAliasTakesFirstUsableValue_data();
    void lenientAliasTakesFirstUsableValue();
    void lenientReadingsNeverFail();
    void paths();
    void decodeListFailsAsWhole();
    void requiredListNamesMissingKey();
    void lenientListIsEmptyOnAnyFailure();
    void nilIfBlank_data();
    void nilIfBlank();
};

// Each row feeds one JSON value to four readings and gives the result expected from each, so the
// differences between them show side by side.
void TestJsonReading::numberAndTextReadings_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("textOrInteger");
    QTest::addColumn<QString>("textOrDouble");
    QTest::addColumn<QString>("textIntegerOrDouble");
    QTest::addColumn<QString>("integerOrDigitText");

    QTest::newRow("string") << "\"abc\""_ba << u"abc"_s << u"abc"_s << u"abc"_s << none;
    QTest::newRow("empty string") << "\"\""_ba << u""_s << u""_s << u""_s << none;
    // The integer reading gives 42 and the double reading 42.0. The third text reading tries the
    // integer form before the double form, so it gives 42 as well.
    QTest::newRow("positive integer") << "42"_ba << u"42"_s << u"42.0"_s << u"42"_s << u"42"_s;
    QTest::newRow("negative integer") << "-7"_ba << u"-7"_s << u"-7.0"_s << u"-7"_s << u"-7"_s;
    QTest::newRow("zero") << "0"_ba << u"0"_s << u"0.0"_s << u"0"_s << u"0"_s;
    // A fraction has no integer form and is not rounded, so the two integer readings give nothing.
    QTest::newRow("fraction") << "4.5"_ba << none << u"4.5"_s << u"4.5"_s << none;
    // The number is printed from its parsed value, so the way it was written, 39.90, is lost.
    QTest::newRow("trailing zero dropped") << "39.90"_ba << none << u"39.9"_s << u"39.9"_s << none;
    // Being whole is judged by the value and not by the spelling: 12.0 counts as the integer 12.
    QTest::newRow("whole written with point") << "12.0"_ba << u"12"_s << u"12.0"_s << u"12"_s << u"12"_s;
    // The %g format of printf would print 1e+06 here; the readings must keep plain digits.
    QTest::newRow("million stays decimal") << "1000000"_ba << u"1000000"_s << u"1000000.0"_s << u"1000000"_s
                                           << u"1000000"_s;
    QTest::newRow("big fraction stays decimal") << "1234567.25"_ba << none << u"1234567.25"_s << u"1234567.25"_s
                                                << none;
    // All 17 digits are needed: a shorter text such as 0.3 would parse to a different double.
    QTest::newRow("shortest round trip") << "0.30000000000000004"_ba << none << u"0.30000000000000004"_s
                                         << u"0.30000000000000004"_s << none;
    QTest::newRow("small decimal") << "0.0005"_ba << none << u"0.0005"_s << u"0.0005"_s << none;
    QTest::newRow("13-digit isbn") << "9787544253994"_ba << u"9787544253994"_s << u"9787544253994.0"_s
                                   << u"9787544253994"_s << u"9787544253994"_s;
    // The integer reading keeps all 19 digits. A double cannot hold them and rounds to 2 to the
    // power 63, whose shortest text has an exponent and gets no added ".0".
    QTest::newRow("int64 max") << "9223372036854775807"_ba << u"9223372036854775807"_s
                               << u"9.223372036854776e+18"_s << u"9223372036854775807"_s
                               << u"9223372036854775807"_s;
    // Whole but larger than the int64 maximum of about 9.22e18, so the integer readings refuse it
    // and the third reading falls through to the double form.
    QTest::newRow("beyond int64") << "1e19"_ba << none << u"1e+19"_s << u"1e+19"_s << none;
    QTest::newRow("bool") << "true"_ba << none << none << none << none;
    QTest::newRow("null") << "null"_ba << none << none << none << none;
    QTest::newRow("missing") << "<missing>"_ba << none << none << none << none;
    QTest::newRow("array") << "[1]"_ba << none << none << none << none;
    QTest::newRow("object") << "{}"_ba << none << none << none << none;

    // Digit texts only matter to integer-or-digit-text; the text readings keep them as sent.
    QTest::newRow("plus sign") << "\"+15\""_ba << u"+15"_s << u"+15"_s << u"+15"_s << u"15"_s;
    // Digit text is converted to a number and printed again, so a plus sign, leading zeros and the
    // sign of "-0" disappear: "0042" becomes 42.
    QTest::newRow("minus sign") << "\"-5\""_ba << u"-5"_s << u"-5"_s << u"-5"_s << u"-5"_s;
    QTest::newRow("leading zeros") << "\"0042\""_ba << u"0042"_s << u"0042"_s << u"0042"_s << u"42"_s;
    QTest::newRow("minus zero") << "\"-0\""_ba << u"-0"_s << u"-0"_s << u"-0"_s << u"0"_s;
    QTest::newRow("text int64 max") << "\"9223372036854775807\""_ba << u"9223372036854775807"_s
                                    << u"9223372036854775807"_s << u"9223372036854775807"_s
                                    << u"9223372036854775807"_s;
    // One past the maximum must give nothing; it may neither wrap round to a negative number nor
    // stop at the limit.
    QTest::newRow("text int64 max + 1") << "\"9223372036854775808\""_ba << u"9223372036854775808"_s
                                        << u"9223372036854775808"_s << u"9223372036854775808"_s << none;
    QTest::newRow("text int64 min") << "\"-9223372036854775808\""_ba << u"-9223372036854775808"_s
                                    << u"-9223372036854775808"_s << u"-9223372036854775808"_s
                                    << u"-9223372036854775808"_s;
    QTest::newRow("text int64 min - 1") << "\"-9223372036854775809\""_ba << u"-9223372036854775809"_s
                                        << u"-9223372036854775809"_s << u"-9223372036854775809"_s << none;
    // From here on the text is not purely an optional sign followed by digits. "1e3" is refused
    // too, although its value, 1000, would be whole.
    QTest::newRow("sign alone") << "\"-\""_ba << u"-"_s << u"-"_s << u"-"_s << none;
    QTest::newRow("leading blank") << "\" 5\""_ba << u" 5"_s << u" 5"_s << u" 5"_s << none;
    QTest::newRow("decimal point") << "\"12.5\""_ba << u"12.5"_s << u"12.5"_s << u"12.5"_s << none;
    QTest::newRow("exponent") << "\"1e3\""_ba << u"1e3"_s << u"1e3"_s << u"1e3"_s << none;
    QTest::newRow("unit suffix") << "\"1h\""_ba << u"1h"_s << u"1h"_s << u"1h"_s << none;
    // These are digits in Unicode but not ASCII digits, and only the latter are accepted.
    QTest::newRow("full-width digits") << "\"１２\""_ba << u"１２"_s << u"１２"_s << u"１２"_s << none;
}

void TestJsonReading::numberAndTextReadings()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, textOrInteger);
    QFETCH(QString, textOrDouble);
    QFETCH(QString, textIntegerOrDouble);
    QFETCH(QString, integerOrDigitText);

    const QJsonValue value = parseValue(json);
    QCOMPARE(describe(Json::textOrInteger(value)), textOrInteger);
    QCOMPARE(describe(Json::textOrDouble(value)), textOrDouble);
    QCOMPARE(describe(Json::textIntegerOrDouble(value)), textIntegerOrDouble);

    // This reading takes an object and a list of keys, so the value is put under a key first.
    QJsonObject object;
    // An undefined value is left out, so the "missing" row tests a key that is really absent.
    if (!value.isUndefined())
        object.insert("key"_L1, value);
    QCOMPARE(describe(Json::integerOrDigitText(object, {"key"_L1})), integerOrDigitText);
}

// The keys are tried in the order a, b, and a value that is neither an integer nor digit text
// passes the turn to the next key.
void TestJsonReading::integerOrDigitTextOverKeys_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("expected");

    QTest::newRow("first key number") << R"({"a": 3, "b": 4})"_ba << u"3"_s;
    QTest::newRow("first key digit text") << R"({"a": "3600", "b": 4})"_ba << u"3600"_s;
    // "1h" is rejected as a whole and not read as 1, so the answer is 90 from the second key.
    QTest::newRow("bad text falls to second") << R"({"a": "1h", "b": 90})"_ba << u"90"_s;
    QTest::newRow("empty text falls to second") << R"({"a": "", "b": "5"})"_ba << u"5"_s;
    QTest::newRow("null falls to second") << R"({"a": null, "b": "7"})"_ba << u"7"_s;
    QTest::newRow("fraction under both") << R"({"a": "12.5", "b": "12.5"})"_ba << none;
    QTest::newRow("fraction number falls to second") << R"({"a": 1.5, "b": 2})"_ba << u"2"_s;
    QTest::newRow("neither key") << R"({"c": 1})"_ba << none;
}

void TestJsonReading::integerOrDigitTextOverKeys()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, expected);
    QCOMPARE(describe(Json::integerOrDigitText(parseObject(json), {"a"_L1, "b"_L1})), expected);
}

void TestJsonReading::shortestDouble_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("wholeWithFraction");
    QTest::addColumn<QString>("expected");

    QTest::newRow("whole with fraction") << 39.0 << true << u"39.0"_s;
    QTest::newRow("whole without fraction") << 39.0 << false << u"39"_s;
    QTest::newRow("fraction") << 39.5 << true << u"39.5"_s;
    QTest::newRow("negative") << -2.25 << false << u"-2.25"_s;
    QTest::newRow("below one") << 0.5 << true << u"0.5"_s;
    QTest::newRow("round number") << 120000.0 << true << u"120000.0"_s;
    QTest::newRow("zero") << 0.0 << true << u"0.0"_s;
    QTest::newRow("tiny uses exponent") << 1e-7 << false << u"1e-07"_s;
}

void TestJsonReading::shortestDouble()
{
    QFETCH(double, value);
    QFETCH(bool, wholeWithFraction);
    QFETCH(QString, expected);
    const QString text = Json::shortestDouble(value, wholeWithFraction);
    QCOMPARE(text, expected);
    // The short text must still stand for the same number. QCOMPARE allows doubles a small
    // relative tolerance; the exact digits are fixed by the comparison above.
    QCOMPARE(text.toDouble(), value);
}

// The kind tells three cases apart: an absent key, a key holding null, and a value of another
// type. The "reading" column names the function to call.
void TestJsonReading::requiredReadingsFail_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("reading");
    QTest::addColumn<DecodingError::Kind>("kind");

    using Kind = DecodingError::Kind;
    QTest::newRow("string missing") << "{}"_ba << u"string"_s << Kind::KeyNotFound;
    QTest::newRow("string null") << R"({"k": null})"_ba << u"string"_s << Kind::ValueNotFound;
    QTest::newRow("string number") << R"({"k": 1})"_ba << u"string"_s << Kind::TypeMismatch;
    QTest::newRow("bool missing") << "{}"_ba << u"bool"_s << Kind::KeyNotFound;
    QTest::newRow("bool string") << R"({"k": "true"})"_ba << u"bool"_s << Kind::TypeMismatch;
    QTest::newRow("int null") << R"({"k": null})"_ba << u"int"_s << Kind::ValueNotFound;
    QTest::newRow("int fraction") << R"({"k": 2.5})"_ba << u"int"_s << Kind::TypeMismatch;
    QTest::newRow("int digit text") << R"({"k": "3"})"_ba << u"int"_s << Kind::TypeMismatch;
    // An optional reading excuses an absent key or null, but a value of the wrong type is still an
    // error.
    QTest::newRow("optional string bool") << R"({"k": false})"_ba << u"optionalString"_s << Kind::TypeMismatch;
    QTest::newRow("optional bool string") << R"({"k": "yes"})"_ba << u"optionalBool"_s << Kind::TypeMismatch;
}

void TestJsonReading::requiredReadingsFail()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, reading);
    QFETCH(DecodingError::Kind, kind);

    const QJsonObject object = parseObject(json);
    // This is the path of the enclosing object. The reading adds the key to it, giving data[2].k.
    const QString path = u"data[2]"_s;
    const auto error = decodingErrorOf([&] {
        // The last branch takes any name not listed above it, so a new reading in the table needs
        // a branch of its own.
        if (reading == u"string")
            Json::requiredString(object, "k"_L1, path);
        else if (reading == u"bool")
            Json::requiredBool(object, "k"_L1, path);
        else if (reading == u"int")
            Json::requiredInt64(object, "k"_L1, path);
        else if (reading == u"optionalString")
            Json::optionalString(object, "k"_L1, path);
        else
            Json::optionalBool(object, "k"_L1, path);
    });
    // QVERIFY leaves the function when it fails, so the empty optional is not dereferenced below.
    QVERIFY(error);
    QCOMPARE(error->kind(), kind);
    QCOMPARE(error->path(), u"data[2].k"_s);
    QVERIFY(error->message().contains(u"data[2].k"_s));
}

void TestJsonReading::requireObject()
{
    QCOMPARE(Json::requireObject(parseValue(R"({"a": 1})"), u"data"_s).value("a"_L1).toInt(), 1);

    // No key is involved here, so the error carries the given path unchanged.
    auto error = decodingErrorOf([] { Json::requireObject(parseValue("null"), u"data"_s); });
    QVERIFY(error);
    QCOMPARE(error->kind(), DecodingError::Kind::ValueNotFound);
    QCOMPARE(error->path(), u"data"_s);

    error = decodingErrorOf([] { Json::requireObject(parseValue("[]"), u"data"_s); });
    QVERIFY(error);
    QCOMPARE(error->kind(), DecodingError::Kind::TypeMismatch);
}

void TestJsonReading::strictAliasStopsAtFirstPresentValue()
{
    // Deduced as an initializer list, whose backing array lives as long as this variable; the
    // lambdas and calls below can use it freely.
    const auto keys = {"a"_L1, "b"_L1};
    QCOMPARE(describe(Json::optionalString(parseObject(R"({"a": null, "b": "x"})"), keys, {})), u"x"_s);
    // Empty text counts as a value and ends the search, whereas null above passes on to the second
    // key.
    QCOMPARE(describe(Json::optionalString(parseObject(R"({"a": "", "b": "x"})"), keys, {})), u""_s);
    // The second key is not read once the first one holds a value.
    QCOMPARE(describe(Json::optionalString(parseObject(R"({"a": "y", "b": 3})"), keys, {})), u"y"_s);
    QCOMPARE(describe(Json::optionalString(parseObject("{}"), keys, {})), none);
    QCOMPARE(describe(Json::optionalBool(parseObject(R"({"b": true})"), keys, {})), u"true"_s);
}

void TestJsonReading::strictAliasFailsOnWrongType()
{
    const auto keys = {"a"_L1, "b"_L1};
    // The number under a is an error even though b holds a usable text. A strict reading does not
    // skip past a wrong type.
    auto error = decodingErrorOf([&] { Json::optionalString(parseObject(R"({"a": 1, "b": "x"})"), keys, u"p"_s); });
    QVERIFY(error);
    QCOMPARE(error->path(), u"p.a"_s);
    // The path names the key that held the bad value, p.b, and not the first key of the list.
    error = decodingErrorOf([&] { Json::optionalString(parseObject(R"({"b": []})"), keys, u"p"_s); });
    QVERIFY(error);
    QCOMPARE(error->path(), u"p.b"_s);
    QCOMPARE(error->kind(), DecodingError::Kind::TypeMismatch);
}

// The same two keys are read in four ways. Unlike the strict readings, these skip a value of the
// wrong type and go on to the next key.
void TestJsonReading::lenientAliasTakesFirstUsableValue_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("string");
    QTest::addColumn<QString>("boolean");
    QTest::addColumn<QString>("integer");
    QTest::addColumn<QString>("textOrInteger");

    QTest::newRow("first wins") << R"({"a": "x", "b": "y"})"_ba << u"x"_s << none << none << u"x"_s;
    QTest::newRow("empty text wins") << R"({"a": "", "b": "y"})"_ba << u""_s << none << none << u""_s;
    QTest::newRow("null passes on") << R"({"a": null, "b": 123})"_ba << none << none << u"123"_s << u"123"_s;
    // The string reading passes over 5 and takes "t", while the readings that accept an integer
    // stop at the first key.
    QTest::newRow("wrong type passes on") << R"({"a": 5, "b": "t"})"_ba << u"t"_s << none << u"5"_s << u"5"_s;
    // The text "true" is not a boolean, so that reading goes on to b.
    QTest::newRow("bool second") << R"({"a": "true", "b": true})"_ba << u"true"_s << u"true"_s << none
                                 << u"true"_s;
    QTest::newRow("integer second") << R"({"a": "12", "b": 12})"_ba << u"12"_s << none << u"12"_s << u"12"_s;
    QTest::newRow("nothing usable") << R"({"a": [], "b": {}})"_ba << none << none << none << none;
}

void TestJsonReading::lenientAliasTakesFirstUsableValue()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, string);
    QFETCH(QString, boolean);
    QFETCH(QString, integer);
    QFETCH(QString, textOrInteger);

    const QJsonObject object = parseObject(json);
    const auto keys = {"a"_L1, "b"_L1};
    QCOMPARE(describe(Json::lenientString(object, keys)), string);
    QCOMPARE(describe(Json::lenientBool(object, keys)), boolean);
    QCOMPARE(describe(Json::lenientInt64(object, keys)), integer);
    QCOMPARE(describe(Json::textOrInteger(object, keys)), textOrInteger);
}

void TestJsonReading::lenientReadingsNeverFail()
{
    const QJsonObject object = parseObject(R"({"s": 1, "b": "x", "d": "1.5", "i": 1.5})");
    QCOMPARE(describe(Json::lenientString(object, "s"_L1)), none);
    QCOMPARE(describe(Json::lenientBool(object, "b"_L1)), none);
    QVERIFY(!Json::lenientDouble(object, "d"_L1));
    QVERIFY(!Json::lenientInt64(object, "i"_L1));
    // The value refused as an integer just above is a valid double: 1.5 is not cut down to 1.
    QCOMPARE(Json::lenientDouble(object, "i"_L1), std::optional<double>(1.5));
    QVERIFY(!Json::lenientString(object, "missing"_L1));
}

void TestJsonReading::paths()
{
    // With an empty parent path there is no leading dot.
    QCOMPARE(Json::keyPath({}, "id"_L1), u"id"_s);
    QCOMPARE(Json::keyPath(u"data"_s, "id"_L1), u"data.id"_s);
    QCOMPARE(Json::indexPath(u"data"_s, 3), u"data[3]"_s);
}

void TestJsonReading::decodeListFailsAsWhole()
{
    const QList<Item> items = Json::decodeList<Item>(parseValue(R"([{"name": "a"}, {"name": "b"}])"), u"data"_s);
    QCOMPARE(items.size(), 2);
    QCOMPARE(items.at(1).name, u"b"_s);

    // The path is built on the way down: data, then the index gives data[1], then the key gives
    // data[1].name. The good first element is not returned.
    auto error = decodingErrorOf(
        [] { Json::decodeList<Item>(parseValue(R"([{"name": "a"}, {"title": "b"}])"), u"data"_s); });
    QVERIFY(error);
    QCOMPARE(error->kind(), DecodingError::Kind::KeyNotFound);
    QCOMPARE(error->path(), u"data[1].name"_s);

    error = decodingErrorOf([] { Json::decodeList<Item>(parseValue(R"([{"name": "a"}, 5])"), u"data"_s); });
    QVERIFY(error);
    QCOMPARE(error->kind(), DecodingError::Kind::TypeMismatch);
    QCOMPARE(error->path(), u"data[1]"_s);

    // Null is not taken for an empty list.
    error = decodingErrorOf([] { Json::decodeList<Item>(parseValue("null"), u"data"_s); });
    QVERIFY(error);
    QCOMPARE(error->kind(), DecodingError::Kind::ValueNotFound);

    // A lone object is not treated as a list of one.
    error = decodingErrorOf([] { Json::decodeList<Item>(parseValue(R"({"name": "a"})"), u"data"_s); });
    QVERIFY(error);
    QCOMPARE(error->kind(), DecodingError::Kind::TypeMismatch);
}

void TestJsonReading::requiredListNamesMissingKey()
{
    // The key is part of the path even when it is absent, so the error says which list was
    // expected.
    const auto error = decodingErrorOf([] { Json::requiredList<Item>(parseObject("{}"), "items"_L1, u"data"_s); });
    QVERIFY(error);
    QCOMPARE(error->kind(), DecodingError::Kind::KeyNotFound);
    QCOMPARE(error->path(), u"data.items"_s);
}

void TestJsonReading::lenientListIsEmptyOnAnyFailure()
{
    QCOMPARE(Json::lenientList<Item>(parseValue(R"([{"name": "a"}])")).size(), 1);
    // The bad element is not merely skipped: the valid first item is dropped along with it.
    QVERIFY(Json::lenientList<Item>(parseValue(R"([{"name": "a"}, 3])")).isEmpty());
    QVERIFY(Json::lenientList<Item>(parseValue(R"({"name": "a"})")).isEmpty());
    QVERIFY(Json::lenientList<Item>(parseValue("null")).isEmpty());
    QVERIFY(Json::lenientList<Item>(parseValue("<missing>")).isEmpty());
}

void TestJsonReading::nilIfBlank_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty") << u""_s << none;
    QTest::newRow("blanks, tabs and line breaks") << u" \t\r\n \n"_s << none;
    // Blankness follows Unicode white space and not just ASCII, so this and the next row give no
    // value.
    QTest::newRow("ideographic space") << u"\u3000"_s << none;
    QTest::newRow("no-break space and line separator") << u"\u00a0\u2028"_s << none;
    // The text is tested for blankness but handed back with its surrounding blanks.
    QTest::newRow("letter kept untrimmed") << u" a "_s << u" a "_s;
    QTest::newRow("zero-width space is not white space") << u"\u200b"_s << u"\u200b"_s;
}

void TestJsonReading::nilIfBlank()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    // The leading :: is needed because the test slot of the same name hides the free function
    // inside this class.
    QCOMPARE(describe(::nilIfBlank(text)), expected);
}

// Expands to a main() that creates no application object, so tests here cannot rely on an event
// loop. The class is declared in a source file, which is why the moc output is included below it.
QTEST_APPLESS_MAIN(TestJsonReading)
#include "tst_jsonreading.moc"
