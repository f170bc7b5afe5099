/*
 * Checks that the one-pass decoders for book lists and shelves agree with the general routes
 * whenever they produce an answer, and that they return an empty optional for input they leave to
 * the fallback. Tables of fixed JSON pin which inputs the one-pass decoders accept and, for
 * shelves, where the error lies when decoding fails. Seeded generators then build thousands of
 * mixed answers, and only those the one-pass decoder accepts are compared. An empty result is
 * therefore no disagreement, so each random test also demands a minimum number of accepted
 * answers.
 */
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
    // Each entry is a complete JSON token with its quotes, ready to be pasted after a colon. The
    // last two straddle the signed 64-bit limit: the first still fits, the second is one too
    // large.
    static const QByteArray texts[] = {
        "\"三体\"",         "\"\"",          "\"  \"",         "\"1024\"",        "\"-30\"",
        "\"+15\"",          "\"12.5\"",      "\"1h\"",         "\"a\\\"b\\\\c\"",     "\"\\u4e2d\\u6587\"",
        "\"\\ud83d\\udcda\"", "\"line\\nnext\"", "\"39.00元\"",   "\"é\"",           "\"\\/\"",
        "\"9223372036854775807\"", "\"9223372036854775808\""};
    // Whole values appear in several spellings, such as 12.0 and 1e3. 9007199254740993 is 2^53 +
    // 1, which a double cannot hold, so a route that went through a double would change its last
    // digit.
    static const QByteArray numbers[] = {"0",    "42",   "-7",   "39",     "39.5",  "12.0",  "1e3",
                                         "-0",   "3.25", "1E-2", "9007199254740993",  "9223372036854775807",
                                         "-9223372036854775808", "9223372036854775808", "0.1"};
    // With containers the draw is 0 to 6, without them 0 to 4, so cases 5 and 6 can't occur.
    // Strings own two cases and come up twice as often as each other kind.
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

// Gives a JSON array of zero to three books. The extra fields are drawn from the same names as the
// fixed ones, so a book can carry id, title or another key twice.
QByteArray randomBooks(QRandomGenerator &random)
{
    // Several fields are listed under two spellings, such as isRead and is_read, so a book can
    // hold both with conflicting values.
    static const QByteArray keys[] = {"id",      "title",   "author",  "publisher",      "published",
                                      "pubdate", "cover",   "img",     "isRead",         "is_read",
                                      "readingSeconds", "reading_seconds", "groupId", "price", "extra"};
    QByteArray books;
    const int count = random.bounded(4);
    for (int b = 0; b < count; ++b) {
        QByteArray book = "{";
        // Mostly well-formed books, so that both routes often succeed.
        QList<QByteArray> fields;
        // The draw is non-zero four times in five, which gives a plain id from 0 to 999. With the
        // same odds for the title, 16 of 25 books start with both fields plain.
        fields << (random.bounded(5) ? "\"id\": " + QByteArray::number(random.bounded(1000)) : "\"id\": " + randomValue(random));
        fields << (random.bounded(5) ? QByteArray("\"title\": \"书\"") : "\"title\": " + randomValue(random));
        const int extra = random.bounded(6);
        for (int f = 0; f < extra; ++f)
            fields << "\"" + keys[random.bounded(int(std::size(keys)))] + "\": " + randomValue(random);
        // The separator varies so that line breaks between members are met as well as single
        // spaces.
        book += fields.join(random.bounded(2) ? ", " : ",\n  ");
        book += "}";
        books += (b ? "," : "") + book;
    }
    return "[" + books + "]";
}

// Code and msg each appear in about a third of the answers and are never containers, though they
// may be true, null or a number.
QByteArray randomEnvelope(QRandomGenerator &random, const QByteArray &data)
{
    QByteArray answer = "{";
    if (random.bounded(3) == 0)
        answer += "\"code\": " + randomValue(random, false) + ", ";
    if (random.bounded(3) == 0)
        answer += "\"msg\": " + randomValue(random, false) + ", ";
    answer += "\"data\": " + data + "}";
    return answer;
}

QByteArray randomAnswer(QRandomGenerator &random)
{
    return randomEnvelope(random, randomBooks(random));
}

// Builds an answer whose data is an object with books and groups, usually both present. Zero to
// two groups are made, and their ids come mostly from 0 to 8, so two groups can share one.
QByteArray randomShelfAnswer(QRandomGenerator &random)
{
    QByteArray groups;
    const int count = random.bounded(3);
    for (int g = 0; g < count; ++g) {
        QList<QByteArray> fields;
        fields << "\"id\": " + (random.bounded(4) ? QByteArray::number(random.bounded(9)) : randomValue(random));
        fields << "\"name\": " + (random.bounded(4) ? QByteArray("\"书组\"") : randomValue(random));
        if (random.bounded(4) == 0)
            fields << "\"count\": " + randomValue(random);
        groups += QByteArray(g ? "," : "") + "{" + fields.join(", ") + "}";
    }
    QList<QByteArray> members{"\"books\": " + randomBooks(random), "\"groups\": [" + groups + "]"};
    // Removal comes before the insertion below, so index 0 or 1 always hits books or groups and
    // never total. An answer without one of the lists must not be accepted by the one-pass
    // decoder.
    if (random.bounded(4) == 0)
        members.removeAt(random.bounded(2));
    if (random.bounded(4) == 0)
        members.insert(random.bounded(int(members.size()) + 1), "\"total\": " + randomValue(random));
    return randomEnvelope(random, "{" + members.join(", ") + "}");
}

// Turns a decoding failure into an empty result, so the random test can treat "the general route
// refused" as a mismatch. Other exceptions still escape.
std::optional<ShelfAnswer> generalShelf(const QByteArray &json)
{
    try {
        return decodeShelfAnswerGeneral(json);
    } catch (const DecodingError &) {
        return std::nullopt;
    }
}

// Compares the records and the three envelope fields message, msg and code. The envelope's data
// member is left out, so a difference there does not count.
bool sameShelf(const ShelfAnswer &a, const ShelfAnswer &b)
{
    return a.snapshot.books == b.snapshot.books && a.snapshot.groups == b.snapshot.groups
           && a.envelope.message == b.envelope.message && a.envelope.msg == b.envelope.msg
           && a.envelope.code == b.envelope.code;
}

// What a decode gave: its answer, or the error it threw.
struct ShelfOutcome {
    // shelfOutcome fills exactly one of the two members, so testing error is enough to know
    // whether answer may be dereferenced.
    std::optional<ShelfAnswer> answer;
    std::optional<DecodingError> error;
};

// Takes a callable rather than a result, because the decode has to run inside the try block. The
// error is copied out so that it can be inspected after the handler ends.
template<typename Decode>
ShelfOutcome shelfOutcome(Decode decode)
{
    try {
        return {decode(), std::nullopt};
    } catch (const DecodingError &error) {
        return {std::nullopt, error};
    }
}

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data runs first and supplies the
// rows for the slot of the same name.
class TestBookListDecoder : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void commonAnswersTakeTheFastRoute_data()
    {
        // The column name and type must match the QFETCH in the test, which looks the value up by
        // them.
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("empty list") << QByteArray("{\"code\":200,\"msg\":\"ok\",\"data\":[]}");
        // Mixes the forms one field can take: code and reading_seconds as text, id and price as
        // numbers, an explicit null, escaped slashes, and an unknown member with nested containers
        // that has to be skipped whole.
        QTest::newRow("full book") << QByteArray(
            "{\"code\":\"200\",\"data\":[{\"id\":1024,\"title\":\"三体\",\"author\":\"刘慈欣\",\"publisher\":null,"
            "\"pubdate\":\"2008-1\",\"price\":39,\"img\":\"https:\\/\\/img\\/s.jpg\",\"is_read\":true,"
            "\"reading_seconds\":\"3600\",\"groupId\":7,\"unknown\":{\"a\":[1,2,{\"b\":null}]}}]}");
        QTest::newRow("escapes and surrogates") << QByteArray(
            "{\"data\":[{\"id\":\"a\\\"b\",\"title\":\"\\u4e2d\\ud83d\\udcda\\n\",\"price\":\"39.00元\"}]}");
        // The first spelling of a pair holds null, or the text 1h, while the second holds a plain
        // value. Both routes must settle on the same one.
        QTest::newRow("aliases fall through nulls")
            << QByteArray("{\"data\":[{\"id\":\"1\",\"title\":\"t\",\"published\":null,\"pubdate\":\"2001\",\"isRead\":null,\"is_read\":false,\"readingSeconds\":\"1h\",\"reading_seconds\":90}]}");
        // An integer has no negative zero but a double does, so the routes could differ here in
        // sign or text.
        QTest::newRow("negative zero price") << QByteArray("{\"data\":[{\"id\":1,\"title\":\"t\",\"price\":-0,\"groupId\":-0}]}");
        // The id is the largest signed 64-bit integer, and the price is one above it and no longer
        // fits.
        QTest::newRow("huge numbers") << QByteArray("{\"data\":[{\"id\":9223372036854775807,\"title\":\"t\",\"price\":9223372036854775808}]}");
        QTest::newRow("white space") << QByteArray(" \n{ \"data\" : [ { \"id\" : \"1\" , \"title\" : \"t\" } ] }\n");
    }

    void commonAnswersTakeTheFastRoute()
    {
        QFETCH(QByteArray, json);
        const auto fast = decodeBookListAnswerFast(json);
        const auto viaDocument = BookListRoutes::general(json);
        // QVERIFY leaves the test on failure, so both optionals hold a value by the time they are
        // dereferenced.
        QVERIFY(fast);
        QVERIFY(viaDocument);
        QVERIFY(sameAnswer(*fast, *viaDocument));
    }

    // Whatever the fast route is unsure of goes the general way.
    void unusualAnswersAreLeftToTheGeneralRoute_data()
    {
        // A row here need not be an error. The fractional id, for instance, decodes through the
        // fallback, while the numeric author throws; theWholeDecodeFallsBackWithTheSameError shows
        // both.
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
        // The byte C3 opens a two-byte UTF-8 sequence, but 28 is a plain parenthesis and can't
        // continue it.
        QTest::newRow("invalid UTF-8") << QByteArray("{\"data\":[{\"id\":\"\xC3\x28\",\"title\":\"t\"}]}");
        QTest::newRow("invalid UTF-8 in an envelope key") << QByteArray("{\"data\":[],\"\xff\":1}");
        QTest::newRow("invalid UTF-8 in a book key")
            << QByteArray("{\"data\":[{\"id\":1,\"title\":\"t\",\"\xC3\x28\":2}]}");
        // The C++ escape puts a raw tab byte into the JSON string, where JSON allows a tab only in
        // escaped form.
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
        // The fixed seed yields the same answers on each run, so a failure can be repeated. Adding
        // or reordering draws in the generators changes all the answers that follow.
        QRandomGenerator random(20261216);
        int fastCount = 0;
        for (int i = 0; i < 5000; ++i) {
            const QByteArray json = randomAnswer(random);
            const auto fast = decodeBookListAnswerFast(json);
            if (!fast)
                continue;
            ++fastCount;
            const auto viaDocument = BookListRoutes::general(json);
            // An answer accepted by the fast route but refused by the general one is a failure
            // too, not just a differing value.
            if (!viaDocument || !sameAnswer(*fast, *viaDocument))
                QFAIL(qPrintable(u"routes differ on: "_s + QString::fromUtf8(json)));
        }
        // Without this bound the loop could pass by skipping nearly everything. The count is
        // printed on failure.
        QVERIFY2(fastCount > 1000, qPrintable(QString::number(fastCount)));
    }

    void theWholeDecodeFallsBackWithTheSameError()
    {
        const QByteArray json = "{\"data\":[{\"id\":1,\"title\":\"t\",\"author\":5}]}";
        QVERIFY_THROWS_EXCEPTION(DecodingError, decodeBookListAnswer(json));
        // A key that is not UTF-8 fails as the general route fails it.
        QVERIFY_THROWS_EXCEPTION(DecodingError, decodeBookListAnswer("{\"data\":[],\"\xff\":1}"));
        // The fast route returns nothing for 12.0, so this result comes from the fallback, which
        // reads the whole number as the text 12 without its fraction.
        const BookListAnswer answer = decodeBookListAnswer("{\"data\":[{\"id\":12.0,\"title\":\"t\"}]}");
        QCOMPARE(answer.books.first().id, u"12"_s);
    }

    // Shelf answers: the common shapes are read in one pass, everything else goes the
    // general way and fails there with the same error as before (kind, path, text).
    void shelfAnswers_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("fast");         // read in one pass
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("errorPath"); // where decoding fails (none for a parse error)
        // Stands in rows that decode, where the test never looks at the path.
        const QString none;

        // Valid.
        QTest::newRow("empty shelf") << QByteArray(R"({"code":200,"msg":"ok","data":{"books":[],"groups":[]}})")
                                     << true << false << none;
        QTest::newRow("books and groups")
            << QByteArray(R"({"code":"200","data":{"books":[{"id":1,"title":"三体","groupId":7,"is_read":true,)"
                          R"("reading_seconds":"90"},{"id":"b2","title":"\u4e2d\n","groupId":"g"}],)"
                          R"("groups":[{"id":7,"name":"科幻"},{"id":"g","name":"","extra":[1,{"a":null}]}]}})")
            << true << false << none;
        // Groups come before books here, so the one-pass decoder can't depend on the order of
        // members.
        QTest::newRow("other members and white space")
            << QByteArray(" { \"data\" : { \"total\" : 2 , \"groups\" : [ ] , \"books\" : [ ] } , \"message\" : null }\n")
            << true << false << none;
        // Decoding does not judge the code: an answer reporting 500 still yields a shelf, and
        // whoever uses it has to look at the code.
        QTest::newRow("error envelope still decodes")
            << QByteArray(R"({"code":500,"msg":"坏了","data":{"books":[],"groups":[]}})") << true << false << none;
        // Valid, but unusual: the general route decides.
        QTest::newRow("fractional group id") << QByteArray(R"({"data":{"books":[],"groups":[{"id":3.0,"name":"g"}]}})")
                                            << false << false << none;
        QTest::newRow("repeated group key")
            << QByteArray(R"({"data":{"books":[],"groups":[{"id":1,"name":"a","name":"b"}]}})") << false << false << none;

        // Malformed.
        QTest::newRow("not JSON") << QByteArray("<html>gateway</html>") << false << true << QString();
        QTest::newRow("empty body") << QByteArray() << false << true << QString();
        QTest::newRow("truncated") << QByteArray(R"({"data":{"books":[],"groups":[)") << false << true << QString();
        QTest::newRow("trailing garbage") << QByteArray(R"({"data":{"books":[],"groups":[]}} x)") << false
                                          << true << QString();
        // A missing member is reported by its own path, counted from the root of the answer.
        QTest::newRow("no data") << QByteArray(R"({"code":200})") << false << true << u"data"_s;
        QTest::newRow("no groups") << QByteArray(R"({"data":{"books":[]}})") << false << true << u"data.groups"_s;
        QTest::newRow("book without id") << QByteArray(R"({"data":{"books":[{"title":"t"}],"groups":[]}})")
                                         << false << true << u"data.books[0].id"_s;

        // Wrong types.
        QTest::newRow("data a list") << QByteArray(R"({"data":[]})") << false << true << u"data"_s;
        // A null list is an error, not an empty list.
        QTest::newRow("books null") << QByteArray(R"({"data":{"books":null,"groups":[]}})") << false << true
                                    << u"data.books"_s;
        QTest::newRow("groups an object") << QByteArray(R"({"data":{"books":[],"groups":{}}})") << false << true
                                          << u"data.groups"_s;
        QTest::newRow("group id true") << QByteArray(R"({"data":{"books":[],"groups":[{"id":true,"name":"g"}]}})")
                                       << false << true << u"data.groups[0].id"_s;
        QTest::newRow("group name a number")
            << QByteArray(R"({"data":{"books":[],"groups":[{"id":1,"name":5}]}})") << false << true
            << u"data.groups[0].name"_s;
        QTest::newRow("book author a number")
            << QByteArray(R"({"data":{"books":[{"id":1,"title":"t","author":5}],"groups":[]}})") << false << true
            << u"data.books[0].author"_s;
        QTest::newRow("code an object") << QByteArray(R"({"code":{},"data":{"books":[],"groups":[]}})") << false << true
                                        << u"code"_s;
    }

    void shelfAnswers()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, fast);
        QFETCH(bool, fails);
        QFETCH(QString, errorPath);

        const std::optional<ShelfAnswer> onePass = decodeShelfAnswerFast(json);
        // Pins the route as well as the result: a row fails if the one-pass decoder starts to
        // accept or refuse it differently.
        QCOMPARE(bool(onePass), fast);
        const ShelfOutcome general = shelfOutcome([&] { return decodeShelfAnswerGeneral(json); });
        const ShelfOutcome whole = shelfOutcome([&] { return decodeShelfAnswer(json); });
        QCOMPARE(bool(whole.error), fails);
        if (fails) {
            // The general route must fail as well before its error can be compared. The path is
            // then checked against the table too, since two routes could agree on a wrong one.
            QVERIFY(general.error);
            QCOMPARE(whole.error->kind(), general.error->kind());
            QCOMPARE(whole.error->path(), general.error->path());
            QCOMPARE(whole.error->message(), general.error->message());
            QCOMPARE(whole.error->path(), errorPath);
            return;
        }
        // Reached only when the whole decode gave no error, so its answer is set. The one-pass
        // result, if there is one, is checked separately against the same general answer.
        QVERIFY(general.answer);
        QVERIFY(sameShelf(*whole.answer, *general.answer));
        if (onePass)
            QVERIFY(sameShelf(*onePass, *general.answer));
    }

    void aShelfAnswerReadsItsRecords()
    {
        const ShelfAnswer answer = decodeShelfAnswer(
            R"({"code":200,"msg":"ok","data":{"books":[{"id":1,"title":"三体","groupId":7},{"id":2,"title":"活着"}],)"
            R"("groups":[{"id":7,"name":"科幻"}]}})");
        QCOMPARE(answer.snapshot.books.size(), 2);
        // The number 7 in the JSON becomes the text 7 both here and in the group's id, so a book
        // can be matched to its group by comparing strings. A book without groupId gets an empty
        // optional, not an empty string.
        QCOMPARE(answer.snapshot.books.at(0).groupId, std::optional<QString>(u"7"_s));
        QVERIFY(!answer.snapshot.books.at(1).groupId);
        QCOMPARE(answer.snapshot.groups, (QList<ShelfGroup>{{u"7"_s, u"科幻"_s}}));
        QCOMPARE(answer.envelope.msg, std::optional<QString>(u"ok"_s));
        // The records are reached through the snapshot; the envelope does not carry the raw data
        // alongside them.
        QVERIFY(answer.envelope.data.isUndefined() || answer.envelope.data.isNull());
    }

    void bothRoutesAgreeOnShelves()
    {
        QRandomGenerator random(20261217);
        int fastCount = 0;
        for (int i = 0; i < 5000; ++i) {
            const QByteArray json = randomShelfAnswer(random);
            const auto fast = decodeShelfAnswerFast(json);
            if (!fast)
                continue;
            ++fastCount;
            const auto viaDocument = generalShelf(json);
            if (!viaDocument || !sameShelf(*fast, *viaDocument))
                QFAIL(qPrintable(u"routes differ on: "_s + QString::fromUtf8(json)));
        }
        // About a quarter of the generated shelves lose one of their lists, and groups add more
        // chances for odd values, so the bound is lower than for plain book lists.
        QVERIFY2(fastCount > 500, qPrintable(QString::number(fastCount)));
    }
};

// Supplies a main function with a core application and no GUI. The moc output is included below
// because the Q_OBJECT class is defined in this source file rather than in a header.
QTEST_GUILESS_MAIN(TestBookListDecoder)
#include "tst_booklistdecoder.moc"
