/*
 * Runs APIClient against an in-process FakeHttpServer and checks both directions: the bytes the
 * client sends, and the value or exception it makes of the answer. A network test first routes
 * canned answers, then makes a client with client() or reportingClient(), runs the call through
 * await() for a result or failureOf() for its exception, and last reads what the server recorded.
 * The server and the list of reported texts are renewed by init() before each test row, so request
 * counts and reports start from zero. The network access manager is a member that lives through
 * the whole run, apart from one test that brings its own.
 */
#include "FakeHttpServer.h"
#include "TestSupport.h"
#include "backend/APIClient.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

using namespace TestSupport;
using namespace Qt::StringLiterals;

// Lets a FakeResponse be a column of a QTest data table, filled in the _data slots and read back
// with QFETCH.
Q_DECLARE_METATYPE(FakeResponse)

namespace {

// Shortens the tables and routes below. A lambda of the same name hides it inside
// statusAndEnvelope_data().
FakeResponse json(const QByteArray &body, int status = 200)
{
    return FakeResponse::json(body, status);
}

// A missing body, broken JSON or a JSON array all give an empty object here. Looking up a key then
// yields an undefined value, so a comparison with an expected value fails instead of crashing.
QJsonObject bodyOf(const RecordedRequest &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

} // namespace

// QTest runs the private slots as tests. A slot ending in _data fills the table for the slot named
// before the suffix, which then runs once for each row, with init() called ahead of each run.
class TestAPIClient : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // The assignment destroys the previous server together with its routes and recorded
        // requests. Tests that expect a requestCount() of 0 or 1 depend on this.
        m_server = std::make_unique<FakeHttpServer>();
        // When a check fails inside init(), QTest does not run the test that was to follow, so no
        // test works against a server that is not listening.
        QVERIFY(m_server->listen());
        m_reported.clear();
    }

    void makingAClientNeedsAnAbsoluteAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("valid");
        QTest::newRow("http") << u"http://127.0.0.1:8080"_s << true;
        QTest::newRow("with path") << u"https://example.com/backend/"_s << true;
        QTest::newRow("no scheme") << u"example.com"_s << false;
        QTest::newRow("empty") << QString() << false;
        // The blank inside the host makes the URL invalid although it has a scheme, so a check for
        // the scheme alone would not refuse it.
        QTest::newRow("garbage") << u"http://exa mple.com"_s << false;
    }

    void makingAClientNeedsAnAbsoluteAddress()
    {
        QFETCH(QString, address);
        QFETCH(bool, valid);
        if (valid) {
            // An exception from make() would escape the slot and fail the run, so this line also
            // proves that the address was accepted.
            QCOMPARE(APIClient::make(address, {}, &m_nam).baseURL().scheme().isEmpty(), false);
        } else {
            // make() has to refuse a bad address by itself, before any operation is called, so no
            // await() is involved.
            try {
                APIClient::make(address, {}, &m_nam);
                // QFAIL records the failure and returns from the slot. It throws no
                // APIClientError, so a client that was made by mistake cannot end up in the
                // handler below.
                QFAIL("a client was made");
            } catch (const APIClientError &error) {
                QCOMPARE(error.kind(), APIClientError::Kind::InvalidBaseURL);
                QCOMPARE(error.message(), u"API 地址无效，请在设置中检查"_s);
            }
        }
    }

    void headers_data()
    {
        QTest::addColumn<QString>("userID");
        QTest::addColumn<int>("operation"); // 0 GET, 1 PATCH with body, 2 DELETE with body
        QTest::addColumn<bool>("sendsUser");
        QTest::addColumn<QByteArray>("method");
        // Only an empty user ID leaves the header out. The row with two blanks shows that the
        // client neither trims the ID nor treats blanks as no user.
        QTest::newRow("no user, no body") << QString() << 0 << false << QByteArray("GET");
        QTest::newRow("user, no body") << u"1001"_s << 0 << true << QByteArray("GET");
        QTest::newRow("blank user is sent as is") << u"  "_s << 0 << true << QByteArray("GET");
        QTest::newRow("PATCH carries JSON") << u"1001"_s << 1 << true << QByteArray("PATCH");
        QTest::newRow("DELETE carries JSON") << u"1001"_s << 2 << true << QByteArray("DELETE");
    }

    void headers()
    {
        QFETCH(QString, userID);
        QFETCH(int, operation);
        QFETCH(bool, sendsUser);
        QFETCH(QByteArray, method);
        m_server->route("*", u"/api/*"_s, FakeResponse::json(R"({"data":{"isRead":true}})"));
        // The answers differ because the results do: fetchBooks() needs a list in "data", while
        // setRead() needs an object with "isRead".
        m_server->route("GET", u"/api/book"_s, FakeResponse::json(R"({"data":[]})"));
        const APIClient client = APIClient::make(m_server->baseUrl().toString(), userID, &m_nam);
        switch (operation) {
        // fetchBooks() stands for requests without a body; the next two cases send one. DELETE is
        // among them because HTTP libraries often treat it as having no body.
        case 0: await(client.fetchBooks()); break;
        case 1: await(client.setRead(u"7"_s, true)); break;
        case 2: await(client.deleteBook(u"7"_s)); break;
        }
        const RecordedRequest &request = m_server->lastRequest();
        QCOMPARE(request.method, method);
        QCOMPARE(request.header("Accept"), QByteArray("application/json"));
        // With no user the header must be absent altogether, not present with an empty value.
        QCOMPARE(request.hasHeader("x-user-id"), sendsUser);
        if (sendsUser) // HTTP trims header values, so look at the bytes sent
            QVERIFY(request.rawHeaders.contains("x-user-id: " + userID.toUtf8() + "\r\n"));
        // Operations 1 and 2 send a body. Content-Type and body must come and go together, so a
        // GET may not announce JSON it does not carry.
        const bool hasBody = operation != 0;
        QCOMPARE(request.hasHeader("Content-Type"), hasBody);
        QCOMPARE(!request.body.isEmpty(), hasBody);
        if (hasBody) {
            QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
            QCOMPARE(bodyOf(request).value("bookId"_L1).toString(), u"7"_s);
        }
    }

    // Status and envelope of an answer, for an operation with a result (fetchBooks)
    // and one without (deleteBook).
    void statusAndEnvelope_data()
    {
        QTest::addColumn<FakeResponse>("response");
        // True runs deleteBook(), which needs no result; false runs fetchBooks(), which needs a
        // list. Several answers are fine for one and a decoding error for the other.
        QTest::addColumn<bool>("emptyResult");
        QTest::addColumn<QString>("failure"); // empty: success; "decoding": a DecodingError

        const auto json = [](const char *body, int status = 200) { return FakeResponse::json(body, status); };
        QTest::newRow("200 list") << json(R"({"data":[]})") << false << QString();
        // 299 passes and 300 fails, 200 passes and 199 fails: these four rows pin both edges of
        // the accepted range. The body is the same good envelope in each, so the status alone
        // decides.
        QTest::newRow("299 passes") << json(R"({"data":[]})", 299) << false << QString();
        QTest::newRow("199 fails") << json(R"({"data":[]})", 199) << false << u"请求失败（HTTP 199）"_s;
        QTest::newRow("300 fails") << json(R"({"data":[]})", 300) << false << u"请求失败（HTTP 300）"_s;
        // For a failed status the text is looked for in "msg", then in "message", and last built
        // from the status number. The rows down to the 401 walk through this order.
        QTest::newRow("msg wins over message") << json(R"({"msg":"甲","message":"乙"})", 500) << false << u"甲"_s;
        QTest::newRow("message alone") << json(R"({"message":"乙"})", 403) << false << u"乙"_s;
        // A blank text tells the reader nothing: the next one is shown instead.
        QTest::newRow("empty msg") << json(R"({"msg":"","message":"乙"})", 500) << false << u"乙"_s;
        QTest::newRow("blank msg and message") << json("{\"msg\":\" \",\"message\":\"\\n\"}", 500) << false
                                               << u"请求失败（HTTP 500）"_s;
        QTest::newRow("blank msg, no message") << json(R"({"msg":"  "})", 404) << true << u"请求失败（HTTP 404）"_s;
        QTest::newRow("html body") << FakeResponse::html("<h1>oops</h1>", 500) << false << u"请求失败（HTTP 500）"_s;
        // A "msg" of the wrong type spoils the whole error body: "message" holds a usable text
        // here, yet the answer falls back to the HTTP number. A blank "msg" is different, as it
        // just passes the turn to "message".
        QTest::newRow("numeric msg") << json(R"({"msg":5,"message":"乙"})", 500) << false << u"请求失败（HTTP 500）"_s;
        // A 401 gets no treatment of its own, such as a sign-in error; with an empty body it reads
        // like other failed statuses.
        QTest::newRow("401 is ordinary") << json("", 401) << false << u"请求失败（HTTP 401）"_s;
        // The same empty 204 is a success for an operation without a result and a decoding error
        // for one that must return a list.
        QTest::newRow("204 empty, no result") << FakeResponse::empty(204) << true << QString();
        QTest::newRow("204 empty, result") << FakeResponse::empty(204) << false << u"decoding"_s;
        QTest::newRow("null data, no result") << json(R"({"data":null})") << true << QString();
        // "data" may be null for an operation without a result, as in the row above, but the key
        // itself has to be there. A good "code" does not make up for it.
        QTest::newRow("no data key") << json(R"({"code":200})") << true << u"decoding"_s;
        // The envelope's own code passes as the text "200" or the number 200, and also when it is
        // null or absent.
        QTest::newRow("code text 200") << json(R"({"code":"200","data":[]})") << false << QString();
        QTest::newRow("code null") << json(R"({"code":null,"data":[]})") << false << QString();
        QTest::newRow("code 0 with msg") << json(R"({"code":0,"msg":"不行","data":[]})") << false << u"不行"_s;
        QTest::newRow("code 0, empty msg") << json(R"({"code":0,"msg":"","message":"乙","data":null})") << true
                                           << u"乙"_s;
        // Here the HTTP status was 200, so the last fallback is the bare sentence without a
        // number; naming HTTP 200 as the failure would mislead the reader.
        QTest::newRow("code 0, blank texts") << json(R"({"code":0,"msg":"","message":" ","data":[]})") << false
                                             << u"请求失败"_s;
        // The text is compared as it stands, not turned into a number first: "0200" is not "200".
        // It counts as a refusal by the backend, not as a malformed answer.
        QTest::newRow("code text other") << json(R"({"code":"0200","data":[]})") << false << u"请求失败"_s;
        // A boolean code, like the numeric "message" in the next row, does not fit the envelope's
        // types. That is a decoding error even though the status is 200 and "data" is a good list.
        QTest::newRow("code true") << json(R"({"code":true,"data":[]})") << false << u"decoding"_s;
        QTest::newRow("message not text") << json(R"({"message":1,"data":[]})") << false << u"decoding"_s;
        QTest::newRow("not JSON") << FakeResponse::text("hello") << false << u"decoding"_s;
        QTest::newRow("passing envelope's msg unused") << json(R"({"code":200,"msg":"注意","data":[]})") << false << QString();
    }

    void statusAndEnvelope()
    {
        QFETCH(FakeResponse, response);
        QFETCH(bool, emptyResult);
        QFETCH(QString, failure);
        m_server->route("*", u"/api/*"_s, response);
        const APIClient client = reportingClient(u"1"_s);
        // failureOf() gives a null exception pointer when the call succeeds, so one variable
        // covers both outcomes.
        const auto error = emptyResult ? failureOf(client.deleteBook(u"1"_s)) : failureOf(client.fetchBooks());
        if (failure.isEmpty()) {
            QVERIFY2(!error, qPrintable(messageOf(error)));
            // The callback must stay silent on success, also when the envelope carries a "msg", as
            // the last row of the table does.
            QVERIFY(m_reported.isEmpty());
            return;
        }
        QVERIFY(error);
        if (failure == "decoding"_L1) {
            // Only the type is pinned for decoding errors. Their text is checked further down just
            // for being the one that was reported.
            QVERIFY2(holds<DecodingError>(error), qPrintable(messageOf(error)));
        } else {
            QVERIFY(holds<APIClientError>(error));
            QCOMPARE(messageOf(error), failure);
        }
        // Reported exactly once, with the same text the caller sees.
        QCOMPARE(m_reported, QStringList{messageOf(error)});
    }

    void theCallbackRunsBeforeTheCallerSeesTheFailure()
    {
        m_server->route("GET", u"/api/book"_s, FakeResponse::json(R"({"msg":"坏了"})", 500));
        // The callback and the catch block append to the same list, so the position of an entry is
        // the order in which things happened.
        QStringList order;
        const APIClient client = APIClient::make(m_server->baseUrl().toString(), u"1"_s, &m_nam,
                                                 [&order](const QString &text) { order << u"callback:"_s + text; });
        try {
            await(client.fetchBooks());
        } catch (const AppError &error) {
            // If the call did not throw, the "caller:" entry would be missing and the comparison
            // below would fail, so no separate check is needed.
            order << u"caller:"_s + error.message();
        }
        QCOMPARE(order, (QStringList{u"callback:坏了"_s, u"caller:坏了"_s}));
    }

    void aCancelledRequestIsNotReported()
    {
        // The server accepts the request and stays silent, so nothing but the token can end the
        // call within those 30 ms.
        m_server->route("GET", u"/api/book"_s, FakeResponse::neverAnswer());
        APIClient client = reportingClient(u"1"_s);
        CancellationToken token;
        // The token has to be set before the operation starts, since the call below is the one it
        // must cancel.
        client.setCancellation(token);
        // The timer holds its own copy of the token, and cancelling that copy has to reach the
        // client. It fires while failureOf() waits, after the request has been started.
        QTimer::singleShot(30, [token] { token.cancel(); });
        const auto error = failureOf(client.fetchBooks());
        QVERIFY(isRequestCancellation(error));
        // Cancelling is the caller's own wish, so the error is thrown to the caller but not shown
        // to the user through the callback.
        QVERIFY(m_reported.isEmpty());
    }

    void aTransportFailureIsReported()
    {
        // The connection is dropped without an answer. The wording comes from the network layer
        // and is left open; only the kind of error and the single report are checked.
        m_server->route("GET", u"/api/book"_s, FakeResponse::closeConnection());
        const auto error = failureOf(reportingClient(u"1"_s).fetchBooks());
        QVERIFY(holds<NetworkError>(error));
        QVERIFY(!isRequestCancellation(error));
        QCOMPARE(m_reported.size(), 1);
    }

    void aFailureAfterTheStatusLineIsANetworkError_data()
    {
        QTest::addColumn<FakeResponse>("response");
        QTest::addColumn<bool>("timedOut");
        // The body is 13 bytes of complete, valid JSON that deleteBook() would accept. Just the
        // announced length of 100 reveals that the answer was cut short.
        QTest::newRow("200, body cut short") << json(R"({"data":null})").withAnnouncedLength(100) << false;
        // An empty body is a normal success for an operation without a result, so a broken
        // connection could easily be mistaken for one here.
        QTest::newRow("200, empty body cut short") << FakeResponse::empty(200).withAnnouncedLength(100) << false;
        // The connection stays open with part of the body sent, so this row ends through the
        // client's timeout. That is why it alone expects timedOut to be true.
        QTest::newRow("200, silent after the headers") << json("{\"da").withAnnouncedLength(100).thenStall() << true;
    }

    void aFailureAfterTheStatusLineIsANetworkError()
    {
        QFETCH(FakeResponse, response);
        QFETCH(bool, timedOut);
        m_server->route("DELETE", u"/api/userBook"_s, response);
        APIClient client = reportingClient(u"1"_s);
        // Keeps the stalled row short. The other two rows fail as soon as the connection closes
        // and do not depend on this value.
        client.setTimeout(std::chrono::milliseconds(300));
        // An operation without a result: a half answer must not pass for its empty one.
        const auto error = failureOf(client.deleteBook(u"7"_s));
        QVERIFY(holds<NetworkError>(error));
        QVERIFY(!isRequestCancellation(error));
        try {
            // An exception pointer gives no access to its object, so it is thrown again to read
            // timedOut(). The type was checked above, so the handler is sure to match.
            std::rethrow_exception(error);
        } catch (const NetworkError &network) {
            QCOMPARE(network.timedOut(), timedOut);
        }
        QCOMPARE(m_reported, QStringList{messageOf(error)});
    }

    void aTimeOutIsReportedOnceAndIsNoCancellation()
    {
        m_server->route("GET", u"/api/book"_s, FakeResponse::neverAnswer());
        APIClient client = reportingClient(u"1"_s);
        // The server never answers, so the test lasts about as long as this timeout. Unlike the
        // cancelled request above, the failure is reported.
        client.setTimeout(std::chrono::milliseconds(200));
        const auto error = failureOf(client.fetchBooks());
        QVERIFY(holds<NetworkError>(error));
        QVERIFY(!isRequestCancellation(error));
        QCOMPARE(messageOf(error), u"请求超时，请检查网络后重试"_s);
        QCOMPARE(m_reported, QStringList{messageOf(error)});
    }

    void anAnswerBeyondTwentyMegabytesIsCutOff()
    {
        // 20 * 1024 * 1024 is 20 971 520 bytes. The server is ready to send four times that, 83
        // 886 080 bytes, and the test demands that fewer than 41 943 040 were written.
        constexpr qint64 kCap = 20LL * 1024 * 1024;
        m_server->route("GET", u"/api/book"_s,
                        json("{\"data\":[").withAnnouncedLength(-2).withFiller(4 * kCap));
        const auto error = failureOf(reportingClient(u"1"_s).fetchBooks());
        // The cut is made by the client itself, so it shows up as an APIClientError about unusable
        // data and not as a NetworkError, although the transfer was broken off.
        QVERIFY(holds<APIClientError>(error));
        QCOMPARE(messageOf(error), u"服务器返回了无法识别的数据"_s);
        // Cut off while it arrives: far from the whole answer. Qt's network thread reads
        // on while the GUI thread is held, so a loaded machine lets several megabytes
        // more through before the cut (29 MB was seen under the sanitizers).
        QVERIFY2(m_server->fillerBytesWritten() < 2 * kCap,
                 qPrintable(QString::number(m_server->fillerBytesWritten())));
    }

    // The backend trusts "x-user-id": neither it nor the body ever goes to a server a
    // redirect names on another scheme, host or port.
    void redirectsNeverLeaveTheBackend_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("target"); // %1: the other server's port, %2: the backend's
        // The three statuses differ in what a client would normally resend: 307 and 308 keep the
        // method and body, while a 302 is often followed as a plain GET. None of them may be
        // followed to another port.
        QTest::newRow("302 to another port") << 302 << u"http://127.0.0.1:%1/api/userBook"_s;
        QTest::newRow("307 to another port") << 307 << u"http://127.0.0.1:%1/api/userBook"_s;
        QTest::newRow("308 to another port") << 308 << u"http://127.0.0.1:%1/api/userBook"_s;
        // The same listening socket under another name: only the Host line would differ.
        QTest::newRow("307 to another host") << 307 << u"http://localhost:%2/api/userBook"_s;
        QTest::newRow("307 to another scheme") << 307 << u"https://127.0.0.1:%2/api/userBook"_s;
    }

    void redirectsNeverLeaveTheBackend()
    {
        QFETCH(int, status);
        QFETCH(QString, target);
        // This server would answer with a good envelope. A redirect followed to it would therefore
        // show twice: in its request count and in setRead() succeeding where a failure is
        // expected.
        FakeHttpServer elsewhere;
        QVERIFY(elsewhere.listen());
        elsewhere.route("*", u"/api/*"_s, json(R"({"data":{"isRead":false}})"));
        const QString location = target.arg(elsewhere.port()).arg(m_server->port());
        m_server->route("PATCH", u"/api/userBook"_s, FakeResponse::redirect(location.toUtf8(), status));

        // setRead() is used because it carries both things that must not leak: the user header and
        // a JSON body.
        const auto error = failureOf(reportingClient(u"1001"_s).setRead(u"7"_s, true));
        // The refused redirect reaches the caller as a network failure with a text of its own, not
        // as a cancellation, which would go unreported.
        QVERIFY(holds<NetworkError>(error));
        QVERIFY(!isRequestCancellation(error));
        QVERIFY(!messageOf(error).isEmpty());
        QCOMPARE(m_reported, QStringList{messageOf(error)});
        QTest::qWait(100); // anything on its way would have arrived by now
        QCOMPARE(elsewhere.requestCount(), 0);
        // The backend sees the first request and no second one, so the client does not retry after
        // refusing the redirect.
        QCOMPARE(m_server->requestCount(), 1);
        QCOMPARE(m_server->lastRequest().host, u"127.0.0.1:%1"_s.arg(m_server->port()));
    }

    // A redirect within the backend is followed: a 307 keeps the method, the body and
    // the user; a 302 of a read is followed with the user too.
    void redirectsWithinTheBackendAreFollowed()
    {
        // The target has no scheme or host, so it is resolved against the backend's address and
        // stays on the same origin.
        m_server->route("PATCH", u"/api/userBook"_s, FakeResponse::redirect("/api/v2/userBook", 307));
        m_server->route("PATCH", u"/api/v2/userBook"_s, json(R"({"data":{"isRead":true}})"));
        // await() hands back the "isRead" value of the final answer. The redirect itself has no
        // such value, so true proves that the second answer was used.
        QVERIFY(await(reportingClient(u"1001"_s).setRead(u"7"_s, true)));
        // One request that was redirected and one that followed it. The checks below look at the
        // second, which must carry the same user and body as the first.
        QCOMPARE(m_server->requestCount(), 2);
        const RecordedRequest &moved = m_server->lastRequest();
        QCOMPARE(moved.path, u"/api/v2/userBook"_s);
        QCOMPARE(moved.header("x-user-id"), QByteArray("1001"));
        QCOMPARE(bodyOf(moved).value("bookId"_L1).toString(), u"7"_s);

        m_server->route("GET", u"/api/book"_s, FakeResponse::redirect("/api/v2/book", 302));
        m_server->route("GET", u"/api/v2/book"_s, json(R"({"data":[]})"));
        QVERIFY(await(reportingClient(u"1001"_s).fetchBooks()).isEmpty());
        QCOMPARE(m_server->lastRequest().path, u"/api/v2/book"_s);
        QCOMPARE(m_server->lastRequest().header("x-user-id"), QByteArray("1001"));
        QVERIFY(m_reported.isEmpty());
    }

    void baseAddresses_data()
    {
        QTest::addColumn<QString>("basePath");
        QTest::addColumn<QString>("expectedPath");
        // The path of the base address is kept as a prefix and joined with exactly one slash,
        // whether or not it ends in one: "/backend" and "/backend/" both lead to
        // "/backend/api/userShelf".
        QTest::newRow("no path") << QString() << u"/api/userShelf"_s;
        QTest::newRow("slash") << u"/"_s << u"/api/userShelf"_s;
        QTest::newRow("own path") << u"/backend"_s << u"/backend/api/userShelf"_s;
        QTest::newRow("own path, slash") << u"/backend/"_s << u"/backend/api/userShelf"_s;
        // A query in the base address is dropped, while its path stays in front. Otherwise
        // "token=x" would travel with each request.
        QTest::newRow("query replaced") << u"/v1?token=x"_s << u"/v1/api/userShelf"_s;
    }

    void baseAddresses()
    {
        QFETCH(QString, basePath);
        QFETCH(QString, expectedPath);
        // The route takes any path, so a wrongly joined address fails in the comparison below with
        // both paths printed, not as an unanswered request.
        m_server->route("GET", u"*"_s, FakeResponse::json(R"({"data":{"books":[],"groups":[]}})"));
        await(APIClient::make(m_server->baseUrl().toString() + basePath, u"1"_s, &m_nam).fetchShelf());
        QCOMPARE(m_server->lastRequest().path, expectedPath);
        QVERIFY(!m_server->lastRequest().target.contains('?'));
    }

    void keywordQuery_data()
    {
        QTest::addColumn<std::optional<QString>>("keyword");
        QTest::addColumn<QByteArray>("target");
        // No keyword, an empty one and one made of white space all ask for the plain list, without
        // an empty "keyword=" in the address.
        QTest::newRow("none") << std::optional<QString>() << QByteArray("/api/book");
        QTest::newRow("empty") << std::optional<QString>(u""_s) << QByteArray("/api/book");
        QTest::newRow("blanks and breaks") << std::optional<QString>(u" \n\t "_s) << QByteArray("/api/book");
        // Trimming only decides whether there is a keyword. One with real text is sent untouched,
        // so both outer blanks appear as %20.
        QTest::newRow("blanks kept") << std::optional<QString>(u" 三体 "_s)
                                     << QByteArray("/api/book?keyword=%20%E4%B8%89%E4%BD%93%20");
        // A form-decoding server reads "+" as a blank.
        QTest::newRow("plus") << std::optional<QString>(u"C++"_s) << QByteArray("/api/book?keyword=C%2B%2B");
        // Left as they are, "&" and "=" would split the value: the server would see a keyword "a"
        // and a second parameter "b" with value "c".
        QTest::newRow("ampersand") << std::optional<QString>(u"a&b=c"_s) << QByteArray("/api/book?keyword=a%26b%3Dc");
    }

    void keywordQuery()
    {
        QFETCH(std::optional<QString>, keyword);
        QFETCH(QByteArray, target);
        m_server->route("GET", u"/api/book"_s, FakeResponse::json(R"({"data":[]})"));
        await(client().fetchBooks(keyword));
        QCOMPARE(m_server->lastRequest().target, target);
        // Decodes the query again and expects the original keyword, as a check on the expected
        // bytes in the table. Rows that send no query are left out.
        if (keyword && !keyword->trimmed().isEmpty())
            QCOMPARE(m_server->lastRequest().queryValue(u"keyword"_s), *keyword);
    }

    void idsAreOnePathSegment_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QByteArray>("rawPath");
        QTest::newRow("digits") << u"42"_s << QByteArray("/api/book/42");
        QTest::newRow("slash") << u"a/b"_s << QByteArray("/api/book/a%2Fb");
        // Unescaped, "/api/book/../userShelf" would be resolved to "/api/userShelf", which is
        // another endpoint. With the slash as %2F the ID stays one segment.
        QTest::newRow("climbing") << u"../userShelf"_s << QByteArray("/api/book/..%2FuserShelf");
        QTest::newRow("query char") << u"1?x=2"_s << QByteArray("/api/book/1%3Fx%3D2");
        QTest::newRow("han") << u"书"_s << QByteArray("/api/book/%E4%B9%A6");
    }

    void idsAreOnePathSegment()
    {
        QFETCH(QString, id);
        QFETCH(QByteArray, rawPath);
        m_server->route("GET", u"*"_s, FakeResponse::json(R"({"data":{"id":1,"title":"书"}})"));
        await(client().fetchBookDetail(id));
        // The raw path is compared, since decoding would turn %2F back into "/" and hide the
        // difference between one segment and two.
        QCOMPARE(m_server->lastRequest().rawPath, rawPath);
    }

    void oddIdsAreRefusedBeforeSending()
    {
        // An empty id would ask for the whole collection and show its first book.
        for (const QString &id : {u"."_s, u".."_s, QString(), u""_s}) {
            // "." and ".." need refusing because escaping cannot help them: URL handling removes
            // dot segments even when the dots are percent-encoded. A null string and an empty one
            // must be treated alike.
            const auto detail = failureOf(reportingClient(u"1"_s).fetchBookDetail(id));
            QVERIFY(holds<APIClientError>(detail));
            const auto isbn = failureOf(reportingClient(u"1"_s).lookupISBN(id, false));
            QVERIFY(holds<APIClientError>(isbn));
        }
        QCOMPARE(m_server->requestCount(), 0);
        // Four IDs times two operations. Each loop turn makes new clients, but they all append to
        // the same list.
        QCOMPARE(m_reported.size(), 8);
        // The last entry comes from lookupISBN() with the empty string, so this pins the wording
        // for the empty ID and not the one for dots.
        QCOMPARE(m_reported.last(), u"请求地址无效：编号不能为空"_s);
    }

    void backendAnswersBypassTheHttpCache()
    {
        // Declared before the manager, so it is destroyed after it: the cache has stopped using
        // the folder by the time the folder is removed.
        QTemporaryDir dir;
        // A manager of its own keeps the cache away from m_nam and so from the other tests.
        QNetworkAccessManager nam;
        auto *cache = new QNetworkDiskCache(&nam);
        cache->setCacheDirectory(dir.path());
        // The manager takes ownership of the cache. The raw pointer stays usable below because the
        // manager is alive until the end of the slot.
        nam.setCache(cache);
        // The answer depends on the user header, yet allows public caching for an hour at one
        // address. A cache that goes by the URL would hand the second user the first user's list.
        m_server->route("GET", u"/api/book"_s, [](const RecordedRequest &request) {
            const QByteArray user = request.header("x-user-id");
            // For alice the joined pieces read {"data":[{"id":"alice","title":"书"}]}, so the ID of
            // the book tells whose request produced the answer.
            return FakeResponse::json(R"({"data":[{"id":")" + user + R"(","title":"书"}]})")
                .withHeader("Cache-Control", "public, max-age=3600");
        });
        const QString base = m_server->baseUrl().toString();
        const auto first = await(APIClient::make(base, u"alice"_s, &nam).fetchBooks());
        const auto second = await(APIClient::make(base, u"bob"_s, &nam).fetchBooks());
        QCOMPARE(first.first().id, u"alice"_s);
        QCOMPARE(second.first().id, u"bob"_s);
        // Two requests prove that nothing was read from the cache; the next check proves that
        // nothing was stored in it either.
        QCOMPARE(m_server->requestCount(), 2);
        QVERIFY(!cache->metaData(m_server->url(u"/api/book"_s)).isValid());
    }

    void readingSecondsAnswer_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<qint64>("expected");
        // The answer may give the seconds as a number or as digits in a text, and under the
        // camel-case or the snake-case key. When both keys are usable, the camel-case one wins: 5,
        // not 9.
        QTest::newRow("digit text") << QByteArray(R"({"readingSeconds":"4000"})") << qint64(4000);
        QTest::newRow("snake only") << QByteArray(R"({"reading_seconds":4100})") << qint64(4100);
        QTest::newRow("camel wins") << QByteArray(R"({"readingSeconds":5,"reading_seconds":9})") << qint64(5);
        // With no value in the object, the call returns the seconds it was asked to save, 3725
        // here.
        QTest::newRow("empty object") << QByteArray("{}") << qint64(3725);
        QTest::newRow("comma text") << QByteArray(R"({"readingSeconds":"3,725","reading_seconds":null})") << qint64(3725);
    }

    void readingSecondsAnswer()
    {
        QFETCH(QByteArray, data);
        QFETCH(qint64, expected);
        m_server->route("PATCH", u"/api/userBook"_s, FakeResponse::json(R"({"data":)" + data + "}"));
        QCOMPARE(await(client().updateReadingSeconds(u"9"_s, 3725)), expected);
        const QJsonObject body = bodyOf(m_server->lastRequest());
        // The seconds go out as a text, "3725", not as a JSON number.
        QCOMPARE(body.value("readingSeconds"_L1), QJsonValue(u"3725"_s));
        QCOMPARE(body.value("bookId"_L1), QJsonValue(u"9"_s));
    }

    void readingSecondsNeedAnObject()
    {
        m_server->route("PATCH", u"/api/userBook"_s, FakeResponse::json(R"({"data":null})"));
        // The fallback to the sent value needs an object to have come back. A null "data" is a
        // decoding error, not a saved 3725.
        QVERIFY(holds<DecodingError>(failureOf(client().updateReadingSeconds(u"9"_s, 1))));
    }

    void signInBody()
    {
        m_server->route("POST", u"/api/auth/douban"_s,
                        FakeResponse::json(R"({"data":{"user":{"id":3,"providerUserId":"1001","name":"读者"}}})"));
        // The profile has no avatar. It still has to appear in the body below, as an empty text.
        const DoubanAuthProfile profile{u"1001"_s, u"https://www.douban.com/people/1001/"_s, u"读者"_s, QString()};
        // Nobody is signed in yet, so the client is made without a user and must not send the user
        // header.
        const AuthUser user = await(client(QString()).loginWithDouban(profile));
        QCOMPARE(user.providerUserId, u"1001"_s);
        // The backend sent the number 3; the model holds IDs as text, so it arrives as "3".
        QCOMPARE(user.id, std::optional<QString>(u"3"_s));
        const RecordedRequest &request = m_server->lastRequest();
        QVERIFY(!request.hasHeader("x-user-id"));
        // Comparing the whole object also catches keys too many, not just missing ones. The
        // profile address is expected under both spellings, profileUrl and profileURL.
        QCOMPARE(bodyOf(request), (QJsonObject{{u"provider"_s, u"douban"_s},
                                               {u"providerUserId"_s, u"1001"_s},
                                               {u"profileUrl"_s, profile.profileURL},
                                               {u"profileURL"_s, profile.profileURL},
                                               {u"name"_s, u"读者"_s},
                                               {u"avatar"_s, u""_s}}));
    }

    void saveDoubanBookBody()
    {
        m_server->route("POST", u"/api/book"_s, FakeResponse::json(R"({"data":{"id":"77","title":"活着"}})"));
        BookDetail book = BookDetail::fromJson(QJsonObject{{u"isbn"_s, u"9787506365437"_s}, {u"title"_s, u"活着"_s}});
        // A field that is set but null is sent as "", while fields that were never set are left
        // out of the body. The edition and format below are set and still must not appear.
        book.subtitle = QString();
        book.edition = u"2"_s;
        book.format = u"32开"_s;
        // The subject ID and the shelf flag are arguments, not part of the book, and land in the
        // body beside its fields.
        const BookDetail saved = await(client().saveDoubanBook(book, u"4913064"_s, true));
        QCOMPARE(saved.id, u"77"_s);
        QCOMPARE(bodyOf(m_server->lastRequest()), (QJsonObject{{u"source"_s, u"douban"_s},
                                                                {u"addToShelf"_s, true},
                                                                {u"subjectId"_s, u"4913064"_s},
                                                                {u"isbn"_s, u"9787506365437"_s},
                                                                {u"title"_s, u"活着"_s},
                                                                {u"catalog"_s, QJsonArray()},
                                                                {u"subtitle"_s, u""_s}}));
        // The first body had no rating keys because none were set. Here they appear, as
        // rating_value and rating_count.
        book.rating = 9.4;
        book.ratingCount = 120;
        // A catalog item has more than a title, but only the title is sent: the list becomes
        // ["第一章"]. With no items the key is still there, as an empty list in the first body.
        book.catalog = {CatalogItem{u"1"_s, u"第一章"_s, 1}};
        await(client().saveDoubanBook(book, u"4913064"_s, false));
        const QJsonObject body = bodyOf(m_server->lastRequest());
        QCOMPARE(body.value("rating_value"_L1).toDouble(), 9.4);
        QCOMPARE(body.value("rating_count"_L1).toInteger(), 120);
        QCOMPARE(body.value("catalog"_L1).toArray(), QJsonArray{u"第一章"_s});
        QCOMPARE(body.value("addToShelf"_L1), QJsonValue(false));
    }

    void shelfBodies()
    {
        // Creating, renaming, moving and deleting share one address, so the handler tells them
        // apart by method and action. Rename is a PATCH too and must be picked out before the
        // general PATCH answer, since it needs a group and not a book ID.
        m_server->route("*", u"/api/userShelf"_s, [](const RecordedRequest &request) {
            if (request.method == "POST" || bodyOf(request).value("action"_L1) == "rename"_L1)
                return FakeResponse::json(R"({"data":{"id":5,"name":"科幻"}})");
            if (request.method == "PATCH")
                return FakeResponse::json(R"({"data":{"bookId":"1"}})");
            return FakeResponse::json(R"({"data":null})");
        });
        const APIClient c = client();
        // The group ID arrives as the number 5 and is returned as the text "5". An empty list of
        // books is sent as [], not left out.
        QCOMPARE(await(c.createShelfGroup(u"科幻"_s, {})).id, u"5"_s);
        QCOMPARE(bodyOf(m_server->lastRequest()),
                 (QJsonObject{{u"name"_s, u"科幻"_s}, {u"bookIds"_s, QJsonArray()}}));
        // No target group is sent as an empty "groupId", not as null or a missing key.
        await(c.moveShelfBook(u"1"_s, std::nullopt));
        QCOMPARE(bodyOf(m_server->lastRequest()),
                 (QJsonObject{{u"action"_s, u"move"_s}, {u"bookId"_s, u"1"_s}, {u"groupId"_s, u""_s}}));
        await(c.renameShelfGroup(u"5"_s, u"硬科幻"_s));
        QCOMPARE(bodyOf(m_server->lastRequest()),
                 (QJsonObject{{u"action"_s, u"rename"_s}, {u"groupId"_s, u"5"_s}, {u"name"_s, u"硬科幻"_s}}));
        await(c.deleteShelfGroup(u"5"_s));
        QCOMPARE(m_server->lastRequest().method, QByteArray("DELETE"));
        QCOMPARE(bodyOf(m_server->lastRequest()), (QJsonObject{{u"groupId"_s, u"5"_s}}));
    }

    void moveAnswerIsChecked_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("ok");
        QTest::newRow("id text, no group") << QByteArray(R"({"bookId":"1"})") << true;
        QTest::newRow("group null") << QByteArray(R"({"bookId":"1","groupId":null})") << true;
        // The book ID in this answer must be a text. That is stricter than for the group ID in
        // shelfBodies(), where the number 5 is accepted.
        QTest::newRow("id number") << QByteArray(R"({"bookId":1})") << false;
        QTest::newRow("no id") << QByteArray(R"({"groupId":"2"})") << false;
        // The group may be absent or null, as in the first two rows, but when present it must be a
        // text; a number is not converted.
        QTest::newRow("group number") << QByteArray(R"({"bookId":"1","groupId":2})") << false;
    }

    void moveAnswerIsChecked()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, ok);
        m_server->route("PATCH", u"/api/userShelf"_s, FakeResponse::json(R"({"data":)" + data + "}"));
        const auto error = failureOf(client().moveShelfBook(u"1"_s, u"2"_s));
        QCOMPARE(!error, ok);
        if (!ok)
            QVERIFY(holds<DecodingError>(error));
    }

    void categoryQueries_data()
    {
        QTest::addColumn<int>("call");
        QTest::addColumn<QByteArray>("target");
        // The whole target is compared, so these rows fix the order of the parameters as well as
        // their values.
        QTest::newRow("groups") << 0 << QByteArray("/api/userBook/categories?type=series");
        // An empty type is still sent as "type=", unlike an empty keyword in fetchBooks(), which
        // is dropped.
        QTest::newRow("empty type") << 1 << QByteArray("/api/userBook/categories?type=");
        QTest::newRow("authors") << 2 << QByteArray("/api/userBook/categories?type=author&mode=authors");
        // Without an ID the parameter is missing altogether; with one it comes last.
        QTest::newRow("books, no id") << 3 << QByteArray("/api/userBook/categories?type=year&name=2019&mode=books");
        QTest::newRow("books, id") << 4 << QByteArray("/api/userBook/categories?type=year&name=2019&mode=books&id=y1");
    }

    void categoryQueries()
    {
        QFETCH(int, call);
        QFETCH(QByteArray, target);
        m_server->route("GET", u"/api/userBook/categories"_s, FakeResponse::json(R"({"data":[]})"));
        const APIClient c = client();
        switch (call) {
        case 0: await(c.fetchCategoryGroups(u"series"_s)); break;
        case 1: await(c.fetchCategoryGroups(QString())); break;
        case 2: await(c.fetchShelfAuthors()); break;
        case 3: await(c.fetchCategoryBooks(u"year"_s, u"2019"_s, std::nullopt)); break;
        case 4: await(c.fetchCategoryBooks(u"year"_s, u"2019"_s, u"y1"_s)); break;
        }
        QCOMPARE(m_server->lastRequest().target, target);
    }

    void authorsAndSubscriptions()
    {
        m_server->route("POST", u"/api/userAuthor"_s,
                        FakeResponse::json(R"({"data":{"id":1,"name":"余华","book_count":0}})"));
        // Subscribing is the POST that carries an externalId. The import is a POST without one
        // and, like the DELETE, gets an empty 200, so both must accept an answer with no body.
        m_server->route("*", u"/api/userAuthorSubscription"_s, [](const RecordedRequest &request) {
            if (request.method == "POST" && bodyOf(request).contains("externalId"_L1))
                return FakeResponse::json(R"({"data":{"id":"1041","name":"余华"}})");
            if (request.method == "GET")
                return FakeResponse::json(R"({"data":[{"id":"1041","name":"余华"}]})");
            return FakeResponse::empty(200);
        });
        APIClient c = reportingClient(u"1"_s);

        AuthorReference author;
        author.id = u"a"_s;
        author.name = u"余华"_s;
        // No personage id: refused before any request, and not reported.
        const auto missing = failureOf(c.addAuthor(author));
        QCOMPARE(messageOf(missing), u"该作家缺少豆瓣人物 ID，暂时无法添加"_s);
        // An ID that is set but empty counts as missing, just like one that was never set. The two
        // operations refuse it with different texts.
        author.personageID = QString();
        QCOMPARE(messageOf(failureOf(c.subscribeAuthor(author))), u"该作家缺少豆瓣人物 ID，暂时无法订阅"_s);
        QCOMPARE(m_server->requestCount(), 0);
        QVERIFY(m_reported.isEmpty());

        author.personageID = u" "_s; // blanks are a value
        QCOMPARE(await(c.addAuthor(author)).name, u"余华"_s);
        QCOMPARE(bodyOf(m_server->lastRequest()),
                 (QJsonObject{{u"source"_s, u"douban"_s}, {u"externalId"_s, u" "_s}, {u"name"_s, u"余华"_s}}));

        // With the further fields filled in, subscribing sends them along; the null intro becomes
        // "", while the count stays a number.
        author.personageID = u"1041"_s;
        author.avatarURL = u"https://img/1.jpg"_s;
        author.intro = QString();
        author.worksCount = 12;
        QCOMPARE(await(c.subscribeAuthor(author)).id, u"1041"_s);
        QCOMPARE(bodyOf(m_server->lastRequest()),
                 (QJsonObject{{u"source"_s, u"douban"_s}, {u"externalId"_s, u"1041"_s}, {u"name"_s, u"余华"_s},
                              {u"avatarUrl"_s, u"https://img/1.jpg"_s}, {u"intro"_s, u""_s}, {u"worksCount"_s, 12}}));

        QCOMPARE(await(c.fetchAuthorSubscriptions()).size(), 1);
        // Unlike subscribing, this does not refuse an empty ID: it is sent as "externalId=". The
        // parameters travel in the query and the DELETE has no body.
        await(c.unsubscribeAuthor(QString()));
        QCOMPARE(m_server->lastRequest().target, QByteArray("/api/userAuthorSubscription?source=douban&externalId="));
        QVERIFY(m_server->lastRequest().body.isEmpty());

        // An empty list is still sent, together with its migration ID, instead of being skipped.
        await(c.importAuthorSubscriptions({}, u"m-1"_s));
        QCOMPARE(bodyOf(m_server->lastRequest()),
                 (QJsonObject{{u"migrationId"_s, u"m-1"_s}, {u"authors"_s, QJsonArray()}}));
    }

    void subscriptionListIsStrict()
    {
        // The second entry has a number as its ID. One bad entry fails the whole list; it is
        // neither converted nor dropped.
        m_server->route("GET", u"/api/userAuthorSubscription"_s,
                        FakeResponse::json(R"({"data":[{"id":"1","name":"甲"},{"id":2,"name":"乙"}]})"));
        QVERIFY(holds<DecodingError>(failureOf(client().fetchAuthorSubscriptions())));
    }

    void bookDetailAnswers_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("title"); // empty: fails
        QTest::addColumn<bool>("reported");
        QTest::newRow("one book") << QByteArray(R"({"id":1,"title":"甲"})") << u"甲"_s << false;
        // When the backend answers with a list, its first book is taken and the rest ignored.
        QTest::newRow("list") << QByteArray(R"([{"title":"甲"},{"title":"乙"}])") << u"甲"_s << false;
        // The envelope is good but holds no book. The caller gets an error, yet the callback stays
        // silent, unlike the null row below, where decoding itself fails and is reported.
        QTest::newRow("empty list") << QByteArray("[]") << QString() << false;
        QTest::newRow("null") << QByteArray("null") << QString() << true;
    }

    void bookDetailAnswers()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, title);
        QFETCH(bool, reported);
        m_server->route("GET", u"/api/book/*"_s, FakeResponse::json(R"({"data":)" + data + "}"));
        const APIClient c = reportingClient(u"1"_s);
        if (!title.isEmpty()) {
            QCOMPARE(await(c.fetchBookDetail(u"1"_s)).title, title);
            return;
        }
        const auto error = failureOf(c.fetchBookDetail(u"1"_s));
        if (reported) {
            QVERIFY(holds<DecodingError>(error));
        } else {
            // The unreported failure still has a readable text for the caller, so it is up to the
            // caller to show it.
            QCOMPARE(messageOf(error), u"服务器返回了无法识别的数据"_s);
        }
        QCOMPARE(m_reported.size(), reported ? 1 : 0);
    }

    void isbnLookupQuery()
    {
        m_server->route("GET", u"/api/book/isbn/*"_s, FakeResponse::json(R"({"data":{"title":"甲"}})"));
        await(client().lookupISBN(u"9787506365437"_s, true));
        // The comma between the two parts of "include" is escaped as %2C, so it is part of one
        // value.
        QCOMPARE(m_server->lastRequest().target,
                 QByteArray("/api/book/isbn/9787506365437?include=catalog%2Cseries&fetchSeries=true"));
        await(client().lookupISBN(u"9787506365437"_s, false));
        // Without the series the parameter is shortened, not removed, and "fetchSeries" is sent as
        // an explicit "false".
        QCOMPARE(m_server->lastRequest().queryValue(u"include"_s), u"catalog"_s);
        QCOMPARE(m_server->lastRequest().queryValue(u"fetchSeries"_s), u"false"_s);
    }

    void manualEntryAndShelfAdd()
    {
        // A 201 with no body is enough for both operations, as neither returns anything that is
        // checked here.
        m_server->route("POST", u"*"_s, FakeResponse::empty(201));
        BookDraft draft;
        draft.title = u"手记"_s;
        draft.published = u"2020"_s;
        draft.cover = u"covers/a.png"_s;
        await(client().createBook(draft));
        const QJsonObject body = bodyOf(m_server->lastRequest());
        // Three fields of the draft were filled in, but the body has 16 keys: fields left empty
        // are sent too, as "gist" and "summary" show below.
        QCOMPARE(body.size(), 16);
        // The publication date goes out under two names. The cover is sent as "img".
        QCOMPARE(body.value("pubdate"_L1), body.value("published"_L1));
        QCOMPARE(body.value("img"_L1), QJsonValue(u"covers/a.png"_s));
        QCOMPARE(body.value("gist"_L1), QJsonValue(u""_s));
        QCOMPARE(body.value("summary"_L1), QJsonValue(u""_s));
        await(client().addToShelf(u"8"_s));
        QCOMPARE(m_server->lastRequest().path, u"/api/userBook"_s);
        QCOMPARE(bodyOf(m_server->lastRequest()), (QJsonObject{{u"bookId"_s, u"8"_s}}));
    }

    void multipartBytes()
    {
        const QByteArray body = APIRequest::multipartBody("Corvanta-B", u"封面.jpg"_s, u"image/jpeg"_s, "\x01\x02");
        // The layout is exact: each header ends with CRLF, a blank line precedes the data, and a
        // CRLF before the closing boundary separates it from the data. The file name is sent as
        // plain UTF-8 bytes.
        QCOMPARE(body, QByteArray("--Corvanta-B\r\n"
                                  "Content-Disposition: form-data; name=\"file\"; filename=\"\xE5\xB0\x81\xE9\x9D\xA2.jpg\"\r\n"
                                  "Content-Type: image/jpeg\r\n\r\n"
                                  "\x01\x02"
                                  "\r\n--Corvanta-B--\r\n"));
        // A file name cannot end the quoted value or inject a header line.
        const QByteArray hostile = APIRequest::multipartBody("B", u"a\"b\r\nX-Evil: 1.png"_s, u"image/png"_s, "");
        // The quote becomes %22 and the line break %0D%0A, while blanks and the colon stay. The
        // injected header remains part of one quoted value.
        QVERIFY(hostile.contains("filename=\"a%22b%0D%0AX-Evil: 1.png\"\r\n"));
        QVERIFY(!hostile.contains("\r\nX-Evil"));
    }

    void mimeTypes_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("mime");
        // Letter case is ignored, as the upper-case rows show. An empty extension gives image/png.
        QTest::newRow("JPG") << u"JPG"_s << u"image/jpeg"_s;
        QTest::newRow("jpeg") << u"jpeg"_s << u"image/jpeg"_s;
        QTest::newRow("HEIC") << u"HEIC"_s << u"image/heic"_s;
        QTest::newRow("webp") << u"webp"_s << u"image/webp"_s;
        QTest::newRow("png") << u"png"_s << u"image/png"_s;
        QTest::newRow("gif") << u"gif"_s << u"image/gif"_s;
        QTest::newRow("BMP") << u"BMP"_s << u"image/bmp"_s;
        QTest::newRow("tif") << u"tif"_s << u"image/tiff"_s;
        QTest::newRow("tiff") << u"tiff"_s << u"image/tiff"_s;
        QTest::newRow("none") << QString() << u"image/png"_s;
    }

    void mimeTypes()
    {
        QFETCH(QString, extension);
        QFETCH(QString, mime);
        QCOMPARE(APIRequest::mimeTypeForExtension(extension), mime);
    }

    // The part of the multipart body that reached the server names the picture's real
    // type: by extension, else by its bytes; never a GIF, BMP or TIFF called PNG.
    void coverTypeOnTheWire_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("type");
        // The length is passed explicitly because the data contains zero bytes, at which a plain C
        // string would end. The literal is split before "D" because D is a hex digit and would
        // otherwise be read as part of the \x02 escape.
        const QByteArray gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x01\x00\x00"
                             "\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02" "D\x01\x00;",
                             43);
        // One red pixel: file header, info header, a padded row.
        const QByteArray bmp("BM\x3a\x00\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00"
                             "\x28\x00\x00\x00\x01\x00\x00\x00\x01\x00\x00\x00\x01\x00\x18\x00"
                             "\x00\x00\x00\x00\x04\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
                             "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xff\x00",
                             58);
        const QByteArray tiff("II*\x00\x08\x00\x00\x00\x00\x00", 10);
        const QByteArray bigEndianTiff("MM\x00*\x00\x00\x00\x08\x00\x00", 10);
        // In the first three rows the extension already names the type. The next two have none or
        // an unknown one, so the type has to come from the first bytes of the file.
        QTest::newRow("gif") << u"cover.gif"_s << gif << QByteArray("image/gif");
        QTest::newRow("BMP") << u"cover.BMP"_s << bmp << QByteArray("image/bmp");
        QTest::newRow("tif") << u"cover.tif"_s << tiff << QByteArray("image/tiff");
        QTest::newRow("gif, no extension") << u"cover"_s << gif << QByteArray("image/gif");
        QTest::newRow("tiff, unknown extension") << u"cover.scan"_s << bigEndianTiff << QByteArray("image/tiff");
        // Neither the name nor the bytes lead to a known picture type here, so the default
        // image/png is used.
        QTest::newRow("svg, no extension")
            << u"cover"_s << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\"/>") << QByteArray("image/png");
    }

    void coverTypeOnTheWire()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, type);
        QTemporaryDir dir;
        const QString path = dir.filePath(fileName);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        // QFile buffers what is written, so the file must be closed before the upload reads it;
        // otherwise it could still be empty on disk.
        file.close();
        m_server->route("POST", u"/api/files"_s, FakeResponse::json(R"({"data":{"path":"covers/x"}})"));

        const auto error = failureOf(reportingClient(QString()).uploadCover(path));
        QVERIFY2(!error, qPrintable(messageOf(error)));
        const RecordedRequest &request = m_server->lastRequest();
        const QByteArray contentType = request.header("Content-Type");
        // The boundary is taken from the received header, since the client makes it up and the
        // test cannot know it beforehand.
        const QByteArray boundary = contentType.mid(contentType.indexOf('=') + 1);
        const QByteArray head = "Content-Disposition: form-data; name=\"file\"; filename=\"" + fileName.toUtf8()
                                + "\"\r\nContent-Type: " + type + "\r\n\r\n";
        // The whole body is compared, so the picture must arrive byte for byte, zero bytes
        // included.
        QCOMPARE(request.body, "--" + boundary + "\r\n" + head + bytes + "\r\n--" + boundary + "--\r\n");
    }

    void coverUpload_data()
    {
        QTest::addColumn<FakeResponse>("response");
        QTest::addColumn<QString>("failure");
        QTest::newRow("ok, code text") << FakeResponse::json(R"({"code":"200","data":{"path":"covers/x.png"}})") << QString();
        QTest::newRow("ok, no code") << FakeResponse::json(R"({"data":{"path":"covers/x.png"}})") << QString();
        // An upload has its own fallback text and shows no HTTP number, unlike the other
        // operations with an unreadable error body.
        QTest::newRow("413 not JSON") << FakeResponse::html("<html>too big</html>", 413) << u"封面上传失败"_s;
        QTest::newRow("500 msg") << FakeResponse::json(R"({"msg":"甲","message":"乙"})", 500) << u"甲"_s;
        // A code of 201 in the envelope is a failure even with good "data" and an HTTP 200.
        QTest::newRow("code 201 msg") << FakeResponse::json(R"({"code":201,"msg":"甲","data":{"path":"p"}})") << u"甲"_s;
        QTest::newRow("code 201 bare") << FakeResponse::json(R"({"code":201,"data":{"path":"p"}})") << u"封面上传失败"_s;
        // The missing data counts first: the answer is a decoding error although it also has a
        // failing code and a usable "msg".
        QTest::newRow("null data with code") << FakeResponse::json(R"({"code":500,"msg":"甲","data":null})") << u"decoding"_s;
    }

    void coverUpload()
    {
        QFETCH(FakeResponse, response);
        QFETCH(QString, failure);
        QTemporaryDir dir;
        // The upper-case extension has to give image/jpeg while the file name is passed on
        // unchanged.
        const QString path = dir.filePath(u"cover.JPG"_s);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("\xFF\xD8\xFF image bytes");
        file.close();
        m_server->route("POST", u"/api/files"_s, response);

        const APIClient c = reportingClient(QString());
        const auto error = failureOf(c.uploadCover(path));
        // The file is suitable in each row, so the request is sent whatever the answer is, and the
        // checks on it hold for the failing rows too.
        const RecordedRequest &request = m_server->lastRequest();
        QVERIFY(!request.hasHeader("x-user-id"));
        const QByteArray contentType = request.header("Content-Type");
        QVERIFY(contentType.startsWith("multipart/form-data; boundary=Corvanta-"));
        const QByteArray boundary = contentType.mid(contentType.indexOf('=') + 1);
        // "Corvanta-" has 9 characters and 36 more follow, with their letters in upper case,
        // giving 45 in all.
        QCOMPARE(boundary.size(), 9 + 36);
        QCOMPARE(boundary.mid(9), boundary.mid(9).toUpper());
        // Builds the expected body with the same function the multipartBytes() test pins byte by
        // byte, here with the boundary that was received.
        QCOMPARE(request.body, APIRequest::multipartBody(boundary, u"cover.JPG"_s, u"image/jpeg"_s,
                                                         "\xFF\xD8\xFF image bytes"));
        if (failure.isEmpty()) {
            QVERIFY2(!error, qPrintable(messageOf(error)));
        } else if (failure == "decoding"_L1) {
            QVERIFY(holds<DecodingError>(error));
        } else {
            QCOMPARE(messageOf(error), failure);
            QCOMPARE(m_reported, QStringList{failure});
        }
    }

    void anUnsuitableCoverSendsNothing_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("failure");
        // The expected text stops at the colon because the reason after it comes from the system
        // and may vary. Hence the test compares only the beginning.
        QTest::newRow("missing") << u"missing"_s << u"无法读取文件“cover.png”："_s;
        QTest::newRow("folder") << u"folder"_s << u"“covers”不是普通文件，无法上传"_s;
        QTest::newRow("device") << u"device"_s << u"“zero”不是普通文件，无法上传"_s;
        // Opening a pipe for reading normally blocks until someone opens it for writing. The kind
        // of file must therefore be checked before it is opened, or this row would hang.
        QTest::newRow("pipe without writer") << u"pipe"_s << u"“pipe”不是普通文件，无法上传"_s;
        QTest::newRow("over 20 MB") << u"huge"_s << u"“huge.png”超过 20 MB，无法上传"_s;
    }

    void anUnsuitableCoverSendsNothing()
    {
        QFETCH(QString, kind);
        QFETCH(QString, failure);
        QTemporaryDir dir;
        QString path;
        if (kind == "missing"_L1) {
            path = dir.filePath(u"cover.png"_s);
        } else if (kind == "folder"_L1) {
            path = dir.filePath(u"covers"_s);
            QVERIFY(QDir().mkpath(path));
        } else if (kind == "device"_L1) {
            // This device delivers zero bytes without end, so a reader that waits for the end of
            // the file would never finish. Its size gives no warning either.
            path = u"/dev/zero"_s;
        } else if (kind == "pipe"_L1) {
            path = dir.filePath(u"pipe"_s);
            // mkfifo() wants the path in the file system's own encoding, which encodeName()
            // provides. 0600 lets just the owner read and write.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else {
            path = dir.filePath(u"huge.png"_s);
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // 20 971 521 bytes, one more than the limit, so the row also fails if the limit were a
            // little higher.
            QVERIFY(file.resize(20LL * 1024 * 1024 + 1)); // sparse: costs no disk
        }
        const auto error = failureOf(reportingClient(u"1"_s).uploadCover(path));
        QVERIFY(error);
        QVERIFY2(messageOf(error).startsWith(failure), qPrintable(messageOf(error)));
        // The file is judged before any connection is made, yet the refusal is still reported
        // once, like a failure of the request itself.
        QCOMPARE(m_server->requestCount(), 0);
        QCOMPARE(m_reported, QStringList{messageOf(error)});
    }

private:
    // For tests that do not look at reports: failures reach the caller alone. The server gets a
    // new address in init(), so a client must be made within the test that uses it.
    APIClient client(const QString &userID = u"1001"_s)
    {
        return APIClient::make(m_server->baseUrl().toString(), userID, &m_nam);
    }

    // The callback keeps a pointer to this object and appends to m_reported, so several clients
    // made in one test add to the same list in the order of their failures.
    APIClient reportingClient(const QString &userID)
    {
        return APIClient::make(m_server->baseUrl().toString(), userID, &m_nam,
                               [this](const QString &text) { m_reported << text; });
    }

    std::unique_ptr<FakeHttpServer> m_server;
    // Clients are handed its address, so it has to outlive them. It is not renewed by init().
    QNetworkAccessManager m_nam;
    // Holds the texts passed to the callbacks of reportingClient(), in order. init() empties it,
    // so a test can compare the complete list.
    QStringList m_reported;
};

// Starts a QCoreApplication, which gives timers and network replies their event loop without
// needing a display.
QTEST_GUILESS_MAIN(TestAPIClient)
#include "tst_apiclient.moc"
