/*
 * Drives a DoubanLoginModel through its QR, SMS and password sign-ins against a local fake HTTP
 * server, and checks the visible state, the requests sent and what the owner is told. A test
 * scripts answers with route(), calls the model, then lets the event loop run in QTRY_ macros,
 * because replies, polls and hand-overs complete asynchronously. The model's two callbacks write
 * into a shared Owner record, which the tests read as the outcome of the attempt. init() builds
 * the server and the Owner before the model that depends on them, and cleanup() ends the model
 * before the server goes away.
 */
#include "AccountsFixture.h"
#include "FakeHttpServer.h"
#include "TestSupport.h"
#include "core/AppError.h"
#include "signin/DoubanLoginModel.h"

#include <QHash>
#include <QNetworkCookie>
#include <QSignalSpy>
#include <QTimeZone>
#include <QUrlQuery>

#include <qcoro/qcorotimer.h>
#include <QTest>
#include <QTimer>
#include <QEventLoop>

using namespace TestSupport;
using namespace AccountsFixture;
using namespace Qt::StringLiterals;

// Both types are columns of data-driven tests. They travel through QVariant there, so QFETCH needs
// them to be registered as metatypes.
Q_DECLARE_METATYPE(FakeResponse)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// The same constants serve the route() calls and the request counts, so a test cannot answer one
// path and count another.
const QString kPhonePath = actionPath(u"request_phone_code"_s);
const QString kVerifyPath = actionPath(u"verify_phone_code"_s);
const QString kBasicPath = actionPath(u"basic"_s);
const QString kCodePath = actionPath(u"qrlogin_code"_s);
const QString kStatusPath = actionPath(u"qrlogin_status"_s);

// What the owner of the model saw: the hand-overs and the end of the attempt.
struct Owner {
    // Counted once the simulated delay is over, so a failed hand-over counts and one that is still
    // sleeping does not.
    int handOvers = 0;
    // Holds the names of the latest hand-over only; handOver() clears the list before filling it.
    QList<QByteArray> handedCookieNames;
    // While set, each hand-over throws an AppError with this text. Tests reset it to let a retry
    // succeed.
    std::optional<QString> failHandOverWith;
    // Raised to 100 ms by handOverFailingAfterCancel(), which needs room to cancel while the
    // hand-over is still running.
    std::chrono::milliseconds handOverTime{5};
    // One entry for each call of the finish callback. A null pointer means success; a cancelled
    // attempt leaves an exception here. The size therefore also shows whether an end was reported
    // twice.
    QList<std::exception_ptr> finishes;
    bool destroyModelOnFinish = false;
    // Points at the fixture's unique_ptr and not at the model itself, so the finish callback can
    // destroy the model and the test can see m_model become null.
    std::unique_ptr<DoubanLoginModel> *model = nullptr;
};

// Both parameters are taken by value because the coroutine is suspended at the co_await:
// references could dangle by the time it resumes. Its own share of the Owner also lets a hand-over
// finish after the model that started it is gone.
QCoro::Task<> handOver(std::shared_ptr<Owner> owner, QList<QNetworkCookie> cookies)
{
    co_await QCoro::sleepFor(owner->handOverTime); // a hand-over is never instant
    // Counting comes before the throw, so failedHandOverIsRetriedBySubmit() sees 1 after the
    // failure and 2 after the retry.
    ++owner->handOvers;
    owner->handedCookieNames.clear();
    for (const QNetworkCookie &cookie : cookies)
        owner->handedCookieNames << cookie.name();
    if (owner->failHandOverWith)
        throw AppError(*owner->failHandOverWith);
}

// Runs the event loop at full speed until `done` holds (QTRY_ sleeps between checks,
// which makes a long exchange of quick requests slow).
bool runUntil(const std::function<bool()> &done, int timeoutMs = 20'000)
{
    QEventLoop loop;
    QTimer check;
    // The condition is tested from a 1 ms timer inside the running loop, so network events are
    // handled between two checks without a nested wait.
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    check.start(1);
    // The loop is the context object of this single shot. If the condition holds early, the loop
    // is destroyed on return and the pending timeout goes with it.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    // Evaluated again because the loop also quits on timeout; the caller then gets false unless
    // the condition has just become true.
    return done();
}

// The domain is set explicitly so that a test can offer one cookie for the fake server's host and
// one for a foreign host. The path "/" matches every request path.
QNetworkCookie cookie(const QByteArray &name, const QByteArray &value, const QString &domain)
{
    QNetworkCookie result(name, value);
    result.setDomain(domain);
    result.setPath(u"/"_s);
    return result;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name. init() and cleanup() run around every row, so no server, owner or model
// is carried from one row to the next.
class TestDoubanLoginModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_server = std::make_unique<FakeHttpServer>();
        QVERIFY(m_server->listen());
        serveLoginPage(*m_server);
        m_owner = std::make_shared<Owner>();
        // Time stands still unless a test assigns m_now, which makes the SMS retry time exactly
        // predictable.
        m_now = QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);
        makeModel();
    }

    void cleanup()
    {
        // The pointer is null here when the test or the finish callback has already destroyed the
        // model.
        if (m_model)
            m_model->cancel();
        m_model.reset();
        // Let aborted replies and stopped waits finish their coroutines.
        QTest::qWait(20);
        // The server goes last, so that replies aborted by the cancel can wind down while their
        // peer still exists.
        m_server.reset();
    }

    void newModel()
    {
        QCOMPARE(m_model->mode(), DoubanLoginModel::Mode::QR);
        QCOMPARE(m_model->areaCode(), u"+86"_s);
        QCOMPARE(m_model->qrState(), DoubanLoginModel::QRState::Loading);
        QVERIFY(m_model->qrImage().isNull());
        QVERIFY(!m_model->isBusy());
        QVERIFY(!m_model->errorMessage() && !m_model->infoMessage() && !m_model->smsRetryAt());
        QVERIFY(!m_model->challenge());
        QVERIFY(!m_model->authenticated());
        QVERIFY(m_model->isActive());
        QCOMPARE(m_server->requestCount(), 0); // nothing starts before start()

        // The first request is left hanging so that the flow stays where it is and a second
        // request could only come from the second start().
        m_server->route("POST", kCodePath, FakeResponse::neverAnswer());
        m_model->start();
        m_model->start();
        QTRY_COMPARE(m_server->requestCount("POST", kCodePath), 1);
        // A short run of the event loop gives an unwanted second request the chance to arrive
        // before the count is repeated.
        QTest::qWait(20);
        QCOMPARE(m_server->requestCount("POST", kCodePath), 1);
    }

    void modeRawValues()
    {
        QCOMPARE(DoubanLoginModel::rawValue(DoubanLoginModel::Mode::QR), u"扫码登录"_s);
        QCOMPARE(DoubanLoginModel::rawValue(DoubanLoginModel::Mode::SMS), u"验证码登录"_s);
        QCOMPARE(DoubanLoginModel::rawValue(DoubanLoginModel::Mode::Password), u"密码登录"_s);
        for (const auto mode : DoubanLoginModel::allModes())
            QCOMPARE(DoubanLoginModel::modeFromRawValue(DoubanLoginModel::rawValue(mode)), mode);
        // The trailing blank makes the text unknown: raw values are matched exactly, without
        // trimming, and a text without a match gives an empty optional.
        QVERIFY(!DoubanLoginModel::modeFromRawValue(u"扫码登录 "_s));
    }

    // ---- QR ----------------------------------------------------------------------

    void qrSignIn()
    {
        m_server->route("POST", kCodePath, qrCode(u"T1"_s));
        // Exactly two answers are scripted, one for each expected poll; the flow has to stop
        // polling once "login" has been answered.
        QStringList statuses{u"scan"_s, u"login"_s};
        QList<DoubanLoginModel::QRState> seen;
        m_server->route("GET", kStatusPath, [&](const RecordedRequest &) {
            // The state is sampled when a poll reaches the server, so it shows the effect of the
            // previous answer. The first poll sees Waiting, since the code has just been shown;
            // the second sees Scanned, the result of "scan".
            seen << m_model->qrState();
            const QString status = statuses.takeFirst();
            // The word "login" alone does not sign in: this answer has to bring the login cookie
            // too, as signedInWithoutTheLoginCookieInQRMode() shows.
            return status == u"login"_s ? signedIn(QJsonObject{{u"login_status"_s, status}}) : qrStatus(status);
        });
        m_model->start();
        QTRY_COMPARE(m_owner->finishes.size(), 1);

        QCOMPARE(seen, (QList{DoubanLoginModel::QRState::Waiting, DoubanLoginModel::QRState::Scanned}));
        QVERIFY(!m_owner->finishes.first()); // success
        QCOMPARE(m_owner->handOvers, 1);
        QVERIFY(m_owner->handedCookieNames.contains("dbcl2"));
        QVERIFY(!m_model->isActive());
        QVERIFY(m_model->authenticated());
        QVERIFY(m_model->qrImage().isNull());
        QVERIFY(m_model->client()->isInvalidated());
        // The raw target is compared, which pins the query order as well as the two values: ck
        // from the login page and the token of the displayed code.
        for (const RecordedRequest &request : m_server->requests()) {
            if (request.path == kStatusPath)
                QCOMPARE(request.target, QByteArray("/j/mobile/login/qrlogin_status?ck=ck-from-page&code=T1"));
        }

        // The attempt is over: nothing starts again and no second end is reported.
        m_model->cancel();
        m_model->refreshQR();
        m_model->submit();
        // Gives work wrongly started by the three calls above time to show up in the counts below.
        QTest::qWait(20);
        QCOMPARE(m_owner->finishes.size(), 1);
        QCOMPARE(m_owner->handOvers, 1);
    }

    // The status request is left hanging, which holds the flow in Waiting long enough to look at
    // the decoded picture.
    void qrPictureIsShownWhileWaiting()
    {
        m_server->route("POST", kCodePath, qrCode(u"T1"_s));
        m_server->route("GET", kStatusPath, FakeResponse::neverAnswer());
        m_model->start();
        QTRY_COMPARE(m_model->qrState(), DoubanLoginModel::QRState::Waiting);
        QCOMPARE(m_model->qrImage().size(), QSize(4, 4));
        QVERIFY(!m_model->isBusy()); // the QR flow leaves the other controls usable
    }

    void qrPollingRunsOutAfter120UnknownStatuses()
    {
        m_server->route("POST", kCodePath, qrCode(u"T1"_s));
        int polls = 0;
        // The remainder rotates the three answers: poll 1 gives a payload without a status, poll 2
        // no payload, poll 3 the word "pending", then it repeats. Over 120 polls each kind is seen
        // 40 times, and none of them may end the flow or reset its count.
        m_server->route("GET", kStatusPath, [&polls](const RecordedRequest &) {
            // Unknown words, no status and no payload all change nothing.
            switch (++polls % 3) {
            case 0:
                return qrStatus(u"pending"_s);
            case 1:
                return success({{u"code"_s, u"T1"_s}});
            default:
                return success();
            }
        });
        m_model->start();
        QVERIFY(runUntil([this] { return m_model->qrState() == DoubanLoginModel::QRState::Expired; }));
        // The limit is a number of polls and not a time span, so it is reached quickly with the 1
        // ms interval of makeModel(). Running out gives Expired without an error text, unlike a
        // failure.
        QCOMPARE(m_server->requestCount("GET", kStatusPath), 120);
        QVERIFY(!m_model->errorMessage());
        QCOMPARE(m_owner->finishes.size(), 0);
        QTest::qWait(20);
        QCOMPARE(m_server->requestCount("GET", kStatusPath), 120);
    }

    // In both rows the expected number of requests equals the length of the list, because only the
    // last word ends the polling. In the second row, a comparison ignoring case would already stop
    // at "INVALID", after one request instead of three.
    void qrStatusEndsThePolling_data()
    {
        QTest::addColumn<QStringList>("statuses");
        QTest::addColumn<DoubanLoginModel::QRState>("finalState");
        QTest::addColumn<int>("statusRequests");
        QTest::newRow("invalid") << QStringList{u"scan"_s, u"invalid"_s} << DoubanLoginModel::QRState::Expired << 2;
        QTest::newRow("statuses are case-sensitive")
            << QStringList{u"INVALID"_s, u"Login"_s, u"invalid"_s} << DoubanLoginModel::QRState::Expired << 3;
    }

    void qrStatusEndsThePolling()
    {
        QFETCH(QStringList, statuses);
        QFETCH(DoubanLoginModel::QRState, finalState);
        QFETCH(int, statusRequests);
        m_server->route("POST", kCodePath, qrCode(u"T1"_s));
        m_server->route("GET", kStatusPath, [&statuses](const RecordedRequest &) {
            // When the list is used up, a further poll is left hanging. It then shows as a wrong
            // request count instead of taking from an empty list.
            return statuses.isEmpty() ? FakeResponse::neverAnswer() : qrStatus(statuses.takeFirst());
        });
        m_model->start();
        QTRY_COMPARE(m_model->qrState(), finalState);
        QTest::qWait(20);
        QCOMPARE(m_server->requestCount("GET", kStatusPath), statusRequests);
        QVERIFY(!m_model->errorMessage());
    }

    void qrCancelledOnThePhoneKeepsTheCode()
    {
        m_server->route("POST", kCodePath, qrCode(u"T1"_s));
        QStringList statuses{u"scan"_s, u"cancel"_s};
        m_server->route("GET", kStatusPath, [&statuses](const RecordedRequest &) {
            return statuses.isEmpty() ? FakeResponse::neverAnswer() : qrStatus(statuses.takeFirst());
        });
        m_model->start();
        // The third poll is sent only after the "cancel" answer has been processed, so waiting for
        // it guarantees that the state below is the one after the cancellation: back from Scanned
        // to Waiting.
        QTRY_COMPARE(m_server->requestCount("GET", kStatusPath), 3);
        QCOMPARE(m_model->qrState(), DoubanLoginModel::QRState::Waiting);
        QCOMPARE(m_model->infoMessage(), u"手机端已取消，可重新扫码"_s);
        QVERIFY(!m_model->errorMessage());
        // One code request, and the same token in each poll, show that the picture on screen stays
        // valid and is not replaced.
        QCOMPARE(m_server->requestCount("POST", kCodePath), 1);
        for (const RecordedRequest &request : m_server->requests()) {
            if (request.path == kStatusPath)
                QCOMPARE(request.queryValue(u"code"_s), u"T1"_s);
        }
    }

    // Each row breaks the flow at one stage, and the text tells which: a missing token or picture,
    // a picture that cannot be decoded, an address that is refused, or a failing request. Where
    // the code answer is already the bad one, the status answer is only there to fill the column.
    void qrFailures_data()
    {
        QTest::addColumn<FakeResponse>("codeAnswer");
        QTest::addColumn<FakeResponse>("statusAnswer");
        QTest::addColumn<QString>("message");
        QTest::newRow("no token") << success({{u"img"_s, pngDataAddress()}}) << qrStatus(u"scan"_s)
                                  << u"二维码获取失败，请刷新重试"_s;
        QTest::newRow("no picture") << success({{u"code"_s, u"T"_s}}) << qrStatus(u"scan"_s)
                                    << u"二维码获取失败，请刷新重试"_s;
        QTest::newRow("no payload") << success() << qrStatus(u"scan"_s) << u"二维码获取失败，请刷新重试"_s;
        // The address is well formed and its base64 is valid; only the decoded bytes are no image.
        // That separates this text from the one for a missing picture.
        QTest::newRow("picture not decodable")
            << qrCode(u"T"_s, u"data:image/png;base64,"_s + QString::fromLatin1(QByteArray("not a png").toBase64()))
            << qrStatus(u"scan"_s) << u"二维码加载失败，请刷新重试"_s;
        // A drawing may name files of this disk that it would draw: it is not read.
        const QByteArray drawing = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"40\">"
                                   "<rect width=\"40\" height=\"40\" fill=\"black\"/></svg>";
        QTest::newRow("picture is an SVG drawing")
            << qrCode(u"T"_s, u"data:image/svg+xml;base64,"_s + QString::fromLatin1(drawing.toBase64()))
            << qrStatus(u"scan"_s) << u"二维码加载失败，请刷新重试"_s;
        QTest::newRow("picture address refused") << qrCode(u"T"_s, u"https://example.org/qr.png"_s)
                                                 << qrStatus(u"scan"_s) << u"二维码地址无效，请刷新"_s;
        QTest::newRow("status request fails") << qrCode(u"T"_s) << FakeResponse::empty(502)
                                              << u"连接豆瓣失败，请稍后重试"_s;
        QTest::newRow("service refuses the code") << failed(u"稍后再试"_s) << qrStatus(u"scan"_s) << u"稍后再试"_s;
    }

    void qrFailures()
    {
        QFETCH(FakeResponse, codeAnswer);
        QFETCH(FakeResponse, statusAnswer);
        QFETCH(QString, message);
        m_server->route("POST", kCodePath, codeAnswer);
        m_server->route("GET", kStatusPath, statusAnswer);
        m_model->start();
        QTRY_COMPARE(m_model->qrState(), DoubanLoginModel::QRState::Failed);
        QCOMPARE(m_model->errorMessage(), message);
        QVERIFY(!m_model->isBusy());
        QTest::qWait(20);
        // The bound is 1 and not 0 because the row with the failing status request needs one poll
        // to fail; the rows that fail earlier send none.
        QVERIFY(m_server->requestCount("GET", kStatusPath) <= 1); // a failed status request ends the flow

        // Refreshing starts over with a new code and clears the error.
        m_server->route("POST", kCodePath, qrCode(u"T2"_s));
        m_server->route("GET", kStatusPath, FakeResponse::neverAnswer());
        m_model->refreshQR();
        // Checked before the event loop runs again, so refreshQR() itself has to clear the error
        // and return to Loading, without waiting for the answer.
        QVERIFY(!m_model->errorMessage());
        QCOMPARE(m_model->qrState(), DoubanLoginModel::QRState::Loading);
        QTRY_COMPARE(m_model->qrState(), DoubanLoginModel::QRState::Waiting);
    }

    // ---- SMS -----------------------------------------------------------------------

    void smsSignIn()
    {
        m_server->route("POST", kPhonePath, success());
        m_server->route("POST", kVerifyPath, signedIn());
        m_model->select(DoubanLoginModel::Mode::SMS);
        QCOMPARE(m_model->mode(), DoubanLoginModel::Mode::SMS);
        // Blanks and the line break around both inputs have to be gone in the request body below.
        // The plus sign is sent as %2B, since a bare plus in a form body is read as a blank.
        m_model->setAreaCode(u" +86 "_s);
        m_model->setPhone(u"13800138000\n"_s);

        m_model->sendSMS();
        // sendSMS() becomes busy before it returns, so the result can be checked here without
        // running the event loop.
        QVERIFY(m_model->isBusy());
        QTRY_VERIFY(!m_model->isBusy());
        QCOMPARE(m_server->lastRequest().body,
                 QByteArray("analytics=analytics_log&area_code=%2B86&ck=ck-from-page&number=13800138000"));
        QCOMPARE(m_model->infoMessage(), u"发送请求已受理，请查看短信；未收到可稍后重试"_s);
        // The retry time is the clock's time plus 60 seconds: sent at 12:00:00, allowed again from
        // 12:01:00.
        QCOMPARE(m_model->smsRetryAt(), m_now.addSecs(60));

        // Early requests are refused without a word; the retry time itself is allowed.
        m_now = m_now.addSecs(59);
        // At 12:00:59 the call has no effect. One second later the clock equals the retry time and
        // the call goes through, so the limit is inclusive and two requests are counted in the
        // end.
        m_model->sendSMS();
        QVERIFY(!m_model->isBusy());
        m_now = m_now.addSecs(1);
        m_model->sendSMS();
        QVERIFY(m_model->isBusy());
        QTRY_VERIFY(!m_model->isBusy());
        QCOMPARE(m_server->requestCount("POST", kPhonePath), 2);

        m_model->setCode(u" 123456 "_s);
        m_model->submit();
        QTRY_COMPARE(m_owner->finishes.size(), 1);
        QVERIFY(!m_owner->finishes.first());
        QCOMPARE(m_server->lastRequest().path, kVerifyPath);
        QCOMPARE(m_server->lastRequest().body,
                 QByteArray("area_code=%2B86&ck=ck-from-page&code=123456&number=13800138000"));
        QCOMPARE(m_owner->handOvers, 1);
        QVERIFY(m_model->code().isEmpty());
    }

    // The rows bracket the limits. The number needs 5 to 15 digits, and exactly 11 with +86: ten
    // digits pass with +1 but not with +86. The area code needs a plus sign followed by digits
    // only, and +12345 is already too long. Blanks are dropped at the ends only, and full-width
    // digits count as digits.
    void phoneValidation_data()
    {
        QTest::addColumn<QString>("areaCode");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<bool>("valid");
        QTest::newRow("+86 with 11 digits") << u"+86"_s << u"13800138000"_s << true;
        QTest::newRow("+86 with 10 digits") << u"+86"_s << u"1380013800"_s << false;
        QTest::newRow("one-digit area code, 10 digits") << u"+1"_s << u"2025550123"_s << true;
        QTest::newRow("blanks around the area code") << u"  +852 "_s << u"91234567"_s << true;
        QTest::newRow("full-width digits") << u"+852"_s << u"９１２３４５６７"_s << true;
        QTest::newRow("no plus sign") << u"86"_s << u"13800138000"_s << false;
        QTest::newRow("plus sign alone") << u"+"_s << u"13800138000"_s << false;
        QTest::newRow("six characters") << u"+12345"_s << u"13800138000"_s << false;
        QTest::newRow("letter in area code") << u"+8a"_s << u"13800138000"_s << false;
        QTest::newRow("4 digits") << u"+1"_s << u"1234"_s << false;
        QTest::newRow("5 digits") << u"+1"_s << u"12345"_s << true;
        QTest::newRow("15 digits") << u"+1"_s << u"123456789012345"_s << true;
        QTest::newRow("16 digits") << u"+1"_s << u"1234567890123456"_s << false;
        QTest::newRow("blanks between digits") << u"+1"_s << u"202 555 0123"_s << false;
    }

    void phoneValidation()
    {
        QFETCH(QString, areaCode);
        QFETCH(QString, phone);
        QFETCH(bool, valid);
        // With no answer coming, an accepted request stays busy, so isBusy() can be compared with
        // the expected validity straight after the call.
        m_server->route("POST", kPhonePath, FakeResponse::neverAnswer());
        m_model->select(DoubanLoginModel::Mode::SMS);
        m_model->setAreaCode(areaCode);
        m_model->setPhone(phone);
        m_model->sendSMS();
        QCOMPARE(m_model->isBusy(), valid);
        QCOMPARE(m_model->errorMessage(), valid ? std::nullopt : std::optional(u"请输入正确的区号和手机号"_s));
        if (valid) {
            QTRY_COMPARE(m_server->requestCount("POST", kPhonePath), 1);
            const RecordedRequest request = m_server->lastRequest();
            // The value is decoded before the comparison, which turns %2B back into a plus sign;
            // the expected text can then be derived from the row by trimming it.
            QCOMPARE(QUrlQuery(QString::fromUtf8(request.body)).queryItemValue(u"area_code"_s, QUrl::FullyDecoded),
                     areaCode.trimmed());
        }
    }

    void smsCodeValidation_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("valid");
        // Accepted because the code is trimmed before it is checked. The blanks-only row fails for
        // the same reason: nothing is left of it.
        QTest::newRow("six digits in blanks") << u" 654321 "_s << true;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("blanks only") << u"   "_s << false;
        QTest::newRow("letter") << u"12a456"_s << false;
    }

    void smsCodeValidation()
    {
        QFETCH(QString, code);
        QFETCH(bool, valid);
        m_server->route("POST", kVerifyPath, FakeResponse::neverAnswer());
        m_model->select(DoubanLoginModel::Mode::SMS);
        // A valid number is needed first, because submit() checks the phone before the code and
        // would otherwise report the phone.
        m_model->setPhone(u"13800138000"_s);
        m_model->setCode(code);
        m_model->submit();
        QCOMPARE(m_model->isBusy(), valid);
        QCOMPARE(m_model->errorMessage(), valid ? std::nullopt : std::optional(u"请输入短信验证码"_s));
    }

    void validationKeepsTheInformationLine()
    {
        m_server->route("POST", kPhonePath, success());
        m_model->select(DoubanLoginModel::Mode::SMS);
        m_model->setPhone(u"13800138000"_s);
        m_model->sendSMS();
        // The accepted request leaves its information line in place; the failed validation that
        // follows may add an error beside it but must not remove it.
        QTRY_VERIFY(m_model->infoMessage());
        m_model->submit(); // no code
        QCOMPARE(m_model->errorMessage(), u"请输入短信验证码"_s);
        QVERIFY(m_model->infoMessage());
    }

    // ---- password --------------------------------------------------------------------

    void passwordSignIn()
    {
        m_server->route("POST", kBasicPath, signedIn());
        m_model->select(DoubanLoginModel::Mode::Password);
        // The account is trimmed but the password is sent as typed: " p w+ " arrives as
        // %20p%20w%2B%20, with its outer blanks kept.
        m_model->setAccount(u" reader@example.org "_s);
        m_model->setPassword(u" p w+ "_s);
        m_model->submit();
        QVERIFY(m_model->isBusy());
        QTRY_COMPARE(m_owner->finishes.size(), 1);
        QVERIFY(!m_owner->finishes.first());
        QCOMPARE(m_server->lastRequest().body,
                 QByteArray("ck=ck-from-page&name=reader%40example.org&password=%20p%20w%2B%20&remember=true"));
        QCOMPARE(m_owner->handOvers, 1);
        QVERIFY(m_model->password().isEmpty());
        QVERIFY(!m_model->isActive());
        // start() was not called and the mode was changed first, so no QR flow may have run in the
        // background.
        QCOMPARE(m_server->requestCount("POST", kCodePath), 0);
    }

    // The account is judged after trimming and the password by emptiness alone, which matches what
    // is sent: blanks in a password are significant.
    void accountValidation_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("valid");
        QTest::newRow("blank account") << u"   "_s << u"secret"_s << false;
        QTest::newRow("empty password") << u"reader"_s << QString() << false;
        QTest::newRow("blank password is a password") << u"reader"_s << u"   "_s << true;
    }

    void accountValidation()
    {
        QFETCH(QString, account);
        QFETCH(QString, password);
        QFETCH(bool, valid);
        m_server->route("POST", kBasicPath, FakeResponse::neverAnswer());
        m_model->select(DoubanLoginModel::Mode::Password);
        m_model->setAccount(account);
        m_model->setPassword(password);
        m_model->submit();
        QCOMPARE(m_model->isBusy(), valid);
        QCOMPARE(m_model->errorMessage(), valid ? std::nullopt : std::optional(u"请输入账号和密码"_s));
    }

    // A message asking for a field goes when that field changes; a change of another
    // field, or of the same field to the same text, leaves it.
    void aMissingFieldMessageGoesWhenItsFieldChanges_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("clears");
        // The mode is carried as an int in the table and converted back in the test.
        const int password = int(DoubanLoginModel::Mode::Password);
        const int sms = int(DoubanLoginModel::Mode::SMS);
        QTest::newRow("account, account typed") << password << u"请输入账号和密码"_s << u"account"_s << true;
        QTest::newRow("account, password typed") << password << u"请输入账号和密码"_s << u"password"_s << true;
        QTest::newRow("phone, phone typed") << sms << u"请输入正确的区号和手机号"_s << u"phone"_s << true;
        QTest::newRow("phone, area code typed") << sms << u"请输入正确的区号和手机号"_s << u"areaCode"_s << true;
        // The code belongs to another message than the phone, so typing it leaves the request for
        // a phone number standing, although both are fields of the SMS mode.
        QTest::newRow("phone, code typed") << sms << u"请输入正确的区号和手机号"_s << u"code"_s << false;
        QTest::newRow("code, code typed") << sms << u"请输入短信验证码"_s << u"code"_s << true;
        QTest::newRow("code, phone typed") << sms << u"请输入短信验证码"_s << u"phone"_s << false;
    }

    void aMissingFieldMessageGoesWhenItsFieldChanges()
    {
        QFETCH(int, mode);
        QFETCH(QString, message);
        QFETCH(QString, field);
        QFETCH(bool, clears);
        m_model->select(DoubanLoginModel::Mode(mode));
        // An SMS submit with empty fields stops at the phone, so a valid number has to be in place
        // to reach the message about the code. The other rows get their message from the fields
        // left empty.
        if (message == u"请输入短信验证码"_s)
            m_model->setPhone(u"13800138000"_s);
        m_model->submit();
        QCOMPARE(m_model->errorMessage(), std::optional(message));
        // Maps the field column to a setter, so one body serves all rows. A field name in the
        // table has to be a key here, as a lookup that misses yields a null member pointer. The
        // text "1" differs from what each field holds before, so each call is a real change.
        const QHash<QString, void (DoubanLoginModel::*)(const QString &)> setters{
            {u"account"_s, &DoubanLoginModel::setAccount}, {u"password"_s, &DoubanLoginModel::setPassword},
            {u"phone"_s, &DoubanLoginModel::setPhone},     {u"areaCode"_s, &DoubanLoginModel::setAreaCode},
            {u"code"_s, &DoubanLoginModel::setCode}};
        (m_model.get()->*setters.value(field))(u"1"_s);
        QCOMPARE(m_model->errorMessage(), clears ? std::nullopt : std::optional(message));
    }

    void serviceErrorIsShown()
    {
        m_server->route("POST", kBasicPath, failed(u"用户名或密码错误"_s));
        submitPassword();
        QTRY_COMPARE(m_model->errorMessage(), u"用户名或密码错误"_s);
        QVERIFY(!m_model->isBusy());
        // A failure marks the QR pane only while the QR mode is selected; here the state keeps its
        // initial value. The attempt also stays open, so the user can correct the password and
        // submit again.
        QCOMPARE(m_model->qrState(), DoubanLoginModel::QRState::Loading); // not in QR mode
        QCOMPARE(m_owner->finishes.size(), 0);
        QVERIFY(m_model->isActive());
    }

    void requiresQRSwitchesToTheQRCode()
    {
        // The message field holds a code word here, which switches the method instead of being
        // displayed as the error.
        m_server->route("POST", kBasicPath, answer({{u"status"_s, u"failed"_s}, {u"message"_s, u"uncommon_loc_login"_s}}));
        m_server->route("POST", kCodePath, FakeResponse::neverAnswer());
        submitPassword();
        QTRY_COMPARE(m_model->mode(), DoubanLoginModel::Mode::QR);
        QCOMPARE(m_model->infoMessage(), u"豆瓣要求使用常用设备扫码，请使用豆瓣 App 登录"_s);
        QVERIFY(!m_model->errorMessage());
        QVERIFY(!m_model->isBusy());
        QCOMPARE(m_model->qrState(), DoubanLoginModel::QRState::Loading);
        // start() was not called in this test, so the switch itself has to begin the QR flow.
        QTRY_COMPARE(m_server->requestCount("POST", kCodePath), 1);
    }

    void signedInWithoutTheLoginCookie()
    {
        // The service reports success but sets no login cookie. The cookie decides: without it
        // nothing is handed over, and the attempt stays open for another try.
        m_server->route("POST", kBasicPath, success());
        submitPassword();
        QTRY_VERIFY(!m_model->isBusy());
        QCOMPARE(m_model->errorMessage(), u"尚未取得登录态。若手机号未注册，请先在豆瓣 App 完成注册后再登录"_s);
        QVERIFY(!m_model->authenticated());
        QCOMPARE(m_owner->handOvers, 0);
        QCOMPARE(m_owner->finishes.size(), 0);
        QVERIFY(m_model->isActive());
    }

    void signedInWithoutTheLoginCookieInQRMode()
    {
        m_server->route("POST", kCodePath, qrCode(u"T1"_s));
        m_server->route("GET", kStatusPath, qrStatus(u"login"_s));
        m_model->start();
        // The error text is the same as in the password mode, but here the QR pane has to fail as
        // well, which ends the polling even though the server would keep answering "login".
        QTRY_COMPARE(m_model->qrState(), DoubanLoginModel::QRState::Failed);
        QCOMPARE(m_model->errorMessage(), u"尚未取得登录态。若手机号未注册，请先在豆瓣 App 完成注册后再登录"_s);
        QCOMPARE(m_owner->finishes.size(), 0);
    }

    // ---- hand-over ---------------------------------------------------------------------

    void failedHandOverIsRetriedBySubmit()
    {
        // The sign-in itself succeeds and only the owner's step fails. The model therefore stays
        // authenticated and active, and can drop the password, since a retry no longer needs it.
        m_server->route("POST", kBasicPath, signedIn());
        m_owner->failHandOverWith = u"服务器返回了无法识别的数据"_s;
        submitPassword();
        QTRY_COMPARE(m_owner->handOvers, 1);
        QTRY_VERIFY(!m_model->isBusy());
        QCOMPARE(m_model->errorMessage(), u"服务器返回了无法识别的数据"_s);
        QVERIFY(m_model->authenticated());
        QVERIFY(m_model->isActive());
        QVERIFY(m_model->password().isEmpty());
        QCOMPARE(m_owner->finishes.size(), 0);

        // Only the hand-over runs again, whatever the mode and fields say now.
        m_owner->failHandOverWith.reset();
        // The SMS fields are empty, so an ordinary submit() would end in a validation error. That
        // it becomes busy instead, with the request counts unchanged, shows that the pending
        // hand-over takes precedence over the form.
        m_model->select(DoubanLoginModel::Mode::SMS);
        m_model->submit();
        QVERIFY(m_model->isBusy());
        QVERIFY(!m_model->errorMessage());
        QTRY_COMPARE(m_owner->finishes.size(), 1);
        QVERIFY(!m_owner->finishes.first());
        QCOMPARE(m_owner->handOvers, 2);
        QCOMPARE(m_server->requestCount("POST", kBasicPath), 1);
        QCOMPARE(m_server->requestCount("POST", kVerifyPath), 0);
        // Leaves time for a second end to be reported by mistake.
        QTest::qWait(20);
        QCOMPARE(m_owner->finishes.size(), 1);
    }

    void ownerMayDestroyTheModelWhenItEnds_data()
    {
        QTest::addColumn<bool>("bySuccess");
        QTest::newRow("success") << true;
        QTest::newRow("cancel") << false;
    }

    void ownerMayDestroyTheModelWhenItEnds()
    {
        QFETCH(bool, bySuccess);
        m_owner->destroyModelOnFinish = true;
        m_server->route("POST", kBasicPath, bySuccess ? signedIn() : FakeResponse::neverAnswer());
        submitPassword();
        if (!bySuccess) {
            QTRY_COMPARE(m_server->requestCount("POST", kBasicPath), 1);
            // cancel() reports the end before it returns, so the model is destroyed here inside
            // its own member function. It must not touch its members after calling the finish
            // callback.
            m_model->cancel();
        }
        QTRY_VERIFY(!m_model);
        QCOMPARE(m_owner->finishes.size(), 1);
        // The exception pointer is null after success and set after a cancel, hence the negation.
        QCOMPARE(bool(m_owner->finishes.first()), !bySuccess);
        // Coroutines that were suspended when the model was destroyed get a chance to resume here,
        // where any use of the dead model would surface.
        QTest::qWait(20);
    }

    // ---- captcha --------------------------------------------------------------------

    void captchaDuringPasswordSignIn()
    {
        int basics = 0;
        m_server->route("POST", kBasicPath, [&basics](const RecordedRequest &) {
            // The first request is answered with a captcha and the repeated one with a sign-in, so
            // reaching the end requires the model to send its pending action again.
            return ++basics == 1 ? captchaRequired(u"2009"_s) : signedIn();
        });
        submitPassword();
        QTRY_VERIFY(m_model->challenge());
        QVERIFY(!m_model->isBusy());
        QVERIFY(!m_model->errorMessage());
        QCOMPARE(m_model->challenge()->appID, u"2009"_s);
        QCOMPARE(m_model->challenge()->scriptURL, QUrl(u"https://turing.captcha.qcloud.com/TCaptcha.js"_s));

        m_model->completeCaptcha(u"ticket-1"_s, u"rand-1"_s,
                                 {cookie("captcha_seen", "1", u"127.0.0.1"_s), cookie("x", "2", u"example.org"_s)});
        // Both changes happen inside completeCaptcha(), before the repeated request is answered:
        // the challenge is withdrawn and the model is busy again.
        QVERIFY(!m_model->challenge());
        QVERIFY(m_model->isBusy());
        QTRY_COMPARE(m_owner->finishes.size(), 1);
        QVERIFY(!m_owner->finishes.first());
        const RecordedRequest repeated = m_server->lastRequest();
        QCOMPARE(repeated.path, kBasicPath);
        // The repeated body has the original fields plus three captcha fields: the app id from the
        // challenge, and the ticket and random string from the result.
        QCOMPARE(repeated.body, QByteArray("ck=ck-from-page&name=reader&password=secret&randstr=rand-1&remember=true"
                                           "&tc_app_id=2009&ticket=ticket-1"));
        QVERIFY(repeated.header("Cookie").contains("captcha_seen=1"));
        // The cookie for example.org must not reach the fake server, although it was passed in the
        // same list as the one for 127.0.0.1.
        QVERIFY(!repeated.header("Cookie").contains("x=2"));
    }

    // An empty optional selects the default text; a given text replaces it. The last row differs
    // from the first only in the mode, which decides whether the QR pane fails too.
    void captchaIsGivenUp_data()
    {
        QTest::addColumn<bool>("inQRMode");
        QTest::addColumn<std::optional<QString>>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("left without a message") << false << std::optional<QString>() << u"安全验证已取消，可以重试或切换扫码登录"_s;
        QTest::newRow("web view's message") << false << std::optional(u"验证失败"_s) << u"验证失败"_s;
        QTest::newRow("QR mode fails the pane") << true << std::optional<QString>() << u"安全验证已取消，可以重试或切换扫码登录"_s;
    }

    void captchaIsGivenUp()
    {
        QFETCH(bool, inQRMode);
        QFETCH(std::optional<QString>, message);
        QFETCH(QString, shown);
        // Both actions demand a captcha, so the row can reach the challenge from either mode.
        m_server->route("POST", kBasicPath, captchaRequired());
        m_server->route("POST", kCodePath, captchaRequired());
        if (inQRMode)
            m_model->start();
        else
            submitPassword();
        QTRY_VERIFY(m_model->challenge());
        m_model->cancelCaptcha(message);
        QVERIFY(!m_model->challenge());
        QCOMPARE(m_model->errorMessage(), shown);
        QCOMPARE(m_model->qrState() == DoubanLoginModel::QRState::Failed, inQRMode);

        // Without a pending action a late captcha result changes nothing.
        const int before = m_server->requestCount();
        m_model->completeCaptcha(u"t"_s, u"r"_s, {});
        QVERIFY(!m_model->isBusy());
        QTest::qWait(20);
        QCOMPARE(m_server->requestCount(), before);
        // The late ticket must not be stored either, or it would be attached to the next request.
        QVERIFY(m_model->client()->pendingCaptchaFields().isEmpty());
    }

    // ---- the generation guard ---------------------------------------------------------------

    void lateAnswerOfASupersededQRFlow_data()
    {
        // The answers arrive after 250 ms, while the test waits 400 ms after leaving the flow, so
        // they would be seen if they still had an effect. The error would set a message; the
        // success would show a picture and start polling.
        QTest::addColumn<FakeResponse>("lateAnswer");
        QTest::newRow("error") << FakeResponse(failed(u"late"_s)).withDelay(250);
        QTest::newRow("success") << FakeResponse(qrCode(u"LATE"_s)).withDelay(250);
    }

    void lateAnswerOfASupersededQRFlow()
    {
        QFETCH(FakeResponse, lateAnswer);
        m_server->route("POST", kCodePath, lateAnswer);
        m_model->start();
        // Only when the request has reached the server is there an answer under way that can come
        // too late.
        QTRY_COMPARE(m_server->requestCount("POST", kCodePath), 1);
        m_model->select(DoubanLoginModel::Mode::Password);
        QTest::qWait(400);
        QVERIFY(!m_model->errorMessage());
        QCOMPARE(m_model->qrState(), DoubanLoginModel::QRState::Loading);
        QVERIFY(m_model->qrImage().isNull());
        QCOMPARE(m_server->requestCount("GET", kStatusPath), 0);
        QCOMPARE(m_model->mode(), DoubanLoginModel::Mode::Password);
    }

    void lateStatusOfAnEarlierCodeNeverMarksTheNewOne()
    {
        int codes = 0;
        m_server->route("POST", kCodePath, [&codes](const RecordedRequest &) {
            return qrCode(u"T%1"_s.arg(++codes));
        });
        m_server->route("GET", kStatusPath, [](const RecordedRequest &request) {
            // The first code is declared invalid after a delay, by which time the second one is on
            // screen. Applied to the wrong code, that answer would turn the pane to Expired. Polls
            // for the second code are left hanging, so Waiting is the state to expect.
            if (request.queryValue(u"code"_s) == u"T1"_s)
                return FakeResponse(qrStatus(u"invalid"_s)).withDelay(250);
            return FakeResponse::neverAnswer();
        });
        m_model->start();
        // Makes sure the poll for T1 is in flight before the refresh replaces the code.
        QTRY_COMPARE(m_server->requestCount("GET", kStatusPath), 1);
        m_model->refreshQR();
        QTRY_COMPARE(m_server->requestCount("GET", kStatusPath), 2);
        QTest::qWait(400);
        QCOMPARE(m_model->qrState(), DoubanLoginModel::QRState::Waiting);
        QCOMPARE(m_server->requestCount("POST", kCodePath), 2);
    }

    void cancelDuringWork_data()
    {
        QTest::addColumn<FakeResponse>("lateAnswer");
        QTest::newRow("late error") << FakeResponse(failed(u"late"_s)).withDelay(250);
        QTest::newRow("late success") << FakeResponse(signedIn()).withDelay(250);
    }

    void cancelDuringWork()
    {
        QFETCH(FakeResponse, lateAnswer);
        m_server->route("POST", kBasicPath, lateAnswer);
        submitPassword();
        QTRY_COMPARE(m_server->requestCount("POST", kBasicPath), 1);
        // Created after the request is under way, so it counts only changes made by the cancel or
        // by the late answer.
        QSignalSpy errors(m_model.get(), &DoubanLoginModel::errorMessageChanged);
        m_model->cancel();
        // Compared without waiting: cancel() has to report the end, clear the password and
        // invalidate the client before it returns.
        QCOMPARE(m_owner->finishes.size(), 1);
        QVERIFY(isRequestCancellation(m_owner->finishes.first()));
        QVERIFY(m_model->password().isEmpty());
        QVERIFY(!m_model->isBusy());
        QVERIFY(m_model->client()->isInvalidated());

        m_model->cancel();
        // Outlasts the 250 ms delay of the answer, so neither the late answer nor the second
        // cancel() may add an end, an error or a hand-over.
        QTest::qWait(400);
        QCOMPARE(m_owner->finishes.size(), 1);
        QCOMPARE(m_owner->handOvers, 0);
        QCOMPARE(errors.count(), 0);
        QVERIFY(!m_model->authenticated());
    }

    void aStoppedWaitChangesNothing()
    {
        // Replaces the model built by init(), because its 1 ms interval would leave no time to act
        // between two polls.
        makeModel(std::chrono::seconds(30)); // the wait is stopped long before it ends
        int codes = 0;
        m_server->route("POST", kCodePath, [&codes](const RecordedRequest &) {
            // The second code request hangs, so the refreshed flow stays in Loading and a change
            // caused by the stopped wait would be visible.
            return ++codes == 1 ? qrCode(u"T1"_s) : FakeResponse::neverAnswer();
        });
        m_server->route("GET", kStatusPath, FakeResponse::neverAnswer());
        m_model->start();
        QTRY_COMPARE(m_model->qrState(), DoubanLoginModel::QRState::Waiting);
        m_model->refreshQR(); // during the wait before the first status request
        QTest::qWait(30);
        QCOMPARE(m_model->qrState(), DoubanLoginModel::QRState::Loading);
        QVERIFY(!m_model->errorMessage());
        // Neither the stopped wait nor the new flow has got as far as asking for a status.
        QCOMPARE(m_server->requestCount("GET", kStatusPath), 0);
    }

    void handOverFailingAfterCancel()
    {
        m_server->route("POST", kBasicPath, signedIn());
        m_owner->failHandOverWith = u"backend down"_s;
        m_owner->handOverTime = std::chrono::milliseconds(100);
        submitPassword();
        // authenticated() turns true before the hand-over is finished, so this returns while the
        // 100 ms sleep is still running and the cancel below falls into it.
        QTRY_VERIFY(m_model->authenticated());
        QSignalSpy errors(m_model.get(), &DoubanLoginModel::errorMessageChanged);
        m_model->cancel();
        // The cancel does not stop the owner's coroutine: it still counts and throws. The model
        // has to swallow that error, and the only end reported is the cancellation.
        QTRY_COMPARE(m_owner->handOvers, 1);
        QTest::qWait(20);
        QCOMPARE(errors.count(), 0);
        QCOMPARE(m_owner->finishes.size(), 1);
        QVERIFY(isRequestCancellation(m_owner->finishes.first()));
    }

    void cancelDuringTheHandOver()
    {
        m_server->route("POST", kBasicPath, signedIn());
        m_owner->failHandOverWith = u"backend down"_s;
        submitPassword();
        // The error shows that the first hand-over has failed, which leaves the model in the state
        // where submit() would retry it.
        QTRY_VERIFY(m_model->errorMessage());
        // With the failure removed, a retry started by mistake would succeed and show up as a
        // second hand-over.
        m_owner->failHandOverWith.reset();
        m_model->cancel();
        m_model->submit(); // the attempt is over: no hand-over starts
        QTest::qWait(20);
        QCOMPARE(m_owner->handOvers, 1);
        QCOMPARE(m_owner->finishes.size(), 1);
        QVERIFY(isRequestCancellation(m_owner->finishes.first()));
    }

    // ---- switching methods --------------------------------------------------------------

    void selectStopsAndRestartsTheQRFlow()
    {
        int codes = 0;
        m_server->route("POST", kCodePath, [&codes](const RecordedRequest &) {
            return qrCode(u"T%1"_s.arg(++codes));
        });
        // "pending" changes nothing, so the model keeps polling until something stops it.
        m_server->route("GET", kStatusPath, qrStatus(u"pending"_s));
        m_model->start();
        QTRY_VERIFY(m_server->requestCount("GET", kStatusPath) >= 2);

        m_model->setPassword(u"secret"_s);
        m_model->setCode(u"123"_s);
        m_model->select(DoubanLoginModel::Mode::Password);
        // A change of mode clears both secrets, which is why submitPassword() selects the mode
        // before it fills in the fields.
        QVERIFY(m_model->password().isEmpty());
        QVERIFY(m_model->code().isEmpty());
        // A request already on its way may still arrive, so the count is taken after a pause. The
        // following 50 ms would allow many polls at the 1 ms interval; an equal count means that
        // polling has stopped.
        QTest::qWait(30);
        const int polls = m_server->requestCount("GET", kStatusPath);
        QTest::qWait(50);
        QCOMPARE(m_server->requestCount("GET", kStatusPath), polls);

        m_model->select(DoubanLoginModel::Mode::QR);
        QTRY_COMPARE(m_server->requestCount("POST", kCodePath), 2);
        QTRY_VERIFY(m_server->requestCount("GET", kStatusPath) > polls);
        // Returning to the QR mode fetches a new code, and polling goes on with T2 instead of
        // resuming T1.
        QCOMPARE(m_server->lastRequest().queryValue(u"code"_s), u"T2"_s);
    }

    void selectIsRefused()
    {
        m_server->route("POST", kBasicPath, FakeResponse::neverAnswer());
        m_server->route("POST", kCodePath, FakeResponse::neverAnswer());
        QSignalSpy modes(m_model.get(), &DoubanLoginModel::modeChanged);
        // Selecting the mode that is already current has no effect, so it does not start a QR flow
        // either.
        m_model->select(DoubanLoginModel::Mode::QR); // the current mode
        QCOMPARE(m_server->requestCount("POST", kCodePath), 0);

        submitPassword(); // busy
        // The one change is that from QR to Password. The count must stay at 1 through both
        // refusals below, the first because the model is busy and the second because the attempt
        // has ended.
        QCOMPARE(modes.count(), 1);
        m_model->select(DoubanLoginModel::Mode::SMS);
        QCOMPARE(m_model->mode(), DoubanLoginModel::Mode::Password);

        m_model->cancel(); // ended
        m_model->select(DoubanLoginModel::Mode::SMS);
        QCOMPARE(m_model->mode(), DoubanLoginModel::Mode::Password);
        QCOMPARE(modes.count(), 1);
    }

    void destroyingTheModelMidWork()
    {
        m_server->route("POST", kCodePath, qrCode(u"T1"_s));
        m_server->route("GET", kStatusPath, FakeResponse::neverAnswer());
        m_model->start();
        QTRY_COMPARE(m_server->requestCount("GET", kStatusPath), 1);
        // Destroying the model is not a cancel: the owner did it and gets no finish callback.
        m_model.reset();
        QTest::qWait(20);
        QCOMPARE(m_owner->finishes.size(), 0);

        // And during the wait before a poll.
        makeModel(std::chrono::seconds(30));
        m_model->start();
        QTRY_VERIFY(m_model->qrState() == DoubanLoginModel::QRState::Waiting);
        m_model.reset();
        QTest::qWait(30);
        QCOMPARE(m_owner->finishes.size(), 0);
    }

private:
    // Tests call this again to get another poll interval or a new model after destroying one. The
    // Owner is kept, so its counts run on across the models of one test.
    void makeModel(std::chrono::milliseconds pollInterval = std::chrono::milliseconds(1))
    {
        DoubanLoginModel::Options options;
        options.qrPollInterval = pollInterval;
        // The model reads the time through this function, so assigning m_now in a test moves the
        // model's clock. The captured fixture outlives the model.
        options.clock = [this] { return m_now; };
        // The callbacks capture this local copy and not the fixture, so each holds its own share
        // of the Owner.
        const std::shared_ptr<Owner> owner = m_owner;
        owner->model = &m_model;
        m_model = std::make_unique<DoubanLoginModel>(
            std::make_unique<DoubanLoginClient>(hostsFor(*m_server)),
            [owner](QList<QNetworkCookie> cookies) { return handOver(owner, std::move(cookies)); },
            [owner](std::exception_ptr error) {
                // Recorded before the reset, which destroys the model that is making this call.
                // The reset is the last statement, so nothing captured is used after it.
                owner->finishes << error;
                if (owner->destroyModelOnFinish)
                    owner->model->reset();
            },
            options);
    }

    // Returns with the model already busy and the answer still to come; callers then wait for the
    // result that their route() leads to.
    void submitPassword()
    {
        // Has to come first, as the change of mode clears the password.
        m_model->select(DoubanLoginModel::Mode::Password);
        m_model->setAccount(u"reader"_s);
        m_model->setPassword(u"secret"_s);
        m_model->submit();
    }

    // Members are destroyed in reverse order of declaration, so the model goes before the Owner
    // and the server it works with.
    std::unique_ptr<FakeHttpServer> m_server;
    std::shared_ptr<Owner> m_owner;
    std::unique_ptr<DoubanLoginModel> m_model;
    QDateTime m_now;
};

// The class with Q_OBJECT is defined in this source file, so the generated .moc has to be included
// after it for the test slots to be found.
QTEST_MAIN(TestDoubanLoginModel)
#include "tst_doubanloginmodel.moc"
