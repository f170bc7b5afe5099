/*
 * Tests the sign-in client against a fake HTTP server on the local machine, so requests, cookies
 * and redirects pass through real sockets. A new server with a login page and a new client aimed
 * at it are made for every test row; a test then adds routes, awaits a call and checks both the
 * result and the requests the server recorded. The client's first action is preceded by a visit to
 * the login page, which supplies the "bid" and "ck" cookies, so counts and indexes of recorded
 * requests include that visit. A few tests build a client with the installed hosts instead and
 * check only its address and cookie rules.
 */
#include "AccountsFixture.h"
#include "FakeHttpServer.h"
#include "TestSupport.h"
#include "core/AppError.h"
#include "core/DoubanSites.h"
#include "signin/DoubanLoginClient.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkCookie>
#include <QNetworkProxy>
#include <QTest>

using namespace TestSupport;
using namespace AccountsFixture;
using namespace Qt::StringLiterals;

// FakeResponse is the column type of the status table below, so QTest has to be able to hold it as
// a meta-type value.
Q_DECLARE_METATYPE(FakeResponse)

namespace {

// JSON written with single quotes, which keeps the tables readable.
QByteArray json(const char *text)
{
    // Replaces every single quote, so a text passed here cannot contain an apostrophe of its own:
    // {'a':'b'} becomes {"a":"b"}.
    return QByteArray(text).replace('\'', '"');
}

// The outcome of one request, as a comparable text: "success", "message:<text>",
// "captcha:<appID>:<script>" or "requiresQR".
QString outcomeOf(QCoro::Task<DoubanLoginResponse> task)
{
    // Turns a result or an exception into one string, so a table needs just one "expected" column
    // for answers and failures alike. The prefix keeps the cases apart: a success with status "x"
    // can never compare equal to a failure whose message is "x".
    try {
        const DoubanLoginResponse response = await(std::move(task));
        return u"success:"_s + response.status;
    } catch (const DoubanLoginError &error) {
        // The challenge is read only for the captcha kind; the other two kinds are told apart
        // without touching it.
        switch (error.kind()) {
        case DoubanLoginError::Kind::Message:
            return u"message:"_s + error.message();
        case DoubanLoginError::Kind::Captcha:
            return u"captcha:%1:%2"_s.arg(error.challenge()->appID, error.challenge()->scriptURL.toString());
        case DoubanLoginError::Kind::RequiresQR:
            return u"requiresQR"_s;
        }
    } catch (const AppError &error) {
        // A different prefix from the login errors, so a row that expects "message:..." fails when
        // an AppError of another type comes through with the same text.
        return u"error:"_s + error.message();
    }
    // Reached only if the error kind matches none of the cases. The empty text equals no expected
    // outcome, so such a kind fails the test.
    return {};
}

// The path defaults to "/", which gives two cookies of the same name and domain the same identity
// in the cookie jar. The replacement check in cookiesAreTheDoubanOnes relies on this.
QNetworkCookie cookie(const QByteArray &name, const QByteArray &value, const QString &domain,
                      const QString &path = u"/"_s)
{
    QNetworkCookie result(name, value);
    result.setDomain(domain);
    result.setPath(path);
    return result;
}

} // namespace

class TestDoubanLoginClient : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QTest calls this before each test function and again for each data row, so no cookies,
    // captcha fields or recorded requests carry over from one row to the next.
    void init()
    {
        m_server = std::make_unique<FakeHttpServer>();
        // The server has to listen before hostsFor() runs, since the addresses the client gets
        // include the port.
        QVERIFY(m_server->listen());
        serveLoginPage(*m_server);
        m_client = std::make_unique<DoubanLoginClient>(hostsFor(*m_server));
    }

    // Runs after a failed test too, so it may not assume how far the test got.
    void cleanup()
    {
        // The client goes first, while the server still exists, so that requests still open are
        // ended from the client's side. Dropping the server first would turn them into connection
        // failures instead.
        m_client.reset();
        QTest::qWait(10); // lets stopped requests resume and finished replies go
        m_server.reset();
        // The proxy setting is shared by the whole application. Without this reset, the tests
        // after pictureOnTheImageDomain would be sent to the port of a server that is gone.
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    }

    // The encoded form has one exact spelling: fields sorted by key, a blank as %20 and never "+",
    // and upper-case hex digits. The tests compare whole bodies with it, so any change of order or
    // escaping shows in several of them.
    void formEncoded_data()
    {
        QTest::addColumn<QStringList>("pairs"); // key, value, key, value, ...
        QTest::addColumn<QString>("expected");
        // The input has "number" first and the output has "area_code" first, which shows the
        // sorting. The "+" of "+86" becomes %2B, because a form reader would take a bare plus for
        // a blank.
        QTest::newRow("sorted, blank and plus escaped")
            << QStringList{u"number"_s, u"12 34"_s, u"area_code"_s, u"+86"_s} << u"area_code=%2B86&number=12%2034"_s;
        // The character is U+4E2D, whose UTF-8 bytes are E4 B8 AD; each byte is escaped on its
        // own.
        QTest::newRow("UTF-8 bytes upper-case hex") << QStringList{u"v"_s, u"中"_s} << u"v=%E4%B8%AD"_s;
        QTest::newRow("unreserved unchanged") << QStringList{u"v"_s, u"a-b.c_d~e"_s} << u"v=a-b.c_d~e"_s;
        QTest::newRow("empty value") << QStringList{u"code"_s, QString()} << u"code="_s;
        QTest::newRow("no fields") << QStringList{} << QString();
        QTest::newRow("reserved characters") << QStringList{u"k"_s, u"a&b=c*d/e?"_s} << u"k=a%26b%3Dc%2Ad%2Fe%3F"_s;
        QTest::newRow("keys are encoded too") << QStringList{u"a b"_s, u"x"_s} << u"a%20b=x"_s;
        // Sorting goes by code value, not by alphabet: "B" is 0x42, "a" is 0x61 and "b" is 0x62,
        // so the order is B, a, b. A case-insensitive or locale-aware sort would put "a" first.
        QTest::newRow("byte order of keys")
            << QStringList{u"b"_s, u"1"_s, u"a"_s, u"2"_s, u"B"_s, u"3"_s} << u"B=3&a=2&b=1"_s;
        // 0xD800 is half of a surrogate pair and has no UTF-8 form. The key stays, with nothing
        // after the equals sign, where a replacement character would have given %EF%BF%BD.
        QTest::newRow("lone surrogate counts as empty") << QStringList{u"k"_s, QString(QChar(0xD800))} << u"k="_s;
        // In the QString this is a surrogate pair, two units for one character. It must be encoded
        // as the four bytes of U+1F600; escaping each half separately would give a different
        // result.
        QTest::newRow("emoji") << QStringList{u"k"_s, u"😀"_s} << u"k=%F0%9F%98%80"_s;
    }

    void formEncoded()
    {
        QFETCH(QStringList, pairs);
        QFETCH(QString, expected);
        DoubanLoginFields fields;
        // Steps over two entries at a time; the bound i + 1 < size keeps the value's index inside
        // the list. An empty list gives no fields, as the "no fields" row needs.
        for (qsizetype i = 0; i + 1 < pairs.size(); i += 2)
            fields.insert(pairs.at(i), pairs.at(i + 1));
        QCOMPARE(DoubanLoginClient::formEncoded(fields), expected);
    }

    // The match ignores case and outer dots, and a longer name must have a dot right before
    // "douban.com". That is why "notdouban.com" fails although it ends with the same letters, and
    // "douban.com.example.org" fails because the name is not at its end.
    void isDoubanDomain_data()
    {
        QTest::addColumn<QString>("domain");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("upper case with dots at both ends") << u".ACCOUNTS.DOUBAN.COM."_s << true;
        QTest::newRow("bare cookie domain") << u"douban.com"_s << true;
        QTest::newRow("leading dot") << u".douban.com"_s << true;
        QTest::newRow("letters without a dot") << u"notdouban.com"_s << false;
        QTest::newRow("suffix elsewhere") << u"douban.com.example.org"_s << false;
        QTest::newRow("empty") << QString() << false;
    }

    void isDoubanDomain()
    {
        QFETCH(QString, domain);
        QFETCH(bool, accepted);
        QCOMPARE(DoubanLoginClient::isDoubanDomain(domain), accepted);
    }

    // Every answer of a login action, through the real transport.
    void answers_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        // One text stands for every answer that cannot be decoded: broken JSON, a JSON array, a
        // missing "status" or a field of the wrong type.
        const QString unreadable = u"message:豆瓣暂时无法响应，请稍后重试"_s;
        const QString noCaptcha = u"message:无法加载豆瓣安全验证，请稍后重试"_s;

        // The unknown key "extra" is ignored, so new fields in an answer do not break the
        // decoding.
        QTest::newRow("success") << json("{'status':'success','extra':[1]}") << u"success:success"_s;
        // An explicit null in an optional field counts as the field being absent, not as a value
        // of the wrong type.
        QTest::newRow("null optionals") << json("{'status':'success','message':null,'payload':null}")
                                        << u"success:success"_s;
        // The message is looked at before the status: an answer marked as success still sends the
        // user to the QR method when it carries this text.
        QTest::newRow("success with uncommon_loc_login")
            << json("{'status':'success','message':'uncommon_loc_login'}") << u"requiresQR"_s;
        // Two conversions in one row: the number 2009 becomes the text "2009", and an address that
        // starts with "//" gets the https scheme.
        QTest::newRow("captcha wins over success, numeric app id, // address")
            << json("{'status':'success','message':'captcha_required','payload':{'tc_app_id':2009,'touch_cap_url':'//turing.captcha.qcloud.com/TCaptcha.js'}}")
            << u"captcha:2009:https://turing.captcha.qcloud.com/TCaptcha.js"_s;
        // The host comes back in lower case, and "ssl.captcha.qq.com" is accepted as a sub-domain.
        // The look-alike row further down lacks the dot before "captcha.qq.com" and is refused.
        QTest::newRow("captcha below a script domain")
            << json("{'status':'failed','message':'captcha_required','payload':{'tc_app_id':'abc','touch_cap_url':'https://SSL.captcha.qq.com/TCaptcha.js'}}")
            << u"captcha:abc:https://ssl.captcha.qq.com/TCaptcha.js"_s;
        QTest::newRow("captcha without payload")
            << json("{'status':'failed','message':'captcha_required'}") << noCaptcha;
        QTest::newRow("captcha without app id")
            << json("{'status':'failed','message':'captcha_required','payload':{'touch_cap_url':'https://captcha.gtimg.com/x.js'}}")
            << noCaptcha;
        // The path contains an accepted domain name but the host does not, so the check must use
        // the parsed host and not search the whole address.
        QTest::newRow("captcha script on another host")
            << json("{'status':'failed','message':'captcha_required','payload':{'tc_app_id':'1','touch_cap_url':'https://evil.example/captcha.qq.com.js'}}")
            << noCaptcha;
        QTest::newRow("captcha script on a look-alike host")
            << json("{'status':'failed','message':'captcha_required','payload':{'tc_app_id':'1','touch_cap_url':'https://evilcaptcha.qq.com/x.js'}}")
            << noCaptcha;
        QTest::newRow("captcha script over http")
            << json("{'status':'failed','message':'captcha_required','payload':{'tc_app_id':'1','touch_cap_url':'http://turing.captcha.qcloud.com/x.js'}}")
            << noCaptcha;
        // A description that is present but empty still wins over the localized message, so the
        // outcome is the bare prefix. Only a missing description lets the next text through.
        QTest::newRow("empty description is used")
            << json("{'status':'failed','description':'','localized_message':'L'}") << u"message:"_s;
        QTest::newRow("description first")
            << json("{'status':'failed','description':'D','localized_message':'L'}") << u"message:D"_s;
        QTest::newRow("localized message second")
            << json("{'status':'failed','localized_message':'L'}") << u"message:L"_s;
        QTest::newRow("fixed text last") << json("{'status':'failed'}")
                                         << u"message:登录未成功，请检查输入后重试"_s;
        QTest::newRow("no status") << json("{'message':'x'}") << unreadable;
        QTest::newRow("status not text") << json("{'status':1}") << unreadable;
        QTest::newRow("message not text") << json("{'status':'success','message':3}") << unreadable;
        QTest::newRow("payload not an object") << json("{'status':'success','payload':'x'}") << unreadable;
        // The payload's types are checked even when the status is "success" and no captcha is
        // asked for, so a malformed payload rejects the whole answer.
        QTest::newRow("fractional app id")
            << json("{'status':'success','payload':{'tc_app_id':1.5}}") << unreadable;
        QTest::newRow("boolean app id")
            << json("{'status':'success','payload':{'tc_app_id':true}}") << unreadable;
        QTest::newRow("payload code not text")
            << json("{'status':'success','payload':{'code':12}}") << unreadable;
        QTest::newRow("not JSON") << QByteArray("<html>") << unreadable;
        QTest::newRow("JSON array") << QByteArray("[]") << unreadable;
    }

    void answers()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        // Only the action is routed here; the login page the client visits first is already served
        // from init().
        m_server->route("POST", actionPath(u"basic"_s), FakeResponse::json(body));
        QCOMPARE(outcomeOf(m_client->request(u"basic"_s, u"POST"_s, {})), expected);
    }

    void eachCaptchaDemandIsANewChallenge()
    {
        m_server->route("POST", actionPath(u"basic"_s), captchaRequired());
        // Starts as the null id, so the first pass compares with null and the second with the id
        // of the first challenge.
        QUuid first;
        for (int i = 0; i < 2; ++i) {
            try {
                await(m_client->request(u"basic"_s, u"POST"_s, {}));
                // Fails the test if the request returns normally. Without it, a missing exception
                // would skip every check in the handler and the test would pass.
                QFAIL("no captcha");
            } catch (const DoubanLoginError &error) {
                QVERIFY(error.challenge());
                QVERIFY(!error.challenge()->id.isNull());
                QVERIFY(error.challenge()->id != first);
                first = error.challenge()->id;
                QCOMPARE(error.message(), u"请完成安全验证后继续"_s);
            }
        }
    }

    // The HTTP status decides before the body is read: a body that says "success" does not rescue
    // a 500, and a redirect counts as a failure like any other status outside the 2xx range.
    void statusOutsideSuccessFailsWhateverTheBody_data()
    {
        QTest::addColumn<FakeResponse>("response");
        QTest::newRow("500 with a success body") << FakeResponse::json(json("{'status':'success'}"), 500);
        QTest::newRow("403") << FakeResponse::empty(403);
        QTest::newRow("redirect is not followed") << FakeResponse::redirect("/elsewhere");
    }

    void statusOutsideSuccessFailsWhateverTheBody()
    {
        QFETCH(FakeResponse, response);
        m_server->route("POST", actionPath(u"basic"_s), response);
        // The redirect target would answer with success, so a client that followed it would
        // produce a different outcome and not just a different count.
        m_server->route("*", u"/elsewhere"_s, success());
        QCOMPARE(outcomeOf(m_client->request(u"basic"_s, u"POST"_s, {})), u"message:连接豆瓣失败，请稍后重试"_s);
        // Both methods are counted because a followed redirect can turn a POST into a GET.
        QCOMPARE(m_server->requestCount("GET", u"/elsewhere"_s) + m_server->requestCount("POST", u"/elsewhere"_s), 0);
    }

    void theTwoGetsFollowRedirectsWithinTheirHost_data()
    {
        QTest::addColumn<bool>("sameHost");
        QTest::addColumn<bool>("picture"); // the QR picture, else the first visit
        QTest::newRow("first visit, same host") << true << false;
        QTest::newRow("first visit, other host") << false << false;
        QTest::newRow("picture, same host") << true << true;
        QTest::newRow("picture, other host") << false << true;
    }

    void theTwoGetsFollowRedirectsWithinTheirHost()
    {
        QFETCH(bool, sameHost);
        QFETCH(bool, picture);
        // The same fake under another name is another host.
        const QByteArray elsewhere = sameHost ? QByteArray() : "http://localhost:" + QByteArray::number(m_server->port());
        FakeResponse moved = FakeResponse::redirect(elsewhere + "/moved");
        moved.withHeader("Set-Cookie", "hop=1; Path=/");
        FakeResponse page = FakeResponse::html("<html>login</html>");
        page.withHeader("Set-Cookie", "ck=ck-after-move; Path=/");
        if (picture) {
            m_server->route("GET", u"/qr.png"_s, moved);
            m_server->route("GET", u"/moved"_s, FakeResponse::bytes(pngBytes(), "image/png"));
            // Folds the picture, wrong bytes and an error message into one text, so a single
            // comparison covers both the followed and the refused redirect.
            const auto result = [&]() -> QString {
                try {
                    return await(m_client->imageData(m_server->url(u"/qr.png"_s).toString())) == pngBytes()
                               ? u"picture"_s
                               : u"other bytes"_s;
                } catch (const AppError &error) {
                    return error.message();
                }
            }();
            QCOMPARE(result, sameHost ? u"picture"_s : u"连接豆瓣失败，请稍后重试"_s);
        } else {
            m_server->route("GET", u"/passport/login"_s, moved);
            m_server->route("GET", u"/moved"_s, page);
            m_server->route("POST", actionPath(u"basic"_s), success());
            // The first visit is not called directly; it happens inside this request, so a refused
            // redirect shows up as the failure of the action.
            const QString outcome = outcomeOf(m_client->request(u"basic"_s, u"POST"_s, {}));
            QCOMPARE(outcome, sameHost ? u"success:success"_s : u"message:连接豆瓣失败，请稍后重试"_s);
            // A visit that ended at another host must leave the client uninitialized, so that the
            // next action makes the visit again.
            QCOMPARE(m_client->isInitialized(), sameHost);
            if (sameHost) {
                // Both hops set their cookies, and the action carries the moved page's "ck".
                QVERIFY(m_server->lastRequest().header("Cookie").contains("hop=1"));
                QVERIFY(m_server->lastRequest().body.contains("ck=ck-after-move"));
            }
        }
        // Shows that the other host was never contacted, rather than contacted and its answer
        // thrown away.
        QCOMPARE(m_server->requestCount("GET", u"/moved"_s), sameHost ? 1 : 0);
    }

    void anActionNeverFollowsARedirect_data()
    {
        QTest::addColumn<QString>("method");
        QTest::newRow("POST") << u"POST"_s;
        QTest::newRow("GET") << u"GET"_s;
    }

    void anActionNeverFollowsARedirect()
    {
        QFETCH(QString, method);
        // Both addresses answer any method, so a redirect followed with a changed method would be
        // caught as well. The host stays the same here: what the two GETs may do within their host
        // is refused for an action.
        m_server->route("*", actionPath(u"qrlogin_status"_s), FakeResponse::redirect("/moved"));
        m_server->route("*", u"/moved"_s, success());
        QCOMPARE(outcomeOf(m_client->request(u"qrlogin_status"_s, method, {})), u"message:连接豆瓣失败，请稍后重试"_s);
        QCOMPARE(m_server->requestCount("GET", u"/moved"_s) + m_server->requestCount("POST", u"/moved"_s), 0);
    }

    void anOversizedAnswerIsCutOffWhileArriving()
    {
        // The filler is eight times this size, 8 × 5,242,880 = 41,943,040 bytes, which leaves a
        // wide gap between stopping early and reading to the end. The check after the request
        // depends on that gap.
        constexpr qint64 kCap = 5 * 1024 * 1024;
        m_server->route("POST", actionPath(u"basic"_s),
                        FakeResponse::json("{\"status\":\"success\",\"pad\":\"").withAnnouncedLength(-2).withFiller(8 * kCap));
        // The outcome is the one for unreadable answers, so a caller cannot tell an oversized body
        // from a malformed one.
        QCOMPARE(outcomeOf(m_client->request(u"basic"_s, u"POST"_s, {})), u"message:豆瓣暂时无法响应，请稍后重试"_s);
        // The connection closed long before the end; how far the server got past the cap
        // depends on the socket buffers and the machine's load, so only that is checked.
        QVERIFY2(m_server->fillerBytesWritten() < 8 * kCap, qPrintable(QString::number(m_server->fillerBytesWritten())));
    }

    // A broken connection stays a NetworkError and is not rewritten as a login message. It must
    // not pass for a cancellation either, which callers treat differently.
    void transportFailurePassesOnUnchanged()
    {
        m_server->route("POST", actionPath(u"basic"_s), FakeResponse::closeConnection());
        const auto failure = failureOf(m_client->request(u"basic"_s, u"POST"_s, {}));
        QVERIFY(holds<NetworkError>(failure));
        QVERIFY(!isRequestCancellation(failure));
    }

    void postRequestCarriesFormHeadersAndBody()
    {
        m_server->route("POST", actionPath(u"basic"_s), success());
        // The values contain a blank, a plus and an ampersand, the characters that would split or
        // change the form if they were sent as they are.
        const DoubanLoginFields fields{{u"name"_s, u"reader one"_s}, {u"password"_s, u"p+w&"_s}, {u"remember"_s, u"true"_s}};
        await(m_client->request(u"basic"_s, u"POST"_s, fields));

        const RecordedRequest &request = m_server->lastRequest();
        QCOMPARE(request.target, QByteArray("/j/mobile/login/basic"));
        // "ck" is not among the given fields; the client adds it from the login page's cookie and
        // sorts it in. "p+w&" becomes p%2Bw%26.
        QCOMPARE(request.body, QByteArray("ck=ck-from-page&name=reader%20one&password=p%2Bw%26&remember=true"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
        QCOMPARE(request.header("Accept"), QByteArray("application/json"));
        // The referer is the full login page address with its query, while the origin in the next
        // check has just scheme, host and port.
        QCOMPARE(request.header("Referer"), m_server->baseUrl().toString().toUtf8() + "/passport/login?source=book");
        QCOMPARE(request.header("Origin"), m_server->baseUrl().toString().toUtf8());
        QCOMPARE(request.header("User-Agent"), DoubanLoginClient::kUserAgent);
        QVERIFY(request.header("Cookie").contains("bid=bid-1"));

        // The first visit: no header beyond the session's own, source=book.
        const RecordedRequest visit = m_server->requests().first();
        QCOMPARE(visit.target, QByteArray("/passport/login?source=book"));
        QVERIFY(!visit.hasHeader("Referer"));
        QVERIFY(!visit.hasHeader("Origin"));
        QCOMPARE(visit.header("User-Agent"), DoubanLoginClient::kUserAgent);
    }

    void getRequestPutsTheEncodedFieldsInTheQuery()
    {
        m_server->route("GET", actionPath(u"qrlogin_status"_s), qrStatus(u"scan"_s));
        // The caller's own "ck" is replaced by the cookie's value here too, exactly as in a POST
        // body.
        await(m_client->request(u"qrlogin_status"_s, u"GET"_s, {{u"code"_s, u"a b+c"_s}, {u"ck"_s, u"mine"_s}}));
        const RecordedRequest &request = m_server->lastRequest();
        QCOMPARE(request.target, QByteArray("/j/mobile/login/qrlogin_status?ck=ck-from-page&code=a%20b%2Bc"));
        QVERIFY(request.body.isEmpty());
        // A GET has no body, so it must not announce the type of one.
        QVERIFY(!request.hasHeader("Content-Type"));
    }

    // The "ck" field mirrors the cookie and nothing else. With the cookie "abc", the caller's
    // "mine" becomes "abc"; with no cookie the field is left out instead of being sent with the
    // caller's value.
    void ckComesFromTheCookieOrIsDropped_data()
    {
        QTest::addColumn<QByteArray>("pageCk");
        QTest::addColumn<QByteArray>("expectedBody");
        QTest::newRow("cookie replaces the caller's field") << QByteArray("abc") << QByteArray("ck=abc&x=1");
        QTest::newRow("no cookie drops the field") << QByteArray() << QByteArray("x=1");
    }

    void ckComesFromTheCookieOrIsDropped()
    {
        QFETCH(QByteArray, pageCk);
        QFETCH(QByteArray, expectedBody);
        // Replaces the page set up in init(). This still takes effect because the client visits
        // the page on its first action and not when it is constructed.
        serveLoginPage(*m_server, pageCk);
        m_server->route("POST", actionPath(u"basic"_s), success());
        await(m_client->request(u"basic"_s, u"POST"_s, {{u"ck"_s, u"mine"_s}, {u"x"_s, u"1"_s}}));
        QCOMPARE(m_server->lastRequest().body, expectedBody);
    }

    // Captcha fields are consumed by the next action that is actually sent. A captcha ticket left
    // in place would go along with later requests.
    void captchaFieldsGoWithExactlyOneRequest()
    {
        m_server->route("POST", actionPath(u"basic"_s), failed(u"no"_s));
        // The argument order is ticket, randstr, app id. The body below shows all three, and "T 1"
        // wins over the "ticket" field the caller passes itself.
        m_client->setCaptcha(u"T 1"_s, u"R"_s, u"2009"_s);
        // The request fails, and still uses up the captcha fields.
        outcomeOf(m_client->request(u"basic"_s, u"POST"_s, {{u"ticket"_s, u"own"_s}, {u"name"_s, u"n"_s}}));
        QCOMPARE(m_server->lastRequest().body,
                 QByteArray("ck=ck-from-page&name=n&randstr=R&tc_app_id=2009&ticket=T%201"));
        QVERIFY(m_client->pendingCaptchaFields().isEmpty());

        outcomeOf(m_client->request(u"basic"_s, u"POST"_s, {{u"name"_s, u"n"_s}}));
        QCOMPARE(m_server->lastRequest().body, QByteArray("ck=ck-from-page&name=n"));
    }

    // The counterpart to the test above: if the first visit fails, the action is never sent, so
    // the captcha fields must survive for the retry.
    void aFailedFirstVisitKeepsTheCaptchaAndIsRepeated()
    {
        m_server->route("GET", u"/passport/login"_s, FakeResponse::empty(503));
        m_server->route("POST", actionPath(u"basic"_s), success());
        m_client->setCaptcha(u"T"_s, u"R"_s, u"A"_s);
        QCOMPARE(outcomeOf(m_client->request(u"basic"_s, u"POST"_s, {})), u"message:连接豆瓣失败，请稍后重试"_s);
        QVERIFY(!m_client->isInitialized());
        QCOMPARE(m_client->pendingCaptchaFields().size(), 3);
        // The action's route would have answered with success, so the zero shows that the failed
        // visit stopped the request before it was sent.
        QCOMPARE(m_server->requestCount("POST", actionPath(u"basic"_s)), 0);

        serveLoginPage(*m_server);
        await(m_client->request(u"basic"_s, u"POST"_s, {}));
        await(m_client->request(u"basic"_s, u"POST"_s, {}));
        QVERIFY(m_client->isInitialized());
        QCOMPARE(m_server->requestCount("GET", u"/passport/login"_s), 2); // the failed one and one success
        // The record is: 0 the failed visit, 1 the good visit, 2 the first action, 3 the second.
        // Only number 2 may carry the ticket.
        QVERIFY(m_server->requests().at(2).body.contains("ticket=T"));
        QVERIFY(!m_server->lastRequest().body.contains("ticket"));
    }

    void cancellationEndsTheRequest()
    {
        m_server->route("POST", actionPath(u"basic"_s), FakeResponse::neverAnswer());
        CancellationToken token;
        // The lambda holds a copy of the token, and cancelling the copy ends the request, so
        // copies share one state. The route never answers, which leaves the cancel as what ends
        // the wait.
        QTimer::singleShot(50, [token] { token.cancel(); });
        const auto failure = failureOf(m_client->request(u"basic"_s, u"POST"_s, {}, token));
        QVERIFY(holds<CancelledError>(failure));
    }

    void invalidateAbortsAndRefusesLaterWork()
    {
        m_server->route("POST", actionPath(u"basic"_s), FakeResponse::neverAnswer());
        // The client is also the timer's context object, so the call is dropped if the client is
        // destroyed before the 50 ms are over.
        QTimer::singleShot(50, m_client.get(), [client = m_client.get()] { client->invalidate(); });
        QVERIFY(isRequestCancellation(failureOf(m_client->request(u"basic"_s, u"POST"_s, {}))));

        // Counts what has been recorded so far, to show that the two calls after invalidate() fail
        // without sending anything, not even a new first visit.
        const int before = m_server->requestCount();
        QVERIFY(isRequestCancellation(failureOf(m_client->request(u"basic"_s, u"POST"_s, {}))));
        QVERIFY(isRequestCancellation(failureOf(m_client->imageData(m_server->url(u"/qr.png"_s).toString()))));
        QCOMPARE(m_server->requestCount(), before);
    }

    // Each refused row breaks one rule. "ab-_" has a valid length but uses the URL-safe letters,
    // "YWI" lacks its final "=", and "YWJj" is correct base64 under a type that is no image.
    void inlinePicture_data()
    {
        QTest::addColumn<QString>("img");
        QTest::addColumn<bool>("accepted");
        const QString base64 = QString::fromLatin1(pngBytes().toBase64());
        QTest::newRow("base64 data") << u"data:image/png;base64,"_s + base64 << true;
        QTest::newRow("without ;base64") << u"data:image/png,"_s + base64 << false;
        QTest::newRow("line break inside") << u"data:image/png;base64,"_s + base64.left(8) + u'\n' + base64.mid(8)
                                           << false;
        QTest::newRow("url-safe alphabet") << u"data:image/png;base64,ab-_"_s << false;
        QTest::newRow("missing padding") << u"data:image/png;base64,YWI"_s << false;
        QTest::newRow("not an image type") << u"data:text/plain;base64,YWJj"_s << false;
    }

    void inlinePicture()
    {
        QFETCH(QString, img);
        QFETCH(bool, accepted);
        m_server->clearRequests();
        if (accepted) {
            QCOMPARE(await(m_client->imageData(img)), pngBytes());
        } else {
            const auto failure = failureOf(m_client->imageData(img));
            QCOMPARE(messageOf(failure), u"二维码地址无效，请刷新"_s);
        }
        // Inline data is decoded locally: neither the picture nor the login page is requested,
        // whether the data is accepted or refused.
        QCOMPARE(m_server->requestCount(), 0);
    }

    // In the look-alike row the image domain follows a hyphen instead of a dot. The relative and
    // the empty address have no host to compare and get the same message.
    void pictureAddressRules_data()
    {
        QTest::addColumn<QString>("img");
        QTest::newRow("http with the installed rules") << u"http://img1.doubanio.com/qr.png"_s;
        QTest::newRow("another host") << u"https://example.org/qr.png"_s;
        QTest::newRow("look-alike image host") << u"https://evil-doubanio.com/qr.png"_s;
        QTest::newRow("relative") << u"/qr.png"_s;
        QTest::newRow("empty") << QString();
    }

    // With the installed rules only https on a Douban host is fetched.
    void pictureAddressRules()
    {
        QFETCH(QString, img);
        // Not m_client, whose hosts permit the plain http of the fake server; the first row would
        // then test a different rule.
        DoubanLoginClient client;
        QCOMPARE(messageOf(failureOf(client.imageData(img))), u"二维码地址无效，请刷新"_s);
    }

    void pictureIsFetchedWithTheLoginPageAsReferer()
    {
        m_server->route("GET", u"/qr.png"_s, FakeResponse::bytes(pngBytes(), "image/png"));
        QCOMPARE(await(m_client->imageData(m_server->url(u"/qr.png"_s).toString())), pngBytes());
        const RecordedRequest &request = m_server->lastRequest();
        QCOMPARE(request.header("Referer"), m_client->pageURL().toString().toUtf8());
        QCOMPARE(m_server->requestCount("GET", u"/passport/login"_s), 0); // no first visit for it

        // The same address is routed again with a new answer, which shows that a 404 gives the
        // general connection message and not the one for an invalid address.
        m_server->route("GET", u"/qr.png"_s, FakeResponse::empty(404));
        QCOMPARE(messageOf(failureOf(m_client->imageData(m_server->url(u"/qr.png"_s).toString()))),
                 u"连接豆瓣失败，请稍后重试"_s);
    }

    void installedHostsAreTheDoubanSites()
    {
        // One configuration for the sign-in and the session sides.
        const DoubanSites &sites = DoubanSites::installed();
        const DoubanAccountsHosts hosts = DoubanAccountsHosts::installed();
        QCOMPARE(hosts.pageURL(), QUrl(u"https://"_s + sites.accountsSite.host() + u"/passport/login?source=book"_s));
        QCOMPARE(hosts.cookieDomain, sites.cookieDomain);
        QCOMPARE(hosts.imageDomain, sites.imageDomain);
        // Plain http is allowed only for the hosts of the tests; the installed configuration must
        // keep it off.
        QVERIFY(!hosts.allowsPlainHTTP);
    }

    void pictureOnTheImageDomain()
    {
        // Through the fake as a proxy, so the image host needs no DNS.
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, u"127.0.0.1"_s, m_server->port()));
        m_server->route("GET", u"/qr.png"_s, FakeResponse::bytes(pngBytes(), "image/png"));
        QCOMPARE(await(m_client->imageData(u"http://img3.doubanio.test/qr.png"_s)), pngBytes());
        // The request reached the fake although it was addressed to the image host, so the
        // accepted address was used unchanged.
        QCOMPARE(m_server->lastRequest().host, u"img3.doubanio.test"_s);
        // The same letters without the dot after "img": the host merely ends like the image
        // domain, and it is refused before anything is sent.
        QCOMPARE(messageOf(failureOf(m_client->imageData(u"http://imgdoubanio.test/qr.png"_s))),
                 u"二维码地址无效，请刷新"_s);
    }

    void cookiesAreTheDoubanOnes()
    {
        DoubanLoginClient client; // installed domains
        // Two of the four belong to the domain, one with a leading dot and one on a sub-domain.
        // The other two must be dropped without an error.
        client.importCookies({cookie("dbcl2", "1", u".douban.com"_s), cookie("bid", "2", u"accounts.douban.com"_s),
                              cookie("other", "3", u"example.org"_s), cookie("fake", "4", u"notdouban.com"_s)});
        QStringList names;
        for (const QNetworkCookie &c : client.cookies())
            names << QString::fromLatin1(c.name());
        // The jar promises no order, so the names are sorted before they are compared.
        names.sort();
        QCOMPARE(names, (QStringList{u"bid"_s, u"dbcl2"_s}));

        // The same name, domain and path replaces the stored cookie.
        client.importCookies({cookie("dbcl2", "new", u".douban.com"_s)});
        // Still two cookies: a third would mean that the new value was stored beside the old one,
        // and either could then be sent.
        QCOMPARE(client.cookies().size(), 2);
        for (const QNetworkCookie &c : client.cookies()) {
            if (c.name() == "dbcl2")
                QCOMPARE(c.value(), QByteArray("new"));
        }
    }

    void collectedCookiesComeFromAnswers()
    {
        m_server->route("POST", actionPath(u"basic"_s), signedIn());
        await(m_client->request(u"basic"_s, u"POST"_s, {}));
        QStringList names;
        for (const QNetworkCookie &c : m_client->cookies())
            names << QString::fromLatin1(c.name());
        names.sort();
        // "bid" and "ck" already come with the login page, so "dbcl2" has to come from the answer
        // to the action. Both kinds of answers feed the same jar.
        QCOMPARE(names, (QStringList{u"bid"_s, u"ck"_s, u"dbcl2"_s}));
    }

    void importedCookiesAreSent()
    {
        m_server->route("POST", actionPath(u"basic"_s), success());
        // The domain is the address of the fake server, so the cookie passes the client's domain
        // filter and also matches the request. It is imported before the first visit and has to
        // outlast it.
        m_client->importCookies({cookie("captcha_cookie", "v", u"127.0.0.1"_s)});
        await(m_client->request(u"basic"_s, u"POST"_s, {}));
        QVERIFY(m_server->lastRequest().header("Cookie").contains("captcha_cookie=v"));
    }

private:
    // Declared before the client, and so destroyed after it if cleanup() has not already reset
    // both.
    std::unique_ptr<FakeHttpServer> m_server;
    std::unique_ptr<DoubanLoginClient> m_client;
};

// Supplies main() with an application object, which the network classes need for their event loop.
// The .moc is included below because the Q_OBJECT class is declared in this .cpp and not in a
// header.
QTEST_MAIN(TestDoubanLoginClient)
#include "tst_doubanloginclient.moc"
