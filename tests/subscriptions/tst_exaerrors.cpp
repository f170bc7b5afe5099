// Exa errors: the texts of every case, the status check with the message of an error
// body, and the masking that keeps keys and identifiers out of every text.
#include "subscriptions/ExaError.h"
#include "subscriptions/SubscriptionFeedClient.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Runs the status check with 200 as the one accepted status and turns a thrown ExaError into a
// value, so that a test can compare its fields. An empty optional means the check returned
// normally. An exception of another type is not caught here and leaves the helper.
std::optional<ExaError> statusFailure(int status, const QByteArray &body, const std::optional<QString> &key = {})
{
    try {
        SubscriptionFeedClient::checkStatus(status, {200}, body, key);
    } catch (const ExaError &error) {
        return error;
    }
    return std::nullopt;
}

} // namespace

// Test columns travel through Qt's meta type system. The macro specialises a Qt template, so it
// has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(std::optional<QString>)

class TestExaErrors : public QObject {
    Q_OBJECT

private slots:
    void descriptions()
    {
        QCOMPARE(ExaError::http(404, u"接口不存在"_s).message(), u"Exa 请求失败（HTTP 404）：接口不存在"_s);
        QCOMPARE(ExaError::transport(-1001, u"请求超时"_s).message(), u"Exa 网络请求失败（-1001）：请求超时"_s);
        // A reason holding a place marker stays as it is.
        QCOMPARE(ExaError::http(500, u"%1 %2"_s).message(), u"Exa 请求失败（HTTP 500）：%1 %2"_s);
        QCOMPARE(ExaError::missingKey().message(), u"Exa API Key 未配置。"_s);
        QCOMPARE(ExaError::unauthorized().message(), u"Exa API Key 无效或没有搜索权限。"_s);
        QCOMPARE(ExaError::rateLimited().message(), u"Exa 请求过于频繁，请稍后重试。"_s);
        QCOMPARE(ExaError::quota().message(), u"Exa 可用额度不足或已达到用量上限。"_s);
        QCOMPARE(ExaError::invalidResponse().message(), u"Exa 结构化结果或来源信息不完整，未覆盖已有内容。"_s);
        QCOMPARE(ExaError::unavailable().message(), u"Exa 服务暂时不可用，请稍后重试。"_s);
        // Status and reason stay readable on their own, so a caller need not take them out of the
        // message text.
        const ExaError http = ExaError::http(429, u"r"_s);
        QCOMPARE(http.errorCase(), ExaError::Case::Http);
        QCOMPARE(http.status(), 429);
        QCOMPARE(http.reason(), u"r"_s);
    }

    // Each row gives a status, a body and the expected reason. A text found in the body wins; when
    // the body yields none, the reason is a fixed sentence chosen by the status.
    void checkStatus_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("reason");

        // The texts of an array are joined with a full-width semicolon. The empty entry is dropped
        // before joining, so no doubled separator appears.
        QTest::newRow("detail array, empty text skipped") << 429 << QByteArray(R"({"detail":["A","","B"]})")
                                                          << u"A；B"_s;
        QTest::newRow("nested message") << 401 << QByteArray(R"({"error":{"message":"M"}})") << u"M"_s;
        QTest::newRow("401 with a body that is no JSON") << 401 << QByteArray("<html>denied</html>")
                                                         << u"Key 无效或没有搜索权限"_s;
        // The number under msg is not taken as a text and does not stop the search, so M is found.
        QTest::newRow("message before msg, a number yields nothing")
            << 400 << QByteArray(R"({"msg":5,"message":"M"})") << u"M"_s;
        QTest::newRow("only a numeric msg") << 400 << QByteArray(R"({"msg":5})") << u"请求参数或输出结构不被接受"_s;
        QTest::newRow("detail an empty object") << 500 << QByteArray(R"({"detail":{}})") << u"Exa 服务端错误，请稍后重试"_s;
        QTest::newRow("empty object") << 404 << QByteArray("{}") << u"接口不存在"_s;
        // A null detail counts as no message, and the search goes on to error.
        QTest::newRow("null detail, then error") << 403 << QByteArray(R"({"detail":null,"error":"E"})") << u"E"_s;
        // Each object in the array gives its own text from message or msg. The third has neither
        // and adds nothing, not even a separator.
        QTest::newRow("messages inside an array of objects")
            << 422 << QByteArray(R"({"error":[{"message":"x"},{"msg":"y"},{"code":1}]})") << u"x；y"_s;
        QTest::newRow("a bare text") << 502 << QByteArray(R"("down for maintenance")") << u"down for maintenance"_s;
        // Blanks are not the same as empty: space, line break and space fold into one space, and
        // that space is kept instead of the fixed sentence for 503.
        QTest::newRow("blanks are a message") << 503 << QByteArray(R"({"detail":" \n "})") << u" "_s;
        QTest::newRow("402") << 402 << QByteArray() << u"余额不足或达到用量上限"_s;
        QTest::newRow("432") << 432 << QByteArray() << u"余额不足或达到用量上限"_s;
        QTest::newRow("433") << 433 << QByteArray() << u"余额不足或达到用量上限"_s;
        QTest::newRow("403") << 403 << QByteArray("[]") << u"Key 无效或没有搜索权限"_s;
        // 599 still gets the server sentence and 600 in the next row no longer does, which fixes
        // the upper end of the range.
        QTest::newRow("599") << 599 << QByteArray("null") << u"Exa 服务端错误，请稍后重试"_s;
        QTest::newRow("600") << 600 << QByteArray() << u"服务返回了非预期状态"_s;
        QTest::newRow("a refused redirect") << 301 << QByteArray() << u"服务返回了非预期状态"_s;
        // The accepted statuses are compared one by one, not as the whole 2xx range.
        QTest::newRow("201 is not 200") << 201 << QByteArray() << u"服务返回了非预期状态"_s;
        QTest::newRow("418") << 418 << QByteArray("1, 2") << u"服务返回了非预期状态"_s;
        // The reason is masked before it is stored in the error, also when no key is passed.
        QTest::newRow("message quoting a UUID")
            << 400 << QByteArray(R"({"message":"request 0F8FAD5B-D9CB-469F-A165-70867728950E failed"})")
            << u"request [已隐藏] failed"_s;
    }

    // The check reports Case::Http for every row, also for 401 and 429, although ExaError has
    // cases of its own for a refused key and for too many requests.
    void checkStatus()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, reason);
        const std::optional<ExaError> error = statusFailure(status, body);
        QVERIFY(error);
        QCOMPARE(error->errorCase(), ExaError::Case::Http);
        QCOMPARE(error->status(), status);
        QCOMPARE(error->reason(), reason);
        // The status is put into the prefix before the reason is appended, so a place marker in a
        // reason could not be replaced by it.
        QCOMPARE(error->message(), u"Exa 请求失败（HTTP %1）："_s.arg(status) + reason);
    }

    // With an accepted status the body does not matter: a text that is no JSON passes.
    void allowedStatusPasses()
    {
        QVERIFY(!statusFailure(200, "not even JSON"));
        SubscriptionFeedClient::checkStatus(204, {200, 204}, {}, std::nullopt);
    }

    void masking_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<QString>>("key");
        QTest::addColumn<QString>("masked");

        const std::optional<QString> none;
        QTest::newRow("key quoted") << u"invalid key sk-live-123 given"_s << std::optional(u"sk-live-123"_s)
                                    << u"invalid key [已隐藏] given"_s;
        // The key is matched exactly, so the same letters in another case stay visible.
        QTest::newRow("key case counts") << u"SK-LIVE-123"_s << std::optional(u"sk-live-123"_s) << u"SK-LIVE-123"_s;
        // A pasted key is sent trimmed: the server echoes that form.
        QTest::newRow("trimmed key echoed") << u"bad key: sk-live-123."_s << std::optional(u" sk-live-123\n"_s)
                                            << u"bad key: [已隐藏]."_s;
        // The raw form, blanks included, must be replaced before the trimmed one. Otherwise the
        // blanks around the key would stay between the quotes.
        QTest::newRow("raw key echoed") << u"bad key ' sk-live-123\n'"_s << std::optional(u" sk-live-123\n"_s)
                                        << u"bad key '[已隐藏]'"_s;
        // Replacing an empty text in a QString inserts the mark around every character, so an
        // empty key has to be skipped.
        QTest::newRow("empty key masks nothing") << u"a b"_s << std::optional(QString()) << u"a b"_s;
        QTest::newRow("UUIDs of either case")
            << u"id 3f2504e0-4f89-11d3-9a0c-0305e82c3301 and 3F2504E0-4F89-11D3-9A0C-0305E82C3301"_s << none
            << u"id [已隐藏] and [已隐藏]"_s;
        // The last group has 11 digits where a UUID has 12, so the text stays as it is.
        QTest::newRow("not quite a UUID") << u"3f2504e0-4f89-11d3-9a0c-0305e82c330"_s << none
                                          << u"3f2504e0-4f89-11d3-9a0c-0305e82c330"_s;
        QTest::newRow("lines become one") << u"first\n\n  second\u3000third\t"_s << none << u"first second third "_s;
        QTest::newRow("ends not trimmed") << u"\n x \r\n"_s << none << u" x "_s;
        QTest::newRow("700 characters cut to 600") << QString(700, u'x') << none << QString(600, u'x');
        // The limit counts characters, not bytes: each of these takes three bytes in UTF-8.
        QTest::newRow("700 Chinese characters cut to 600") << QString(700, u'错') << none << QString(600, u'错');
        // 599 letters and an accented one: the 600th character is kept whole.
        QTest::newRow("the last character kept whole")
            << QString(599, u'a') + u"e\u0301zz"_s << none << QString(599, u'a') + u"e\u0301"_s;
        // Folding gives 300 + 1 + 400 = 701 characters, and the cut keeps 299 of the b's. Cutting
        // first would leave only the a's and one blank.
        QTest::newRow("folding first, then cutting")
            << QString(300, u'a') + QString(300, u'\n') + QString(400, u'b') << none
            << QString(300, u'a') + u' ' + QString(299, u'b');
        // The mark has five characters, so 598 + 5 = 603 are cut to 600 and "[已" remains. Cutting
        // first would leave "sk", a piece of the key that no longer matches it.
        QTest::newRow("a key is masked before cutting")
            << QString(598, u'a') + u"sk-1234567890"_s << std::optional(u"sk-1234567890"_s)
            << QString(598, u'a') + u"[已"_s;
    }

    void masking()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<QString>, key);
        QFETCH(QString, masked);
        QCOMPARE(SubscriptionFeedClient::redacted(text, key), masked);
    }

    void statusCheckMasksTheKey()
    {
        const QString key = u" exa-secret-key-1\n"_s;
        const auto error = statusFailure(401, R"({"error":{"message":"key exa-secret-key-1 is revoked"}})", key);
        QVERIFY(error);
        QCOMPARE(error->message(), u"Exa 请求失败（HTTP 401）：key [已隐藏] is revoked"_s);
        // Looks for a part of the key only, so a key masked by half would fail as well.
        QVERIFY(!error->message().contains(u"exa-secret"_s));
    }
};

QTEST_GUILESS_MAIN(TestExaErrors)
#include "tst_exaerrors.moc"
