#include "BookListRoutes.h"
#include "backend/BookListDecoder.h"

#include <QRandomGenerator>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

using BookListRoutes::sameAnswer;

// A random JSON value of the kinds the fields meet, with the text forms that matter.
QByteArray randomValue(QRandomGenerator &random, bool allowContainers = true)
{
    static const QByteArray texts[] = {
        "\"三体\"",         "\"\"",          "\"  \"",         "\"1024\"",        "\"-30\"",
        "\"+15\"",          "\"12.5\"",      "\"1h\"",         "\"a\\\"b\\\\c\"",     "\"\\u4e2d\\u6587\"",
        "\"\\ud83d\\udcda\"", "\"line\\nnext\"", "\"39.00元\"",   "\"é\"",           "\"\\/\"",
        "\"9223372036854775807\"", "\"9223372036854775808\""};
    static const QByteArray numbers[] = {"0",    "42",   "-7",   "39",     "39.5",  "12.0",  "1e3",
                                         "-0",   "3.25", "1E-2", "9007199254740993",  "9223372036854775807",
                                         "-9223372036854775808", "9223372036854775808", "0.1"};
    switch (random.bounded(allowContainers ? 7 : 5)) {
    case 0: return texts[random.bounded(int(std::size(texts)))];
    case 1: return numbers[random.bounded(int(std::size(numbers)))];
    case 2: return random.bounded(2) ? "true" : "false";
    case 3: return "null";
    case 4: return texts[random.bounded(int(std::size(texts)))];
    case 5: return "[1, \"x\", {\"k\": [null]}]";
    default: return "{\"nested\": {\"a\": [true, false]}, \"s\": \"v\"}";
    }
}

QByteArray randomAnswer(QRandomGenerator &random)
{
    static const QByteArray keys[] = {"id",      "title",   "author",  "publisher",      "published",
                                      "pubdate", "cover",   "img",     "isRead",         "is_read",
                                      "readingSeconds", "reading_seconds", "groupId", "price", "extra"};
    QByteArray books;
    const int count = random.bounded(4);
    for (int b = 0; b < count; ++b) {
        QByteArray book = "{";
        // Mostly well-formed books, so that both routes often succeed.
        QList<QByteArray> fields;
        fields << (random.bounded(5) ? "\"id\": " + QByteArray::number(random.bounded(1000)) : "\"id\": " + randomValue(random));
        fields << (random.bounded(5) ? QByteArray("\"title\": \"书\"") : "\"title\": " + randomValue(random));
        const int extra = random.bounded(6);
        for (int f = 0; f < extra; ++f)
            fields << "\"" + keys[random.bounded(int(std::size(keys)))] + "\": " + randomValue(random);
        book += fields.join(random.bounded(2) ? ", " : ",\n  ");
        book += "}";
        books += (b ? "," : "") + book;
    }
    QByteArray answer = "{";
    if (random.bounded(3) == 0)
        answer += "\"code\": " + randomValue(random, false) + ", ";
    if (random.bounded(3) == 0)
        answer += "\"msg\": " + randomValue(random, false) + ", ";
    answer += "\"data\": [" + books + "]}";
    return answer;
}

} // namespace

class TestBookListDecoder : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void commonAnswersTakeTheFastRoute_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("empty list") << QByteArray("{\"code\":200,\"msg\":\"ok\",\"data\":[]}");
        QTest::newRow("full book") << QByteArray(
            "{\"code\":\"200\",\"data\":[{\"id\":1024,\"title\":\"三体\",\"author\":\"刘慈欣\",\"publisher\":null,"
            "\"pubdate\":\"2008-1\",\"price\":39,\"img\":\"https:\\/\\/img\\/s.jpg\",\"is_read\":true,"
            "\"reading_seconds\":\"3600\",\"groupId\":7,\"unknown\":{\"a\":[1,2,{\"b\":null}]}}]}");
        QTest::newRow("escapes and surrogates") << QByteArray(
            "{\"data\":[{\"id\":\"a\\\"b\",\"title\":\"\\u4e2d\\ud83d\\udcda\\n\",\"price\":\"39.00元\"}]}");
        QTest::newRow("aliases fall through nulls")
            << QByteArray("{\"data\":[{\"id\":\"1\",\"title\":\"t\",\"published\":null,\"pubdate\":\"2001\",\"isRead\":null,\"is_read\":false,\"readingSeconds\":\"1h\",\"reading_seconds\":90}]}");
        QTest::newRow("negative zero price") << QByteArray("{\"data\":[{\"id\":1,\"title\":\"t\",\"price\":-0,\"groupId\":-0}]}");
        QTest::newRow("huge numbers") << QByteArray("{\"data\":[{\"id\":9223372036854775807,\"title\":\"t\",\"price\":9223372036854775808}]}");
        QTest::newRow("white space") << QByteArray(" \n{ \"data\" : [ { \"id\" : \"1\" , \"title\" : \"t\" } ] }\n");
    }

    void commonAnswersTakeTheFastRoute()
    {
        QFETCH(QByteArray, json);
        const auto fast = decodeBookListAnswerFast(json);
        const auto viaDocument = BookListRoutes::general(json);
        QVERIFY(fast);
        QVERIFY(viaDocument);
        QVERIFY(sameAnswer(*fast, *viaDocument));
    }

    // Whatever the fast route is unsure of goes the general way.
    void unusualAnswersAreLeftToTheGeneralRoute_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("not JSON") << QByteArray("<html>");
        QTest::newRow("trailing garbage") << QByteArray("{\"data\":[]} x");
        QTest::newRow("missing data") << QByteArray("{\"code\":200}");
        QTest::newRow("data not a list") << QByteArray("{\"data\":null}");
        QTest::newRow("book without id") << QByteArray("{\"data\":[{\"title\":\"t\"}]}");
        QTest::newRow("numeric author") << QByteArray("{\"data\":[{\"id\":1,\"title\":\"t\",\"author\":5}]}");
        QTest::newRow("repeated key") << QByteArray("{\"data\":[{\"id\":1,\"id\":2,\"title\":\"t\"}]}");
        QTest::newRow("fractional id") << QByteArray("{\"data\":[{\"id\":12.0,\"title\":\"t\"}]}");
        QTest::newRow("bad escape") << QByteArray("{\"data\":[{\"id\":\"\\x\",\"title\":\"t\"}]}");
        QTest::newRow("lone surrogate") << QByteArray("{\"data\":[{\"id\":\"\\ud800\",\"title\":\"t\"}]}");
        QTest::newRow("invalid UTF-8") << QByteArray("{\"data\":[{\"id\":\"\xC3\x28\",\"title\":\"t\"}]}");
        QTest::newRow("invalid UTF-8 in an envelope key") << QByteArray("{\"data\":[],\"\xff\":1}");
        QTest::newRow("invalid UTF-8 in a book key")
            << QByteArray("{\"data\":[{\"id\":1,\"title\":\"t\",\"\xC3\x28\":2}]}");
        QTest::newRow("control character") << QByteArray("{\"data\":[{\"id\":\"a\tb\",\"title\":\"t\"}]}");
        QTest::newRow("leading zero") << QByteArray("{\"data\":[{\"id\":012,\"title\":\"t\"}]}");
        QTest::newRow("code true") << QByteArray("{\"code\":true,\"data\":[]}");
        QTest::newRow("truncated") << QByteArray("{\"data\":[{\"id\":1,\"title\":\"t\"}");
    }

    void unusualAnswersAreLeftToTheGeneralRoute()
    {
        QFETCH(QByteArray, json);
        QVERIFY(!decodeBookListAnswerFast(json));
    }

    // Both routes agree on thousands of generated answers of mixed shapes.
    void bothRoutesAgree()
    {
        QRandomGenerator random(20261216);
        int fastCount = 0;
        for (int i = 0; i < 5000; ++i) {
            const QByteArray json = randomAnswer(random);
            const auto fast = decodeBookListAnswerFast(json);
            if (!fast)
                continue;
            ++fastCount;
            const auto viaDocument = BookListRoutes::general(json);
            if (!viaDocument || !sameAnswer(*fast, *viaDocument))
                QFAIL(qPrintable(u"routes differ on: "_s + QString::fromUtf8(json)));
        }
        QVERIFY2(fastCount > 1000, qPrintable(QString::number(fastCount)));
    }

    void theWholeDecodeFallsBackWithTheSameError()
    {
        const QByteArray json = "{\"data\":[{\"id\":1,\"title\":\"t\",\"author\":5}]}";
        QVERIFY_THROWS_EXCEPTION(DecodingError, decodeBookListAnswer(json));
        // A key that is not UTF-8 fails as the general route fails it.
        QVERIFY_THROWS_EXCEPTION(DecodingError, decodeBookListAnswer("{\"data\":[],\"\xff\":1}"));
        const BookListAnswer answer = decodeBookListAnswer("{\"data\":[{\"id\":12.0,\"title\":\"t\"}]}");
        QCOMPARE(answer.books.first().id, u"12"_s);
    }
};

QTEST_GUILESS_MAIN(TestBookListDecoder)
#include "tst_booklistdecoder.moc"
