// Saved Douban cookies: their JSON form, liveness, address matching, the domain
// filters and the Cookie header helpers.
#include "DoubanTestSupport.h"
#include "douban/StoredDoubanCookie.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace Qt::StringLiterals;

// Checks the rules that decide how a saved cookie is written down, how long it counts and which
// requests it goes with. The tests pass in plain values and fixed times and compare the results,
// so they need neither a server nor the real clock. Table-driven tests come in pairs: QtTest runs
// the slot ending in _data to build the rows, then calls its namesake once per row, where QFETCH
// must use the same column names and types. The header test near the end joins the earlier rules,
// since liveness, address matching and list order together decide its text. The tests share no
// state, so they can run in any order.
class TestDoubanCookies : public QObject {
    Q_OBJECT

private slots:
    void jsonForm();
    void jsonDecoding_data();
    void jsonDecoding();
    void liveness();
    void matches_data();
    void matches();
    void domainFilters_data();
    void domainFilters();
    void cookieNames_data();
    void cookieNames();
    void headersKeepOrder();
    void platformCookie();
};

void TestDoubanCookies::jsonForm()
{
    // The half second is there to prove that the stored expiry keeps fractions of a second.
    StoredDoubanCookie record = makeRecord(u"dbcl2"_s, u"\"123:abc\""_s,
                                           QDateTime(QDate(2024, 5, 1), QTime(8, 0, 0, 500), Qt::UTC));
    record.isSecure = true;
    record.isHTTPOnly = true;
    const QJsonObject object = record.toJson();
    // QJsonObject returns its keys sorted, so this list is alphabetical and says nothing about the
    // order of writing.
    QCOMPARE(object.keys(), (QStringList{u"domain"_s, u"expiresAt"_s, u"isHTTPOnly"_s, u"isSecure"_s, u"name"_s,
                                         u"path"_s, u"value"_s}));
    // The expiry is stored as seconds since 2001-01-01 UTC, not since 1970. 2024-05-01 08:00 UTC
    // is 1714550400 in Unix time; less 978307200 that gives 736243200, plus the half second.
    QCOMPARE(object.value(u"expiresAt"_s).toDouble(), 736243200.5);
    QCOMPARE(object.value(u"isHTTPOnly"_s).toBool(), true);

    StoredDoubanCookie session = makeRecord(u"ck"_s, u"x"_s);
    // A record without an expiry leaves the key out instead of writing null, although decoding
    // accepts both forms.
    QVERIFY(!session.toJson().contains(u"expiresAt"_s));

    // Mixing a record with an expiry and one without shows that the round trip keeps both the
    // order and the absent expiry.
    const QByteArray data = StoredDoubanCookie::encodeList({record, session});
    QVERIFY(!data.contains('\n'));
    QCOMPARE(StoredDoubanCookie::decodeList(data), (QList<StoredDoubanCookie>{record, session}));
}

void TestDoubanCookies::jsonDecoding_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("count"); // -1: the whole array fails

    // The closing brace is missing on purpose: each row that uses this text either closes the
    // object at once or first appends an expiresAt key.
    const QByteArray full = R"({"name":"a","value":"1","domain":".douban.test","path":"/","isSecure":false,"isHTTPOnly":true)";
    QTest::newRow("no expiry") << QByteArray("[" + full + "}]") << 1;
    QTest::newRow("null expiry") << QByteArray("[" + full + R"(,"expiresAt":null}])") << 1;
    QTest::newRow("keys in any order, extra keys ignored")
        << QByteArray(R"([{"isHTTPOnly":false,"extra":1,"path":"/","isSecure":true,"domain":"d","value":"v","name":"n","expiresAt":1}])")
        << 1;
    QTest::newRow("empty array") << QByteArray("[]") << 0;
    // The first record is complete, yet the result is a failure: one bad record fails the whole
    // list and is not skipped.
    QTest::newRow("one record lacks a key")
        << QByteArray("[" + full + R"(},{"name":"b","value":"2","domain":"d","path":"/","isSecure":false}])") << -1;
    QTest::newRow("expiry as text") << QByteArray("[" + full + R"(,"expiresAt":"1"}])") << -1;
    QTest::newRow("flag as number") << QByteArray(R"([{"name":"a","value":"1","domain":"d","path":"/","isSecure":0,"isHTTPOnly":true}])")
                                    << -1;
    // Taking off the leading brace and putting it back leaves the same valid object, only without
    // the array around it.
    QTest::newRow("not an array") << QByteArray("{" + full.mid(1) + "}") << -1;
    QTest::newRow("not JSON") << QByteArray("dbcl2=1") << -1;
    QTest::newRow("empty data") << QByteArray() << -1;
}

void TestDoubanCookies::jsonDecoding()
{
    QFETCH(QByteArray, data);
    QFETCH(int, count);
    // Both outcomes are checked against count. A row marked -1 that decodes after all fails in the
    // comparison, since no size is -1, and a row that should decode but throws fails in the
    // handler, which prints the decoder's message.
    try {
        const auto records = StoredDoubanCookie::decodeList(data);
        QCOMPARE(records.size(), count);
    } catch (const DecodingError &error) {
        QVERIFY2(count == -1, qPrintable(error.message()));
    }
}

void TestDoubanCookies::liveness()
{
    const QDateTime now(QDate(2024, 5, 1), QTime(8, 0), Qt::UTC);
    QVERIFY(makeRecord(u"a"_s, u"1"_s).isLive(now));
    // The limit is exclusive: a cookie is live only while its expiry is later than now. One
    // millisecond ahead still counts, but an expiry equal to now is already dead.
    QVERIFY(makeRecord(u"a"_s, u"1"_s, now.addMSecs(1)).isLive(now));
    QVERIFY(!makeRecord(u"a"_s, u"1"_s, now).isLive(now));
    QVERIFY(!makeRecord(u"a"_s, u"1"_s, now.addSecs(-1)).isLive(now));

    // The dead login comes before the live one, so a lookup that stops at the first "dbcl2" gives
    // a different answer from one that looks for a live record.
    const QList<StoredDoubanCookie> records{makeRecord(u"dbcl2"_s, u"dead"_s, now.addSecs(-1)),
                                            makeRecord(u"dbcl2"_s, u"live"_s, now.addDays(1)),
                                            makeRecord(u"ck"_s, u"c"_s)};
    // One live "dbcl2" anywhere in the list is enough. The live records are then two, the second
    // login and the "ck" without an expiry.
    QVERIFY(DoubanCookies::hasLiveLogin(records, now));
    QCOMPARE(DoubanCookies::live(records, now).size(), 2);
    // The first "dbcl2" record's expiry, dead or not.
    QCOMPARE(DoubanCookies::loginExpiry(records), now.addSecs(-1));
    // The first "dbcl2" has no expiry, so the answer is none; the search does not go on to the
    // second one, which has a date.
    QCOMPARE(DoubanCookies::loginExpiry({makeRecord(u"dbcl2"_s, u"x"_s), records.at(1)}), std::nullopt);
}

void TestDoubanCookies::matches_data()
{
    QTest::addColumn<QString>("domain");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("expected");

    QTest::newRow("dot domain, the domain itself") << u".douban.com"_s << u"/"_s << u"https://douban.com/"_s << true;
    QTest::newRow("dot domain, host below") << u".douban.com"_s << u"/"_s << u"https://book.douban.com/x"_s << true;
    QTest::newRow("dot domain, deeper host") << u".douban.com"_s << u"/"_s << u"https://a.b.douban.com/"_s << true;
    // The leading dot demands a label boundary: "notdouban.com" ends in the same letters but is
    // not a host below douban.com.
    QTest::newRow("same letters without dot") << u".douban.com"_s << u"/"_s << u"https://notdouban.com/"_s << false;
    // Without a leading dot the host must be equal, so book.douban.com does not cover its sibling
    // m.douban.com.
    QTest::newRow("host-only domain") << u"book.douban.com"_s << u"/"_s << u"https://book.douban.com/"_s << true;
    QTest::newRow("host-only, other host") << u"book.douban.com"_s << u"/"_s << u"https://m.douban.com/"_s << false;
    QTest::newRow("case of host and domain") << u".Douban.COM"_s << u"/"_s << u"https://BOOK.douban.com/"_s << true;
    QTest::newRow("path prefix") << u".douban.com"_s << u"/people"_s << u"https://www.douban.com/people/1/"_s << true;
    // The path test is a plain text prefix without a segment boundary, so "/people" also covers
    // "/peoplex".
    QTest::newRow("path continues last segment")
        << u".douban.com"_s << u"/people"_s << u"https://www.douban.com/peoplex"_s << true;
    QTest::newRow("path outside") << u".douban.com"_s << u"/people"_s << u"https://www.douban.com/mine/"_s << false;
    // Neither side has a path here, and the empty cookie path is a prefix of the empty address
    // path.
    QTest::newRow("empty paths") << u".douban.com"_s << QString() << u"https://douban.com"_s << true;
    QTest::newRow("scheme and port play no part") << u".douban.com"_s << u"/"_s << u"ftp://douban.com:99/"_s << true;
    QTest::newRow("no host") << u".douban.com"_s << u"/"_s << u"file:///tmp/x"_s << false;
}

void TestDoubanCookies::matches()
{
    QFETCH(QString, domain);
    QFETCH(QString, path);
    QFETCH(QString, url);
    QFETCH(bool, expected);
    QCOMPARE(makeRecord(u"a"_s, u"1"_s, std::nullopt, domain, path).matches(QUrl(url)), expected);
}

// The two filters answer differently for the same domain. The sign-in filter ignores case and dots
// at either end, while the store filter compares letters exactly and does not accept a trailing
// dot, so a cookie can pass the first and still be refused by the second.
void TestDoubanCookies::domainFilters_data()
{
    QTest::addColumn<QString>("domain");
    QTest::addColumn<bool>("signIn");
    QTest::addColumn<bool>("store");

    QTest::newRow("dot domain") << u".douban.com"_s << true << true;
    QTest::newRow("bare domain") << u"douban.com"_s << true << true;
    QTest::newRow("host below") << u"accounts.douban.com"_s << true << true;
    QTest::newRow("capitals") << u".DOUBAN.COM"_s << true << false;
    QTest::newRow("dots at both ends") << u"..douban.com."_s << true << false;
    QTest::newRow("suffix without a dot") << u"notdouban.com"_s << false << true;
    QTest::newRow("other domain") << u".example.com"_s << false << false;
    QTest::newRow("Douban as a label") << u"douban.com.evil.com"_s << false << false;
}

void TestDoubanCookies::domainFilters()
{
    QFETCH(QString, domain);
    QFETCH(bool, signIn);
    QFETCH(bool, store);
    QCOMPARE(DoubanCookies::passesSignInFilter(domain, u"douban.com"_s), signIn);
    QCOMPARE(DoubanCookies::passesStoreFilter(domain, u"douban.com"_s), store);
}

void TestDoubanCookies::cookieNames_data()
{
    QTest::addColumn<std::optional<QString>>("header");
    QTest::addColumn<QStringList>("names");

    // A missing header and an empty one are separate inputs with the same result, an empty list.
    QTest::newRow("no header") << std::optional<QString>() << QStringList();
    QTest::newRow("empty header") << std::optional<QString>(QString()) << QStringList();
    // A piece without "=" counts as a name in full, and the empty piece between the two semicolons
    // is dropped.
    QTest::newRow("pieces, empty piece, no value")
        << std::optional<QString>(u"a=1; b=2;; c"_s) << QStringList{u"a"_s, u"b"_s, u"c"_s};
    // The name ends at the first "=", so the second one inside the quoted value does no harm.
    // Spaces and line breaks around a name are trimmed, and "=v" is dropped because its name is
    // empty.
    QTest::newRow("values with = and spaces")
        << std::optional<QString>(u" dbcl2=\"1:x=y\" ;\n ck = z ; =v"_s) << QStringList{u"dbcl2"_s, u"ck"_s};
}

void TestDoubanCookies::cookieNames()
{
    QFETCH(std::optional<QString>, header);
    QFETCH(QStringList, names);
    QCOMPARE(DoubanCookies::cookieNames(header), names);
}

void TestDoubanCookies::headersKeepOrder()
{
    const QDateTime now(QDate(2024, 5, 1), QTime(8, 0), Qt::UTC);
    // Each of the last three records can fall out for a different reason: "old" has expired,
    // "book" is bound to one host and "a" to the path /people. The names are unsorted, so any
    // sorting would show.
    const QList<StoredDoubanCookie> records{
        makeRecord(u"z"_s, u"1"_s),
        makeRecord(u"dbcl2"_s, u"\"9:a b\""_s),
        makeRecord(u"old"_s, u"x"_s, now.addSecs(-5)),
        makeRecord(u"book"_s, u"2"_s, std::nullopt, u"book.douban.test"_s),
        makeRecord(u"a"_s, u"3"_s, std::nullopt, u".douban.test"_s, u"/people"_s),
    };
    // Values go out exactly as stored, with their quotes and the space inside them.
    QCOMPARE(DoubanCookies::header(records.mid(0, 2)), u"z=1; dbcl2=\"9:a b\""_s);
    QCOMPARE(DoubanSessionManager::loginCookieHeader(records, QUrl(u"http://www.douban.test/people/9/"_s), now),
             u"z=1; dbcl2=\"9:a b\"; a=3"_s);
    // On the book host the host-only record joins in, and "a" drops out because /subject/1/ is
    // outside /people.
    QCOMPARE(DoubanSessionManager::loginCookieHeader(records, QUrl(u"http://book.douban.test/subject/1/"_s), now),
             u"z=1; dbcl2=\"9:a b\"; book=2"_s);
    QCOMPARE(DoubanSessionManager::loginCookieHeader(records, QUrl(u"http://example.test/"_s), now), QString());
}

void TestDoubanCookies::platformCookie()
{
    StoredDoubanCookie record = makeRecord(u"dbcl2"_s, u"\"1:x\""_s,
                                           QDateTime(QDate(2030, 1, 1), QTime(0, 0), Qt::UTC));
    record.isSecure = true;
    record.isHTTPOnly = true;
    // The conversion can yield nothing, so the result is tested before it is dereferenced.
    const auto cookie = record.httpCookie();
    QVERIFY(cookie);
    QCOMPARE(cookie->name(), QByteArray("dbcl2"));
    QCOMPARE(cookie->value(), QByteArray("\"1:x\""));
    QCOMPARE(cookie->domain(), u".douban.test"_s);
    QVERIFY(cookie->isSecure() && cookie->isHttpOnly());
    // Converting back must give an equal record, so no field may be lost or changed on the way
    // through QNetworkCookie.
    QCOMPARE(StoredDoubanCookie::fromHTTPCookie(*cookie), record);
    // An empty name or an empty domain gives no platform cookie at all.
    QVERIFY(!makeRecord(QString(), u"v"_s).httpCookie());
    QVERIFY(!makeRecord(u"a"_s, u"v"_s, std::nullopt, QString()).httpCookie());
    QCOMPARE(StoredDoubanCookie::fromHTTPCookie(makeCookie("s", "1")).expiresAt, std::nullopt);
}

// The guiless main creates no GUI application, which is enough for these value checks. The moc
// include below is needed because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestDoubanCookies)
#include "tst_doubancookies.moc"
