/*
 * Checks a reader that takes typed members out of a JSON object and throws a DecodingError when
 * the shape is wrong. One test reads a well-formed object through the various readings; a table
 * then pairs small JSON texts with a reading, stored as a function, and the error it must cause.
 * An error's path starts with the name given to the reader and grows by member and list index, as
 * in o.m[1].name. A missing required member, a null and a wrong type are three different kinds.
 */
#include "core/JsonReader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

using Kind = DecodingError::Kind;
using Reading = std::function<void(const Json::ObjectReader &)>;

// The smallest record the reader can build. The record and list readings call its static fromJson
// with the nested value and the path reached so far.
struct Leaf {
    QString name;
    static Leaf fromJson(const QJsonValue &value, const QString &path)
    {
        // Passing the path on is what makes a failure inside the record read o.m.name and not just
        // name.
        const Json::ObjectReader json(value, path);
        return {json.text("name"_L1)};
    }
};

// Text that does not parse gives an empty object, so a slip in a test's JSON shows up as missing
// members and not as a parse error.
QJsonObject object(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

} // namespace

// Both types need this to be stored in a test table's columns and fetched again.
Q_DECLARE_METATYPE(Reading)
Q_DECLARE_METATYPE(DecodingError::Kind)

class TestJsonReader : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsMembers()
    {
        const Json::ObjectReader json(object(R"({"t": "a", "f": true, "i": 7, "n": 2.5, "l": ["x", "y"],
                                               "d": 0, "r": {"name": "b"}, "rs": [{"name": "c"}], "z": null})"),
                                      u"data"_s);
        QCOMPARE(json.text("t"_L1), u"a"_s);
        // A null and an absent member both give an empty optional, not an error.
        QVERIFY(!json.optionalText("z"_L1));
        QVERIFY(!json.optionalText("missing"_L1));
        QCOMPARE(json.flag("f"_L1), true);
        QCOMPARE(json.integer("i"_L1), 7);
        // The fallback differs from the expected 2.5, so an empty optional fails the comparison
        // and is not dereferenced.
        QCOMPARE(json.optionalNumber("n"_L1).value_or(0), 2.5);
        QCOMPARE(json.texts("l"_L1, u"应为文本列表"_s), (QList<QString>{u"x"_s, u"y"_s}));
        QVERIFY(!json.optionalTexts("z"_L1, u"应为文本列表"_s));
        // Dates count from the start of 2001 in UTC, so 0 is that very moment.
        QCOMPARE(json.optionalReferenceDate("d"_L1).value_or(QDateTime()),
                 QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC));
        QCOMPARE(json.optionalRecord<Leaf>("r"_L1)->name, u"b"_s);
        QCOMPARE(json.list<Leaf>("rs"_L1).first().name, u"c"_s);
        QVERIFY(!json.optionalList<Leaf>("z"_L1));
    }

    // Each failure names the member's path, its kind and the words of the reading.
    void failuresNameThePath_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<Reading>("reading");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("detail");

        // The readings drop their result, as only the error matters. Each asks for the member m,
        // so with a reader named o the paths begin with o.m.
        const Reading text = [](const Json::ObjectReader &json) { json.text("m"_L1); };
        const Reading optionalText = [](const Json::ObjectReader &json) { json.optionalText("m"_L1); };
        const Reading integer = [](const Json::ObjectReader &json) { json.integer("m"_L1); };
        // The caller supplies the words for a value that is no list; the two list readings use
        // different ones, so the rows show that they are passed through.
        const Reading texts = [](const Json::ObjectReader &json) { json.texts("m"_L1, u"应为文本列表"_s); };
        const Reading optionalTexts = [](const Json::ObjectReader &json) { json.optionalTexts("m"_L1, u"应为列表"_s); };
        const Reading date = [](const Json::ObjectReader &json) { json.optionalReferenceDate("m"_L1); };
        const Reading record = [](const Json::ObjectReader &json) { json.optionalRecord<Leaf>("m"_L1); };
        const Reading list = [](const Json::ObjectReader &json) { json.list<Leaf>("m"_L1); };

        QTest::newRow("text missing") << R"({})"_ba << text << Kind::KeyNotFound << u"o.m"_s << u"应为文本"_s;
        QTest::newRow("text null") << R"({"m": null})"_ba << text << Kind::ValueNotFound << u"o.m"_s << u"应为文本"_s;
        QTest::newRow("text number") << R"({"m": 1})"_ba << text << Kind::TypeMismatch << u"o.m"_s << u"应为文本"_s;
        QTest::newRow("optional text bool")
            << R"({"m": true})"_ba << optionalText << Kind::TypeMismatch << u"o.m"_s << u"应为文本"_s;
        // A number, but not a whole one: it is refused and not rounded.
        QTest::newRow("integer fraction")
            << R"({"m": 1.5})"_ba << integer << Kind::TypeMismatch << u"o.m"_s << u"应为整数"_s;
        QTest::newRow("texts missing, the record's words")
            << R"({})"_ba << texts << Kind::KeyNotFound << u"o.m"_s << u"应为文本列表"_s;
        // The list itself is fine, so the error names element 1 and carries the words for a text,
        // not those given for the list.
        QTest::newRow("texts element null")
            << R"({"m": ["a", null]})"_ba << texts << Kind::ValueNotFound << u"o.m[1]"_s << u"应为文本"_s;
        QTest::newRow("optional texts not a list")
            << R"({"m": "a"})"_ba << optionalTexts << Kind::TypeMismatch << u"o.m"_s << u"应为列表"_s;
        QTest::newRow("date not a number")
            << R"({"m": "2020"})"_ba << date << Kind::TypeMismatch << u"o.m"_s << u"应为数字"_s;
        // The type is right, so this is no mismatch: the value is a number that no date can hold.
        QTest::newRow("date beyond any date")
            << R"({"m": 1e300})"_ba << date << Kind::DataCorrupted << u"o.m"_s << u"日期超出范围"_s;
        QTest::newRow("record member fails")
            << R"({"m": {"name": 3}})"_ba << record << Kind::TypeMismatch << u"o.m.name"_s << u"应为文本"_s;
        // Element 0 is valid and must not be blamed; the path joins the index of the second
        // element with the member it lacks.
        QTest::newRow("list element fails")
            << R"({"m": [{"name": "a"}, {}]})"_ba << list << Kind::KeyNotFound << u"o.m[1].name"_s << u"应为文本"_s;
        QTest::newRow("list missing") << R"({})"_ba << list << Kind::KeyNotFound << u"o.m"_s << u"应为列表"_s;
    }

    void failuresNameThePath()
    {
        QFETCH(QByteArray, json);
        QFETCH(Reading, reading);
        QFETCH(Kind, kind);
        QFETCH(QString, path);
        QFETCH(QString, detail);
        const Json::ObjectReader reader(object(json), u"o"_s);
        try {
            reading(reader);
            // Reached only if the reading did not throw; without it such a row would pass
            // unchecked.
            QFAIL("no failure");
        } catch (const DecodingError &error) {
            QCOMPARE(error.kind(), kind);
            QCOMPARE(error.path(), path);
            QCOMPARE(error.detail(), detail);
        }
    }

    void onlyAnObjectIsRead()
    {
        // Null counts as a missing value, while a text and an array are present but of the wrong
        // type. The constructor itself throws, before any member is asked for.
        for (const QJsonValue &value : {QJsonValue(), QJsonValue(u"x"_s), QJsonValue(QJsonArray())}) {
            try {
                Json::ObjectReader json(value, u"o"_s);
                QFAIL("no failure");
            } catch (const DecodingError &error) {
                QCOMPARE(error.kind(), value.isNull() ? Kind::ValueNotFound : Kind::TypeMismatch);
                QCOMPARE(error.path(), u"o"_s);
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestJsonReader)
#include "tst_jsonreader.moc"
