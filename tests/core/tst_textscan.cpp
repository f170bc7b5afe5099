// Finding where a JSON object or array embedded in a page ends.
#include "core/TextScan.h"

#include <QTest>

using namespace Qt::StringLiterals;

// Each row runs the scan once from the given offset and expects either the exact text of the value
// or, for an empty column, no result.
class TestTextScan : public QObject {
    Q_OBJECT

private slots:
    void jsonValueEnd_data();
    void jsonValueEnd();
};

void TestTextScan::jsonValueEnd_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("value"); // empty: none

    QTest::newRow("object, then more text") << uR"({"a":1};x = {};)"_s << 0 << uR"({"a":1})"_s;
    // The outer array closes at index 15, so the end is 16 and the extra bracket stays out.
    QTest::newRow("nested arrays and objects") << uR"([1,[2],{"b":[]}]])"_s << 0 << uR"([1,[2],{"b":[]}])"_s;
    QTest::newRow("brackets in strings") << uR"({"t":"};]","};":["{"]};)"_s << 0
                                         << uR"({"t":"};]","};":["{"]})"_s;
    // An escaped quotation mark does not end the string, so the brace after it is still text.
    QTest::newRow("escaped quotation mark") << uR"({"t":"a\"}"}b)"_s << 0 << uR"({"t":"a\"}"})"_s;
    // The two backslashes pair up, so the next quotation mark closes the string and the first
    // brace ends the object.
    QTest::newRow("escaped backslash ends the string") << uR"({"t":"a\\"}"})"_s << 0 << uR"({"t":"a\\"})"_s;
    QTest::newRow("Han text and a surrogate pair") << u"{\"t\":\"余华 {作品};\U0001F4DA\"}};"_s << 0
                                                   << u"{\"t\":\"余华 {作品};\U0001F4DA\"}"_s;
    // The nine characters from offset 4 end at 13, counted from the beginning of the text.
    QTest::newRow("from inside the text") << uR"(v = {"a":[1]};)"_s << 4 << uR"({"a":[1]})"_s;
    QTest::newRow("not JSON, still balanced") << u"{items: [1, 2]} rest"_s << 0 << u"{items: [1, 2]}"_s;
    QTest::newRow("a bracket of the wrong kind") << uR"({"a":[1}]})"_s << 0 << QString();
    QTest::newRow("never closes") << uR"({"a":[1]})"_s.chopped(1) << 0 << QString();
    QTest::newRow("a string that never closes") << uR"({"a":"}};)"_s << 0 << QString();
    QTest::newRow("a backslash last") << uR"({"a":"\)"_s << 0 << QString();
    QTest::newRow("no bracket at the start") << uR"("{}")"_s << 0 << QString();
    QTest::newRow("start past the end") << u"{}"_s << 2 << QString();
}

void TestTextScan::jsonValueEnd()
{
    QFETCH(QString, text);
    QFETCH(int, start);
    QFETCH(QString, value);
    // The end is one past the closing bracket.
    const std::optional<qsizetype> end = TextScan::jsonValueEnd(text, start);
    if (value.isEmpty()) {
        QCOMPARE(end, std::nullopt);
        return;
    }
    // Stops the test before an empty optional is dereferenced.
    QVERIFY(end);
    QCOMPARE(text.sliced(start, *end - start), value);
}

QTEST_GUILESS_MAIN(TestTextScan)
#include "tst_textscan.moc"
