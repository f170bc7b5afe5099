/*
 * Drives the sign-in screen in a real web engine view and checks page lookup, link rules, the
 * message path from page to sign-in, error display and the loading cover. Page scripts post
 * messages through the bridge, the view answers by calling runSignIn, and the tests steer that
 * coroutine through a shared SignIns record. Each test gets a fresh record from init, and most
 * build the view with showView before they read the page back through evaluate. Since page, engine
 * and sign-in all run asynchronously, expected changes are polled for, and expected silence is
 * checked after a short wait.
 */
#include "SignInScreensFixture.h"
#include "core/AppError.h"
#include "FakeHttpServer.h"
#include "signin/LoginView.h"
#include "signin/ScriptMessageBridge.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <csignal>

#include <algorithm>

#include <qcoro/qcorotimer.h>

using namespace SignInScreensFixture;
using namespace Qt::StringLiterals;

namespace {

// The sign-ins the screen started, and how the running one ends.
struct SignIns {
    int started = 0;
    // A started sign-in keeps running while this is true. A test clears it to let one sign-in end,
    // before or after posting the message.
    bool hold = true;
    // When set, the sign-in fails with this text; when empty, and cancel is false, it succeeds.
    std::optional<QString> failWith;
    bool cancel = false;
    // Texts the view handed to its banner callback, in order, as wired up in showView.
    QStringList banners;
};

// Counts the start before anything else, so even a sign-in that ends at once is seen. The state is
// taken by value, which keeps the record alive in the coroutine frame even if init has already
// replaced m_signIns.
QCoro::Task<> runSignIn(std::shared_ptr<SignIns> state)
{
    ++state->started;
    while (state->hold)
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    // Re-arms the gate, so one release ends one sign-in. After hold = false the first sign-in
    // finishes, and a second one waits until the test clears hold again.
    state->hold = true;
    // Cancellation is looked at before failWith, so it wins if both are set.
    if (state->cancel)
        throw CancelledError();
    if (state->failWith)
        throw AppError(*state->failWith);
}

// Creates missing parent folders, which lets a test write "Rezud/inner-green-3d.html" into an
// empty directory. The file is flushed and closed when it goes out of scope, so the bytes can be
// read as soon as this returns. A failed open marks the test as failed but leaves just this
// helper.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A page that keeps the contract, with one link to the web and one to a sibling.
const QByteArray kLinkPage = "<!doctype html><html><head><title>page</title></head><body>"
                             "<main id='hero'><button id='nativeDoubanLogin'><span class='lbl'>x</span></button>"
                             "<a id='web' href='http://example.test/'>web</a>"
                             "<a id='sibling' href='sibling.html'>sibling</a></main></body></html>";

} // namespace

class TestLoginView : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Test mode moves the standard paths to separate test locations, away from the user's real
    // settings and data.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void init() { m_signIns = std::make_shared<SignIns>(); }

    // Destroys the view before the next init swaps the record, then runs the event loop for 20 ms
    // so that deferred deletions and pending callbacks can finish between tests.
    void cleanup()
    {
        m_view.reset();
        QTest::qWait(20);
    }

    void pageLookup()
    {
        QTemporaryDir bundle;
        QVERIFY(!VovedAzidevIzoveDuver::pageURL(bundle.path()));
        writeFile(bundle.filePath(u"inner-green-3d.html"_s), kLinkPage);
        QCOMPARE(VovedAzidevIzoveDuver::pageURL(bundle.path()),
                 QUrl::fromLocalFile(bundle.filePath(u"inner-green-3d.html"_s)));
        // The top-level file stays in place, so both candidates exist now and the result shows
        // that the Rezud folder is preferred.
        writeFile(bundle.filePath(u"Rezud/inner-green-3d.html"_s), kLinkPage);
        QCOMPARE(VovedAzidevIzoveDuver::pageURL(bundle.path()),
                 QUrl::fromLocalFile(bundle.filePath(u"Rezud/inner-green-3d.html"_s)));
        // The application's own page is in the resource bundle.
        QCOMPARE(VovedAzidevIzoveDuver::pageURL(), QUrl(u"qrc:/Rezud/inner-green-3d.html"_s));
    }

    void navigationRule_data()
    {
        QTest::addColumn<QUrl>("url");
        // The navigation type travels as an int and is cast back to the enum in navigationRule.
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("allowed");
        const int link = QWebEnginePage::NavigationTypeLinkClicked;
        QTest::newRow("link to a file") << QUrl(u"file:///tmp/a.html"_s) << link << true;
        QTest::newRow("link in the bundle") << QUrl(u"qrc:/Rezud/a.html"_s) << link << true;
        QTest::newRow("link to http") << QUrl(u"http://example.test/"_s) << link << false;
        QTest::newRow("link to https") << QUrl(u"https://douban.com/"_s) << link << false;
        QTest::newRow("link without address") << QUrl() << link << false;
        QTest::newRow("script link") << QUrl(u"javascript:alert(1)"_s) << link << false;
        // The scheme matters for clicked links alone: https is refused as a link above, but
        // allowed here as a typed load and below as a reload.
        QTest::newRow("first load") << QUrl(u"https://example.test/"_s) << int(QWebEnginePage::NavigationTypeTyped)
                                    << true;
        QTest::newRow("reload") << QUrl(u"https://example.test/"_s) << int(QWebEnginePage::NavigationTypeReload)
                                << true;
    }

    void navigationRule()
    {
        QFETCH(QUrl, url);
        QFETCH(int, type);
        QFETCH(bool, allowed);
        QCOMPARE(VovedAzidevIzoveDuver::allowsNavigation(url, QWebEnginePage::NavigationType(type)), allowed);
    }

    void brand()
    {
        QTemporaryDir bundle;
        // Three cases in turn: no file gives a null image, a file that can't be decoded also gives
        // a null image, and a real 64 by 64 picture comes back at its own size.
        QVERIFY(LoginView::brandImage(bundle.path()).isNull());
        writeFile(bundle.filePath(u"AppIcon.png"_s), "not a picture");
        QVERIFY(LoginView::brandImage(bundle.path()).isNull());
        QImage icon(64, 64, QImage::Format_ARGB32);
        icon.fill(Qt::darkGreen);
        QVERIFY(icon.save(bundle.filePath(u"AppIcon.png"_s)));
        QCOMPARE(LoginView::brandImage(bundle.path()).size(), QSize(64, 64));
    }

    void twoQuickMessagesStartOneSignIn()
    {
        showView();
        // Both posts go out in one script while hold is still true, so the second message arrives
        // with the first sign-in unfinished.
        postLogin(2);
        QTRY_COMPARE(m_signIns->started, 1);
        // The count reaches 1 before a second start could show up, so it is read again after 100
        // ms.
        QTest::qWait(100);
        QCOMPARE(m_signIns->started, 1);
        QVERIFY(m_view->isSigningIn());
        QTRY_VERIFY(evaluate(u"document.getElementById('nativeDoubanLogin').disabled"_s).toBool());
        QCOMPARE(evaluate(u"document.querySelector('#nativeDoubanLogin .lbl').textContent"_s).toString(),
                 u"正在登录…"_s);

        // It succeeds: the button is usable again and no error shows.
        m_signIns->hold = false;
        QTRY_VERIFY(!m_view->isSigningIn());
        QVERIFY(!m_view->errorMessage());
        QTRY_VERIFY(!evaluate(u"document.getElementById('nativeDoubanLogin').disabled"_s).toBool());
        QCOMPARE(evaluate(u"document.querySelector('#nativeDoubanLogin .lbl').textContent"_s).toString(),
                 u"豆瓣登录"_s);
        QVERIFY(m_signIns->banners.isEmpty());
    }

    void errorTextArrivesUnchanged()
    {
        showView();
        // Quotes, a backslash, a line break and closing tags would break the text if it were
        // pasted unescaped into a script or into HTML.
        const QString text = u"登录失败：\"引号\" 'single' 反斜杠\\ 换行\n第二行 </script><b>粗</b>"_s;
        m_signIns->failWith = text;
        // Released in advance: the sign-in passes its gate without waiting and fails at once.
        m_signIns->hold = false;
        postLogin(1);
        QTRY_COMPARE(m_view->errorMessage(), std::optional(text));
        QVERIFY(!m_view->isSigningIn());
        QCOMPARE(m_signIns->banners, QStringList{text});
        QTRY_COMPARE(evaluate(u"(document.getElementById('nativeLoginError') || {}).textContent"_s).toString(), text);
        QCOMPARE(evaluate(u"document.getElementById('nativeLoginError').parentElement.id"_s).toString(), u"hero"_s);
        QCOMPARE(evaluate(u"document.getElementById('nativeLoginError').getAttribute('role')"_s).toString(),
                 u"alert"_s);
        QCOMPARE(evaluate(u"document.getElementById('nativeLoginError').style.opacity"_s).toString(), u"1"_s);
        // No child elements means the <b> in the message was inserted as plain text and not parsed
        // as markup.
        QCOMPARE(evaluate(u"document.getElementById('nativeLoginError').children.length"_s).toInt(), 0);
        QVERIFY(!evaluate(u"document.getElementById('nativeDoubanLogin').disabled"_s).toBool());
        saveScreenshot(u"loginview-error.png"_s);

        // The next sign-in is cancelled: no message, the label hides but stays.
        m_signIns->failWith.reset();
        m_signIns->cancel = true;
        m_signIns->hold = false;
        postLogin(1);
        // The second start must be seen first. Before the message arrives isSigningIn is already
        // false, so the next check alone would pass too early.
        QTRY_COMPARE(m_signIns->started, 2);
        QTRY_VERIFY(!m_view->isSigningIn());
        QVERIFY(!m_view->errorMessage());
        // Still the one banner from the failure above; the cancelled sign-in adds none.
        QCOMPARE(m_signIns->banners.size(), 1);
        QTRY_COMPARE(evaluate(u"document.getElementById('nativeLoginError').style.opacity"_s).toString(), u"0"_s);
        QCOMPARE(evaluate(u"document.getElementById('nativeLoginError').style.pointerEvents"_s).toString(),
                 u"none"_s);
        QCOMPARE(evaluate(u"document.getElementById('nativeLoginError').textContent"_s).toString(), QString());
    }

    void theLoadingCoverStaysUntilThePageHasPainted()
    {
        // Builds the view by hand because showView waits for the page to load, and by then the
        // cover could already be gone.
        const auto state = m_signIns;
        m_view = std::make_unique<LoginView>([state] { return runSignIn(state); }, [](const QString &) {});
        m_view->resize(1280, 800);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        // While the engine starts: "正在载入…" instead of an empty colour.
        QVERIFY(m_view->loadingCover()->isVisible());
        QCOMPARE(m_view->loadingCover()->accessibleName(), u"正在载入…"_s);
        QTRY_VERIFY_WITH_TIMEOUT(m_view->scene()->isReady(), 30000);
        // Checked without polling: once the scene reports ready, the cover must already be hidden.
        QVERIFY(!m_view->loadingCover()->isVisible());
        QCOMPARE(evaluate(u"document.readyState"_s).toString(), u"complete"_s);
    }

    void bundledPageKeepsTheContract()
    {
        showView();
        QCOMPARE(m_view->scene()->webView()->url(), QUrl(u"qrc:/Rezud/inner-green-3d.html"_s));
        QCOMPARE(evaluate(u"getComputedStyle(document.querySelector('.dock-wrap')).display"_s).toString(),
                 u"none"_s);
        QVERIFY(evaluate(u"!!document.getElementById('hero')"_s).toBool());
        QVERIFY(!evaluate(u"getComputedStyle(document.documentElement).getPropertyValue('--u')"_s)
                     .toString()
                     .isEmpty());
        // A click on the page's own button asks for the sign-in.
        m_signIns->hold = true;
        // The trailing "true" gives the script a plain result in place of whatever the click
        // returns.
        evaluate(u"document.getElementById('nativeDoubanLogin').click(); true"_s);
        QTRY_COMPARE(m_signIns->started, 1);
        m_signIns->hold = false;
        QTRY_VERIFY(!m_view->isSigningIn());
        saveScreenshot(u"loginview.png"_s);
    }

    void linksStayLocal()
    {
        QTemporaryDir bundle;
        // Only at the top level of the bundle: the page still loads.
        writeFile(bundle.filePath(u"inner-green-3d.html"_s), kLinkPage);
        writeFile(bundle.filePath(u"sibling.html"_s), "<html><head><title>sibling</title></head><body></body></html>");
        showView(bundle.path());
        QWebEngineView *web = m_view->scene()->webView();
        QTRY_COMPARE(web->title(), u"page"_s);

        evaluate(u"document.getElementById('web').click(); true"_s);
        // A refused link gives no signal to wait for, so the test allows 400 ms and then checks
        // that the address is unchanged. The sibling link that follows shows that scripted clicks
        // do navigate.
        QTest::qWait(400);
        QCOMPARE(web->url(), QUrl::fromLocalFile(bundle.filePath(u"inner-green-3d.html"_s)));

        evaluate(u"document.getElementById('sibling').click(); true"_s);
        QTRY_COMPARE(web->title(), u"sibling"_s);
        QCOMPARE(web->url(), QUrl::fromLocalFile(bundle.filePath(u"sibling.html"_s)));
    }

    void onlyALocalPageStartsTheSignIn()
    {
        // The signed-out page's bridge has no host to check: the screen itself only
        // listens to its local page. A web page in the same view gets nowhere, through
        // the page function or the channel transport directly.
        FakeHttpServer server;
        QVERIFY(server.listen());
        server.route("GET", u"/page"_s, FakeResponse::html("<html><head><title>web</title></head><body></body></html>"));
        showView();
        m_signIns->hold = false;
        QWebEngineView *web = m_view->scene()->webView();
        auto *bridge = m_view->findChild<ScriptMessageBridge *>();
        QVERIFY(bridge);
        // Attached before the web page loads, so posts from that page can't be missed.
        QSignalSpy delivered(bridge, &ScriptMessageBridge::messageReceived);
        // A load started from code is not a link click, so the rule that refuses web links doesn't
        // stop it.
        web->load(server.url(u"/page"_s));
        QTRY_COMPARE_WITH_TIMEOUT(web->title(), u"web"_s, 20000);
        QTRY_VERIFY(evaluate(u"!!window.corvanta"_s).toBool());

        evaluate(u"corvanta.postMessage('doubanLogin', {}); true"_s);
        evaluate(rawChannelPost(u"doubanLogin"_s, u"{}"_s));
        QTRY_VERIFY(evaluate(u"window.__rawPosted === true"_s).toBool());
        // The page also reports its first painted frame; only the sign-in posts count.
        const auto signInPosts = [&delivered] {
            return int(std::count_if(delivered.cbegin(), delivered.cend(),
                                 [](const QList<QVariant> &args) { return args.at(0).toString() == u"doubanLogin"_s; }));
        };
        // One post came through the page function and one through the raw transport. Both reached
        // the bridge, so the zero starts below show that the screen turned them down, not that
        // they got lost.
        QTRY_COMPARE(signInPosts(), 2);
        QTest::qWait(200);
        QCOMPARE(m_signIns->started, 0);
        QVERIFY(!m_view->isSigningIn());
    }

    // A renderer that crashed or was killed leaves the screen a plain notice over the
    // whole scene, not an empty colour.
    void aStoppedRendererLeavesANotice()
    {
        showView();
        QWebEngineView *web = m_view->scene()->webView();
        const qint64 renderer = web->page()->renderProcessPid();
        // This must hold before the kill: a process id of 0 would send the signal to the test's
        // own process group.
        QVERIFY(renderer > 0);
        QCOMPARE(::kill(pid_t(renderer), SIGKILL), 0);
        QTRY_VERIFY_WITH_TIMEOUT(web->isHidden(), 10000);
        auto *notice = m_view->scene()->findChild<QWidget *>(u"webEngineUnavailable"_s);
        QVERIFY(notice);
        QVERIFY(notice->isVisible());
        // Polled because the notice may get its final size from a later layout pass.
        QTRY_COMPARE(notice->geometry(), m_view->scene()->rect());
    }

    void missingPageLeavesTheViewEmpty()
    {
        QTemporaryDir bundle;
        // The bundle is empty, so showView is told not to wait for a page.
        showView(bundle.path(), false);
        QTest::qWait(200);
        QVERIFY(m_view->scene()->webView()->url().isEmpty());
        QVERIFY(!m_view->hasBrand());
        // Nothing to wait for: the cover goes.
        QVERIFY(!m_view->loadingCover()->isVisible());
    }

private:
    // Creates and shows the view on the given bundle, by default the root of the compiled-in
    // resources. The callbacks capture the shared record instead of the test object, so changes a
    // test makes to m_signIns afterwards still take effect. Waiting for window.corvanta as well as
    // for the document matters because postLogin calls it straight away.
    void showView(const QString &bundleRoot = u":/"_s, bool waitForPage = true)
    {
        const auto state = m_signIns;
        LoginView::Options options;
        options.bundleRoot = bundleRoot;
        m_view = std::make_unique<LoginView>([state] { return runSignIn(state); },
                                             [state](const QString &text) { state->banners << text; }, options);
        m_view->resize(1280, 800);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        if (waitForPage)
            QTRY_VERIFY_WITH_TIMEOUT(evaluate(u"document.readyState === 'complete' && !!window.corvanta"_s).toBool(),
                                     20000);
    }

    // Joins all posts into a single script, so they run back to back with no return to the event
    // loop between them.
    void postLogin(int times)
    {
        QString script;
        for (int i = 0; i < times; ++i)
            script += u"corvanta.postMessage('doubanLogin', {});"_s;
        evaluate(script + u" true"_s);
    }

    // Makes the asynchronous script call look synchronous by running the event loop for up to 5
    // seconds. The result is held in a shared pointer, so a callback that comes after the timeout
    // still writes to live memory. A timeout gives an invalid QVariant, which reads as false, 0 or
    // an empty string. The main world is used so that scripts see the page's own globals.
    QVariant evaluate(const QString &script)
    {
        auto result = std::make_shared<std::optional<QVariant>>();
        m_view->scene()->webView()->page()->runJavaScript(script, QWebEngineScript::MainWorld,
                                                          [result](const QVariant &value) { *result = value; });
        runUntil([result] { return result->has_value(); }, 5000);
        return result->value_or(QVariant());
    }

    // Does nothing unless CORVANTA_SCREENSHOT_DIR is set, so ordinary runs skip the 800 ms pause.
    // The folder is not created here.
    void saveScreenshot(const QString &name)
    {
        const QString folder = qEnvironmentVariable("CORVANTA_SCREENSHOT_DIR");
        if (folder.isEmpty())
            return;
        QTest::qWait(800);
        m_view->grab().save(folder + u'/' + name);
    }

    // Shared with the view's callbacks and with any sign-in still running.
    std::shared_ptr<SignIns> m_signIns;
    std::unique_ptr<LoginView> m_view;
};

// Supplies main() with an application object. The moc include after it is needed because a
// Q_OBJECT class is declared in this .cpp and not in a header.
QTEST_MAIN(TestLoginView)
#include "tst_loginview_xvfb.moc"
