#include "AccountsFixture.h"
#include "FakeHttpServer.h"
#include "SignInScreensFixture.h"
#include "signin/DoubanCaptchaView.h"
#include "signin/DoubanLoginDialog.h"
#include "signin/ScriptMessageBridge.h"
#include "ui/PillTabBar.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkProxy>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QUrlQuery>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <csignal>

using namespace AccountsFixture;
using namespace SignInScreensFixture;
using namespace Qt::StringLiterals;

namespace {

// The action paths serve twice: as the key of a route and to find the recorded request afterwards.
// This one is "/j/mobile/login/basic".
const QString kBasicPath = actionPath(u"basic"_s);
const QString kCodePath = actionPath(u"qrlogin_code"_s);
// Needs no DNS entry: the application proxy receives requests for this name, so pages of this host
// are routed on m_proxy by their path.
const QString kOtherHost = u"other.douban.test"_s;

// The accounts service's login page with a stand-in for the captcha provider: its
// constructor keeps what it was given, show() draws a box, and the test answers
// through the kept callback. `extra` goes at the end of the body.
QByteArray loginPage(const QByteArray &extra = {})
{
    // window.__captcha is undefined until the view constructs the provider object, and its `shown`
    // stays false until show() is called, so the tests check both. The cookie "pagecookie" is set
    // by script and not by a response header, so it starts out in the web view's store alone;
    // finding it elsewhere proves that the view's cookies were handed back.
    return "<!doctype html><html><head><title>login</title></head><body>"
           "<form id='form'><input name='name'></form>"
           "<script>"
           "window.TencentCaptcha = function (container, appId, callback, options) {"
           "  window.__captcha = {container: container, appId: appId, callback: callback, options: options,"
           "                      shown: false};"
           "  this.show = function () {"
           "    window.__captcha.shown = true;"
           "    var box = document.createElement('div'); box.id = 'captchaBox';"
           "    box.textContent = '\xe6\x8b\x96\xe5\x8a\xa8\xe6\xbb\x91\xe5\x9d\x97\xe5\xae\x8c\xe6\x88\x90\xe9\xaa\x8c\xe8\xaf\x81';"
           "    box.style.cssText = 'margin-top:24px;width:280px;height:160px;border-radius:12px;"
           "background:#eef2e6;color:#4f642f;display:grid;place-items:center;font:14px sans-serif';"
           "    container.appendChild(box);"
           "  };"
           "};"
           "document.cookie = 'pagecookie=p1; path=/';"
           "</script>"
           + extra + "</body></html>";
}

// The provider's script, for a page that has no stand-in of its own.
const QByteArray kProviderScript = "window.TencentCaptcha = function (c, a, cb) {"
                                   "  window.__captcha = {callback: cb, appId: a, shown: false};"
                                   "  this.show = function () { window.__captcha.shown = true; };"
                                   "};";

// Shared with the view's callbacks, so that a callback arriving after the view or the test has
// ended still writes to live memory.
struct Reports {
    struct Completion {
        QString ticket;
        QString randstr;
        QList<QNetworkCookie> cookies;
    };
    QList<Completion> completions;
    // An entry without a value is a plain cancel; an entry with text carries the message for the
    // user.
    QList<std::optional<QString>> cancellations;
};

} // namespace

class TestDoubanCaptchaView : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Moves the standard writable locations to test folders, so that a run does not mix with
        // the user's own data.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_proxy.listen());
        // Host names other than 127.0.0.1 reach the fake through it.
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, u"127.0.0.1"_s, m_proxy.port()));
    }

    // Runs before each test function and again before each data row, so rows of the same test
    // share no requests or reports.
    void init()
    {
        m_server = std::make_unique<FakeHttpServer>();
        QVERIFY(m_server->listen());
        serveLoginPage(*m_server);
        m_server->route("GET", u"/passport/login"_s, [](const RecordedRequest &request) {
            FakeResponse page = FakeResponse::html(loginPage());
            page.withHeader("Set-Cookie", "bid=bid-1; Path=/");
            page.withHeader("Set-Cookie", "ck=ck-from-page; Path=/");
            Q_UNUSED(request);
            return page;
        });
        // For providerScriptFailures(): the one script address that delivers a working provider.
        m_server->route("GET", u"/provider.js"_s, FakeResponse::text(kProviderScript, 200, "text/javascript"));
        // The proxy outlives the single test, so its "/elsewhere" page and its records would
        // otherwise carry over into the next one.
        m_proxy.clearRoutes();
        m_proxy.clearRequests();
        // A new object instead of a cleared one: a late report from the previous test's view goes
        // to the old record and cannot be counted here.
        m_reports = std::make_shared<Reports>();
    }

    void cleanup()
    {
        // The view holds a plain pointer to m_client and the dialog one to the model in m_attempt,
        // so both must go before what they point to.
        m_view.reset();
        m_dialog.reset();
        m_attempt.reset();
        m_client.reset();
        // Lets the event loop finish deferred deletions and closing connections while the server
        // still exists.
        QTest::qWait(30);
        m_server.reset();
    }

    // ---- the view on its own ---------------------------------------------------------

    void solvedCaptchaReportsOnceWithEveryCookie()
    {
        makeView();
        waitUntilShown();
        // The page was hidden and replaced by the provider's box in embed mode.
        QCOMPARE(evaluate(u"window.__captcha.appId"_s).toString(), u"2009"_s);
        QCOMPARE(evaluate(u"window.__captcha.options.type"_s).toString(), u"embed"_s);
        QCOMPARE(evaluate(u"getComputedStyle(document.getElementById('form')).display"_s).toString(), u"none"_s);
        QCOMPARE(evaluate(u"document.documentElement.style.visibility"_s).toString(), u"visible"_s);
        QVERIFY(m_view->isStarted());
        // With no cookies in the client the page loads at once, with the Safari identity.
        const RecordedRequest page = lastRequestTo(u"/passport/login"_s);
        QCOMPARE(page.header("User-Agent"), DoubanLoginClient::kUserAgent);

        // A cookie of another domain in the view's store goes along too.
        QNetworkCookie foreign("foreign", "f1");
        foreign.setDomain(u"elsewhere.test"_s);
        foreign.setPath(u"/"_s);
        // The cookie store works asynchronously, hence the wait on the next line before the
        // captcha is solved.
        m_view->webView()->page()->profile()->cookieStore()->setCookie(foreign, QUrl(u"http://elsewhere.test/"_s));
        QTest::qWait(100);

        // Two quick successes: one report, the first.
        evaluate(u"window.__captcha.callback({ret: 0, ticket: 'TK1', randstr: 'RS1'});"
                 "window.__captcha.callback({ret: 0, ticket: 'TK2', randstr: 'RS2'}); true"_s);
        QTRY_COMPARE(m_reports->completions.size(), 1);
        // The check above passes as soon as the first report is in; only after a further wait can
        // the count of 1 show that TK2 was dropped.
        QTest::qWait(100);
        QCOMPARE(m_reports->completions.size(), 1);
        QVERIFY(m_reports->cancellations.isEmpty());
        QCOMPARE(m_reports->completions.first().ticket, u"TK1"_s);
        QCOMPARE(m_reports->completions.first().randstr, u"RS1"_s);
        QStringList names;
        for (const QNetworkCookie &cookie : m_reports->completions.first().cookies)
            names << QString::fromUtf8(cookie.name());
        // "pagecookie" comes from the page's script and "foreign" from another domain, so the
        // report covers the whole store and not just the accounts host. On failure the names that
        // did arrive are printed.
        QVERIFY2(names.contains(u"pagecookie"_s) && names.contains(u"foreign"_s), qPrintable(names.join(u',')));
        QVERIFY(!m_view->isActive());

        // Ended: a cancel afterwards is not reported.
        evaluate(u"window.__captcha.callback({ret: 2}); true"_s);
        QTest::qWait(100);
        QVERIFY(m_reports->cancellations.isEmpty());
    }

    void providerOutcomes_data()
    {
        // The column hasMessage separates a user who gave up (no text) from a captcha that broke
        // (the load failure text).
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("hasMessage");
        QTest::newRow("not solved") << u"window.__captcha.callback({ret: 2})"_s << false;
        QTest::newRow("success without ticket")
            << u"window.__captcha.callback({ret: 0, ticket: '', randstr: 'r'})"_s << true;
        // Posts over the bridge directly, without the provider's callback, to reach the "error"
        // status by itself.
        QTest::newRow("error message") << u"corvanta.postMessage('doubanCaptcha', {status: 'error'})"_s << true;
    }

    void providerOutcomes()
    {
        QFETCH(QString, script);
        QFETCH(bool, hasMessage);
        makeView();
        waitUntilShown();
        // The closing "true" gives the script a simple value to return, whatever the callback
        // itself returns.
        evaluate(script + u"; true"_s);
        QTRY_COMPARE(m_reports->cancellations.size(), 1);
        // For "not solved" the entry must be empty. For "success without ticket" ret is 0 but the
        // ticket is '', so it has to arrive here with the load failure text and not as a
        // completion.
        QCOMPARE(m_reports->cancellations.first(),
                 hasMessage ? std::optional(u"安全验证加载失败，请重试"_s) : std::nullopt);
        QVERIFY(m_reports->completions.isEmpty());
        QVERIFY(m_view->isActive()); // the dialog takes it down
    }

    // A renderer that crashed or was killed takes the captcha with it.
    void aStoppedRendererIsALoadFailure()
    {
        makeView();
        waitUntilShown();
        const qint64 renderer = m_view->webView()->page()->renderProcessPid();
        // Must hold before the kill below: the pid is 0 when there is no renderer process, and
        // kill() with 0 signals the whole process group, this test included.
        QVERIFY(renderer > 0);
        // SIGKILL cannot be caught, so the page has no chance to post anything; the report has to
        // come from the C++ side noticing that the process ended.
        QCOMPARE(::kill(pid_t(renderer), SIGKILL), 0);
        QTRY_COMPARE_WITH_TIMEOUT(m_reports->cancellations.size(), 1, 10000);
        QCOMPARE(m_reports->cancellations.first(), std::optional(u"安全验证加载失败，请重试"_s));
        QVERIFY(m_reports->completions.isEmpty());
    }

    void messagesNotFromTheMainFrameAreIgnored()
    {
        // A frame of the same host posts a success as soon as it loads, and a body
        // with a number or a plain text follows from the main frame.
        m_server->route("GET", u"/passport/login"_s, FakeResponse::html(loginPage("<iframe src='/frame'></iframe>")));
        m_server->route("GET", u"/frame"_s,
                        FakeResponse::html("<script>window.__posted = window.corvanta.postMessage('doubanCaptcha',"
                                           " {status: 'success', ticket: 'F', randstr: 'F'});</script>"));
        makeView();
        waitUntilShown();
        QTRY_COMPARE(m_server->requestCount("GET", u"/frame"_s), 1);
        // The request count only shows that the frame was fetched. Until its script has run,
        // __posted is undefined and this comparison is false, so the loop waits for an actual
        // refusal. Reading it from outside works because the frame has the same origin as the
        // page.
        QTRY_COMPARE(evaluate(u"document.querySelector('iframe').contentWindow.__posted === false"_s).toBool(), true);
        evaluate(u"corvanta.postMessage('doubanCaptcha', {status: 'cancel', n: 1});"
                 "corvanta.postMessage('doubanCaptcha', 'success'); true"_s);
        QTest::qWait(200);
        QVERIFY(m_reports->completions.isEmpty());
        QVERIFY(m_reports->cancellations.isEmpty());

        // The main frame's own success still counts.
        evaluate(u"window.__captcha.callback({ret: 0, ticket: 'M', randstr: 'N'}); true"_s);
        // Shows that the silence above came from filtering those messages and not from a bridge
        // that delivers nothing.
        QTRY_COMPARE(m_reports->completions.size(), 1);
        QCOMPARE(m_reports->completions.first().ticket, u"M"_s);
    }

    void otherHostNeitherStartsNorReports()
    {
        // The login page first sends the view to another host.
        m_server->route("GET", u"/passport/login"_s,
                        FakeResponse::redirect("http://" + kOtherHost.toUtf8() + "/elsewhere"));
        // Set on m_proxy, because the redirect target's host name leads there and not to m_server.
        m_proxy.route("GET", u"/elsewhere"_s,
                      FakeResponse::html(loginPage("<script>window.__posted = corvanta.postMessage('doubanCaptcha',"
                                                   " {status: 'success', ticket: 'O', randstr: 'O'});</script>")));
        makeView();
        QTRY_COMPARE_WITH_TIMEOUT(m_view->webView()->url().host(), kOtherHost, 20000);
        // A strict false means that the bridge script is present on this host too and turned the
        // message down; a page without it would leave the value undefined.
        QTRY_VERIFY(evaluate(u"window.__posted === false"_s).toBool());
        QTest::qWait(200);
        QVERIFY(!m_view->isStarted());
        QVERIFY(m_reports->completions.isEmpty() && m_reports->cancellations.isEmpty());

        // A later page on the accounts host still starts it, once.
        m_server->route("GET", u"/passport/login"_s, FakeResponse::html(loginPage()));
        m_view->webView()->load(m_client->pageURL());
        waitUntilShown();
        m_view->webView()->reload();
        // The three requests are the one answered with the redirect, the explicit load and the
        // reload.
        QTRY_COMPARE_WITH_TIMEOUT(m_server->requestCount("GET", u"/passport/login"_s), 3, 20000);
        QTest::qWait(300);
        // The reloaded document is a new one without a box, and the view starts its captcha once
        // only, so none may appear again.
        QVERIFY(evaluate(u"document.getElementById('captchaBox') === null"_s).toBool());
        QVERIFY(m_reports->cancellations.isEmpty());
    }

    void aRawChannelPostFromAnotherHostDoesNothing()
    {
        // The page script forwards nothing from another host; a page there that talks
        // to the channel transport directly meets the view's own check of its page.
        m_server->route("GET", u"/passport/login"_s,
                        FakeResponse::redirect("http://" + kOtherHost.toUtf8() + "/elsewhere"));
        m_proxy.route("GET", u"/elsewhere"_s, FakeResponse::html("<html><body>elsewhere</body></html>"));
        makeView();
        QTRY_COMPARE_WITH_TIMEOUT(m_view->webView()->url().host(), kOtherHost, 20000);
        auto *bridge = m_view->findChild<ScriptMessageBridge *>();
        QVERIFY(bridge);
        // Attached before the post, so that the test can tell a message refused in C++ from one
        // that never got there.
        QSignalSpy delivered(bridge, &ScriptMessageBridge::messageReceived);
        evaluate(rawChannelPost(u"doubanCaptcha"_s, u"{status: 'success', ticket: 'R', randstr: 'R'}"_s));
        // The channel is set up asynchronously, so evaluate() returns before the post has
        // happened; the flag is set right after it.
        QTRY_VERIFY(evaluate(u"window.__rawPosted === true"_s).toBool());
        // It reached C++, and there nothing happened.
        QTRY_COMPARE(delivered.count(), 1);
        QTest::qWait(200);
        QVERIFY(m_reports->completions.isEmpty());
        QVERIFY(m_reports->cancellations.isEmpty());
        QVERIFY(!m_view->isStarted());
        QVERIFY(m_view->isActive());
    }

    void providerScriptFailures_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("shows");
        QTest::newRow("loads") << u"/provider.js"_s << true;
        // No route is set for this path, so the page never gets a TencentCaptcha constructor.
        QTest::newRow("missing") << u"/missing.js"_s << false;
    }

    void providerScriptFailures()
    {
        QFETCH(QString, script);
        QFETCH(bool, shows);
        // A page without the stand-in: the view adds the provider's script itself.
        m_server->route("GET", u"/passport/login"_s, FakeResponse::html("<html><body><p>login</p></body></html>"));
        // Points the challenge at the fake server instead of the public address that makeView()
        // uses by default.
        makeView(m_server->url(script));
        if (shows) {
            QTRY_VERIFY_WITH_TIMEOUT(evaluate(u"!!(window.__captcha && window.__captcha.shown)"_s).toBool(), 20000);
            QVERIFY(m_reports->cancellations.isEmpty());
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(m_reports->cancellations.size(), 1, 20000);
            QCOMPARE(m_reports->cancellations.first(), std::optional(u"安全验证加载失败，请重试"_s));
        }
    }

    void unreachablePageIsAConnectionFailure()
    {
        FakeHttpServer closed;
        // Must listen before hostsFor() is called, which copies the server's address into the
        // settings.
        QVERIFY(closed.listen());
        DoubanAccountsHosts hosts = hostsFor(closed);
        m_client = std::make_unique<DoubanLoginClient>(hosts);
        // The server accepts the connection and drops it without an answer, which has to give the
        // connection text and not the load text of the other failures.
        closed.route("GET", u"/passport/login"_s, FakeResponse::closeConnection());
        // The false keeps the client made above; a new one would point at m_server, where the page
        // loads normally.
        makeView({}, false);
        QTRY_COMPARE_WITH_TIMEOUT(m_reports->cancellations.size(), 1, 20000);
        QCOMPARE(m_reports->cancellations.first(), std::optional(u"安全验证连接失败，请重试"_s));
    }

    void nothingAfterTeardown()
    {
        // With cookies to copy, a view taken down at once never loads the page.
        m_client = std::make_unique<DoubanLoginClient>(hostsFor(*m_server));
        QNetworkCookie bid("bid", "b1");
        // Has to equal the cookieDomain of hostsFor(), or the cookie would not belong to the fake
        // service.
        bid.setDomain(u"127.0.0.1"_s);
        bid.setPath(u"/"_s);
        m_client->importCookies({bid});
        m_server->clearRequests();
        makeView({}, false);
        m_view->teardown();
        // A load that teardown() had failed to stop would reach the server during this wait.
        QTest::qWait(500);
        QCOMPARE(m_server->requestCount("GET", u"/passport/login"_s), 0);

        // A shown captcha taken down: a late success reports nothing.
        m_view.reset();
        m_server->clearRequests();
        makeView({}, false);
        waitUntilShown();
        // The first request is the one that matters: it already carries the cookie, so the copying
        // was complete before the page was loaded. The exact match also rules out cookies left in
        // the view's store by earlier tests.
        QCOMPARE(m_server->requests().first().path, u"/passport/login"_s);
        QCOMPARE(m_server->requests().first().header("Cookie"), QByteArray("bid=b1"));
        m_view->teardown();
        // The page still exists after teardown() and can run scripts, so this success and the
        // reload below are real late events for the view to ignore.
        m_view->webView()->page()->runJavaScript(u"window.__captcha.callback({ret: 0, ticket: 'L', randstr: 'L'})"_s);
        m_view->webView()->reload();
        QTest::qWait(400);
        QVERIFY(m_reports->completions.isEmpty() && m_reports->cancellations.isEmpty());
    }

    // ---- the dialog's captcha step -----------------------------------------------------

    void dialogSolvesTheCaptchaAndRepeatsTheRequest()
    {
        m_attempt = std::make_unique<Attempt>(hostsFor(*m_server));
        // The QR code request is left hanging, so that nothing from the QR sign-in can end the
        // attempt or change its messages.
        m_server->route("POST", kCodePath, FakeResponse::neverAnswer());
        int basics = 0;
        // The first POST raises the counter to 1 and is answered with the captcha demand; the
        // second raises it to 2 and signs in.
        m_server->route("POST", kBasicPath, [&basics](const RecordedRequest &) {
            return ++basics == 1 ? captchaRequired(u"2009"_s) : signedIn();
        });
        DoubanLoginDialog::Options options;
        // The dialog and the model read the same settable clock, so they cannot disagree about the
        // time.
        options.clock = m_attempt->clock();
        m_dialog = std::make_unique<DoubanLoginDialog>(m_attempt->model.get(), options);
        m_dialog->show();
        // The clicks and the isVisible() checks below need a window that is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
        QTest::mouseClick(m_dialog->findChild<PillTabBar *>(u"tabs"_s)->button(2), Qt::LeftButton);
        m_attempt->model->setAccount(u"reader"_s);
        m_attempt->model->setPassword(u"secret"_s);
        QTest::mouseClick(m_dialog->findChild<QAbstractButton *>(u"primary"_s), Qt::LeftButton);

        QTRY_VERIFY(m_attempt->model->challenge().has_value());
        QCOMPARE(m_dialog->step(), DoubanLoginDialog::Step::Captcha);
        QCOMPARE(m_dialog->findChild<QLabel *>(u"title"_s)->text(), u"安全验证"_s);
        QCOMPARE(m_dialog->findChild<QLabel *>(u"subtitle"_s)->text(), u"完成验证后继续登录豆瓣"_s);
        QCOMPARE(m_dialog->findChild<QLabel *>(u"captchaCaption"_s)->text(), u"请完成豆瓣安全验证"_s);
        QVERIFY(!m_dialog->findChild<QWidget *>(u"tabs"_s)->isVisible());
        QVERIFY(!m_dialog->findChild<QWidget *>(u"footer"_s)->isVisible());
        QCOMPARE(m_dialog->findChild<QWidget *>(u"content"_s)->height(), 416);
        DoubanCaptchaView *view = m_dialog->captchaView();
        QVERIFY(view);
        // Ties the view to the challenge the model holds now; its reports count for that one.
        QCOMPARE(view->challenge().id, m_attempt->model->challenge()->id);

        // Uses evaluateIn() because the dialog owns this view; m_view is null here and evaluate()
        // would return nothing.
        QTRY_VERIFY_WITH_TIMEOUT(evaluateIn(view, u"!!(window.__captcha && window.__captcha.shown)"_s).toBool(),
                                 20000);
        QCOMPARE(evaluateIn(view, u"window.__captcha.appId"_s).toString(), u"2009"_s);
        saveScreenshot(m_dialog.get(), u"dialog-captcha.png"_s);
        // The view's page carried the attempt's cookies.
        bool sawCookies = false;
        // The record holds the requests of the whole attempt and not just those of the view, so
        // any one with the cookie will do.
        for (const RecordedRequest &request : m_server->requests()) {
            if (request.path == u"/passport/login"_s && request.header("Cookie").contains("bid=bid-1"))
                sawCookies = true;
        }
        QVERIFY(sawCookies);

        evaluateIn(view, u"window.__captcha.callback({ret: 0, ticket: 'TICKET-1', randstr: '@rand'}); true"_s);
        // Nothing was clicked in between: the solved captcha alone makes the model send the
        // sign-in again.
        QTRY_COMPARE(basics, 2);
        const RecordedRequest repeated = lastRequestTo(kBasicPath);
        const QUrlQuery form(QString::fromUtf8(repeated.body));
        // Decoded in full, because a form may carry the "@" of "@rand" as "%40".
        QCOMPARE(form.queryItemValue(u"ticket"_s, QUrl::FullyDecoded), u"TICKET-1"_s);
        QCOMPARE(form.queryItemValue(u"randstr"_s, QUrl::FullyDecoded), u"@rand"_s);
        QCOMPARE(form.queryItemValue(u"tc_app_id"_s, QUrl::FullyDecoded), u"2009"_s);
        QCOMPARE(form.queryItemValue(u"name"_s, QUrl::FullyDecoded), u"reader"_s);
        // The page's own cookie came back with the web view's cookies.
        QVERIFY2(repeated.header("Cookie").contains("pagecookie=p1"), repeated.header("Cookie").constData());

        // The step is gone with its view; the attempt goes on to the hand-over.
        QTRY_VERIFY(!m_dialog->captchaView());
        QTRY_COMPARE(m_attempt->owner->finishes.size(), 1);
        // A null exception pointer means success; a failed attempt would carry its error here.
        QVERIFY(!m_attempt->owner->finishes.first());
    }

    void dialogDropsReportsOfAnOldChallenge()
    {
        m_attempt = std::make_unique<Attempt>(hostsFor(*m_server));
        m_server->route("POST", kCodePath, FakeResponse::neverAnswer());
        // The same answer every time, so the second submit() below leads to a new challenge.
        m_server->route("POST", kBasicPath, captchaRequired());
        m_dialog = std::make_unique<DoubanLoginDialog>(m_attempt->model.get());
        m_dialog->show();
        m_attempt->model->select(DoubanLoginModel::Mode::Password);
        m_attempt->model->setAccount(u"reader"_s);
        m_attempt->model->setPassword(u"secret"_s);
        m_attempt->model->submit();
        QTRY_VERIFY(m_dialog->captchaView());
        // A QPointer turns null by itself when the view is deleted, which is what the check after
        // "返回登录" waits for.
        QPointer<DoubanCaptchaView> first = m_dialog->captchaView();
        QTRY_VERIFY_WITH_TIMEOUT(evaluateIn(first, u"!!(window.__captcha && window.__captcha.shown)"_s).toBool(), 20000);

        // "返回登录" leaves the step without a message of the view's.
        QTest::mouseClick(m_dialog->findChild<QAbstractButton *>(u"backToLogin"_s), Qt::LeftButton);
        QVERIFY(!m_attempt->model->challenge());
        QCOMPARE(m_attempt->model->errorMessage(), u"安全验证已取消，可以重试或切换扫码登录"_s);
        QCOMPARE(m_dialog->step(), DoubanLoginDialog::Step::Form);
        QTRY_VERIFY(!first); // taken down and deleted

        // A new challenge gets a new view; the captcha step cancels the whole attempt
        // on Escape.
        m_attempt->model->submit();
        QTRY_VERIFY(m_dialog->captchaView());
        QVERIFY(m_dialog->captchaView() != first.data());
        m_dialog->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_dialog.get()));
        // The web engine view takes keyboard input in an inner widget, its focus proxy; a key sent
        // to the view itself would not take the path of a real key press.
        QWidget *page = m_dialog->captchaView()->webView()->focusProxy();
        QVERIFY(page);
        page->setFocus();
        QTest::keyClick(page, Qt::Key_Escape);
        QTRY_COMPARE(m_attempt->owner->finishes.size(), 1);
    }

private:
    // Builds and shows the view under test, with its callbacks writing to m_reports. Pass false
    // for newClient to keep a client that the test has prepared with cookies or other hosts; if
    // there is none yet, one for m_server is made anyway. A view made earlier must be reset first
    // when the client is replaced.
    void makeView(const QUrl &script = {}, bool newClient = true)
    {
        if (newClient || !m_client)
            m_client = std::make_unique<DoubanLoginClient>(hostsFor(*m_server));
        DoubanCaptchaChallenge challenge;
        challenge.id = QUuid::createUuid();
        challenge.appID = u"2009"_s;
        challenge.scriptURL = script.isEmpty() ? QUrl(u"https://turing.captcha.qcloud.com/TCaptcha.js"_s) : script;
        // A copy for the callbacks, so that they hold this test's record and not the test object,
        // whose m_reports is replaced before the next test.
        const auto reports = m_reports;
        m_view = std::make_unique<DoubanCaptchaView>(
            challenge, m_client.get(),
            [reports](QString ticket, QString randstr, QList<QNetworkCookie> cookies) {
                reports->completions.append({ticket, randstr, cookies});
            },
            [reports](std::optional<QString> message) { reports->cancellations.append(message); });
        m_view->resize(376, 360);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    }

    // A QVERIFY or QTRY macro that fails in a helper returns from the helper only; the calling
    // test carries on to its next line.
    void waitUntilShown()
    {
        QTRY_VERIFY_WITH_TIMEOUT(evaluate(u"!!(window.__captcha && window.__captcha.shown)"_s).toBool(), 20000);
    }

    QVariant evaluate(const QString &script) { return evaluateIn(m_view.get(), script); }

    // Makes the asynchronous runJavaScript() look synchronous by running a nested event loop until
    // the value arrives. Other events, such as the view's callbacks, are handled meanwhile. The
    // main world is used because window.__captcha and the other page variables live there.
    static QVariant evaluateIn(DoubanCaptchaView *view, const QString &script)
    {
        // An invalid QVariant reads as false, so a QTRY condition on a view that is gone simply
        // fails and is tried again.
        if (!view)
            return {};
        // Shared with the callback, which may still come after the 5 seconds are over and this
        // function has returned.
        auto result = std::make_shared<std::optional<QVariant>>();
        view->webView()->page()->runJavaScript(script, QWebEngineScript::MainWorld,
                                               [result](const QVariant &value) { *result = value; });
        runUntil([result] { return result->has_value(); }, 5000);
        return result->value_or(QVariant());
    }

    // Keeps overwriting the match, so the latest request to the path wins. Without a match the
    // result is an empty request, and the caller's comparison fails. Requests that went to m_proxy
    // are not searched.
    RecordedRequest lastRequestTo(const QString &path) const
    {
        RecordedRequest found;
        for (const RecordedRequest &request : m_server->requests()) {
            if (request.path == path)
                found = request;
        }
        return found;
    }

    static void saveScreenshot(QWidget *widget, const QString &name)
    {
        const QString folder = qEnvironmentVariable("CORVANTA_SCREENSHOT_DIR");
        // Pictures are taken on demand only; without the variable the test also skips the wait
        // below.
        if (folder.isEmpty())
            return;
        // Web content is painted some time after the page reports its state, so an immediate grab
        // could miss the box.
        QTest::qWait(500);
        widget->grab().save(folder + u'/' + name);
    }

    // Held by value because the proxy setting made in initTestCase() refers to its port for the
    // whole run. Members are destroyed in reverse order, so the dialog goes before the attempt,
    // the view before the client, and the servers after all of them.
    FakeHttpServer m_proxy;
    std::unique_ptr<FakeHttpServer> m_server;
    std::unique_ptr<DoubanLoginClient> m_client;
    std::unique_ptr<DoubanCaptchaView> m_view;
    std::unique_ptr<Attempt> m_attempt;
    std::unique_ptr<DoubanLoginDialog> m_dialog;
    std::shared_ptr<Reports> m_reports;
};

// Creates the application object that the widgets and the web engine need, then runs the private
// slots as tests. The include after it is required because a class with Q_OBJECT is defined in
// this source file.
QTEST_MAIN(TestDoubanCaptchaView)
#include "tst_doubancaptchaview_xvfb.moc"
