/*
 * Drives a real browser window controller against a local HTTP server and checks what reaches its
 * single window: titles, loads, history and request counts. initTestCase must succeed first,
 * because the pages opened later come from the routes it sets on the shared m_server. Scripts in
 * those pages make the new-window requests, and the tests wait on page titles to know which page
 * has arrived. The server's counts add up over the run, so a test that expects an exact count
 * relies on no earlier test having asked for that path.
 */
#include "FakeHttpServer.h"

#include "ui/WebBrowserWindowController.h"
#include "web/WebProfile.h"

#include <QApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineView>

class TestBrowserWindow : public QObject {
    Q_OBJECT

private:
    FakeHttpServer m_server;

    // The script follows the title text in the body, so it runs while the page is being parsed. It
    // is inserted as it stands and must not contain a closing script tag.
    static QByteArray page(const QByteArray &title, const QByteArray &script = {})
    {
        return "<!doctype html><html><head><title>" + title + "</title></head><body>" + title
               + (script.isEmpty() ? QByteArray() : "<script>" + script + "</script>") + "</body></html>";
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        // Both names come before the first QSettings(), which picks its storage from them.
        // Clearing it removes frames saved by an earlier run, so the later check for a saved frame
        // cannot pass on old data.
        QCoreApplication::setOrganizationName(QStringLiteral("CorvantaTests"));
        QCoreApplication::setApplicationName(QStringLiteral("tst_browserwindow"));
        QSettings().clear();
        QVERIFY(m_server.listen());
        for (const char *name : {"one", "two", "three"})
            m_server.route("GET", QStringLiteral("/%1").arg(QLatin1String(name)), FakeResponse::html(page(name)));
        m_server.route("GET", QStringLiteral("/opener"), FakeResponse::html(page("opener", "window.open('/popup');")));
        m_server.route("GET", QStringLiteral("/popup"), FakeResponse::html(page("popup")));
        // Asks for a new window at the address given in the query, then for a web page.
        m_server.route("GET", QStringLiteral("/asks"), FakeResponse::html(page("asks", R"(
            window.open(decodeURIComponent(location.search.substring(1)));
            setTimeout(function() { window.open('/popup'); }, 600);)")));
    }

    void windowTitles_data()
    {
        QTest::addColumn<QUrl>("url");
        // An absent title differs from an empty one: when this is false the title column is
        // ignored and nullopt is passed. The host then stands in, or 网页 for the file address,
        // which has no host.
        QTest::addColumn<bool>("hasTitle");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("expected");
        const QUrl web(QStringLiteral("https://book.douban.com/subject/1/"));
        QTest::newRow("given title") << web << true << QStringLiteral("三体") << QStringLiteral("三体");
        QTest::newRow("empty title kept") << web << true << QString() << QString();
        QTest::newRow("host") << web << false << QString() << QStringLiteral("book.douban.com");
        QTest::newRow("file address") << QUrl(QStringLiteral("file:///tmp/a.html")) << false << QString()
                                      << QStringLiteral("网页");
    }

    void windowTitles()
    {
        QFETCH(QUrl, url);
        QFETCH(bool, hasTitle);
        QFETCH(QString, title);
        QFETCH(QString, expected);
        QCOMPARE(WebBrowserWindowController::windowTitleFor(url, hasTitle ? std::optional(title) : std::nullopt),
                 expected);
    }

    // One sequence on one controller, each step using the window the step before left behind. It
    // has to stay ahead of onlyWebAddressesOpen, which also creates the profile and fetches
    // /popup.
    void opensOnceReusesAndLoadsNewWindowsInPlace()
    {
        WebBrowserWindowController controller;
        QVERIFY(!controller.browserWindow());
        QVERIFY(!WebProfile::exists()); // nothing heavy before the first page

        // Shown before its view exists: the first address loads exactly once.
        controller.show(m_server.url(QStringLiteral("/one")));
        WebBrowserWindow *window = controller.browserWindow();
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QCOMPARE(window->windowTitle(), QStringLiteral("127.0.0.1"));
        QVERIFY(window->webView());
        QCOMPARE(window->webView()->page()->profile(), WebProfile::shared());
        QTRY_COMPARE_WITH_TIMEOUT(window->webView()->title(), QStringLiteral("one"), 20000);
        // Gives a duplicate load time to reach the server; without the wait a count of 1 could be
        // read too early.
        QTest::qWait(300);
        QCOMPARE(m_server.requestCount("GET", QStringLiteral("/one")), 1);
        QCOMPARE(window->minimumSize(), QSize(760, 520));

        // A second show reuses the window, keeps its frame, replaces title and page.
        const QRect frame = window->geometry();
        controller.show(m_server.url(QStringLiteral("/two")), QStringLiteral("第二页"));
        QCOMPARE(controller.browserWindow(), window);
        QCOMPARE(window->windowTitle(), QStringLiteral("第二页"));
        QTRY_COMPARE_WITH_TIMEOUT(window->webView()->title(), QStringLiteral("two"), 20000);
        QCOMPARE(window->geometry().size(), frame.size());

        // Closing hides it only; the next show brings the same window back.
        window->close();
        QVERIFY(!window->isVisible());
        QVERIFY(QSettings().contains(QStringLiteral("windowFrames/VuvoriziZororoRozuver")));
        controller.show(m_server.url(QStringLiteral("/three")));
        QCOMPARE(controller.browserWindow(), window);
        QVERIFY(window->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(window->webView()->title(), QStringLiteral("three"), 20000);

        // The same address again loads again.
        controller.show(m_server.url(QStringLiteral("/three")));
        // The title already reads "three", so it cannot reveal a second load; the server's count
        // going from 1 to 2 can.
        QTRY_COMPARE_WITH_TIMEOUT(m_server.requestCount("GET", QStringLiteral("/three")), 2, 20000);

        // A page asking for a new window gets its address in this view.
        controller.show(m_server.url(QStringLiteral("/opener")));
        QTRY_COMPARE_WITH_TIMEOUT(window->webView()->title(), QStringLiteral("popup"), 20000);
        QCOMPARE(m_server.requestCount("GET", QStringLiteral("/popup")), 1);
        // The list includes hidden top-level widgets, so a second browser window that was created
        // but never shown would fail the count too.
        const auto windows = QApplication::topLevelWidgets();
        QCOMPARE(std::count_if(windows.begin(), windows.end(),
                               [](QWidget *w) { return qobject_cast<WebBrowserWindow *>(w) != nullptr; }),
                 1);
    }

    void onlyWebAddressesOpen_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("data") << QStringLiteral("data:text/html,<title>elsewhere</title>elsewhere");
        QTest::newRow("qrc") << QStringLiteral("qrc:/symbols/barcode.svg");
        QTest::newRow("file") << QStringLiteral("file:///etc/hostname");
    }

    // A page's request for a new window at another kind of address is dropped without
    // a word; the web page it asks for next still opens.
    void onlyWebAddressesOpen()
    {
        QFETCH(QString, address);
        WebBrowserWindowController controller;
        QUrl asks = m_server.url(QStringLiteral("/asks"));
        // The address is encoded whole so that its own colons and angle brackets survive as query
        // text. The page drops the leading question mark with substring(1) and decodes the rest.
        asks.setQuery(QString::fromLatin1(QUrl::toPercentEncoding(address)));
        controller.show(asks);
        QWebEngineView *view = controller.browserWindow()->webView();
        QStringList loaded;
        connect(view, &QWebEngineView::urlChanged, this, [&](const QUrl &url) { loaded << url.toString(); });
        // The page asks for /popup 600 ms after the tested address, so once this title appears the
        // tested address has had its turn.
        QTRY_COMPARE_WITH_TIMEOUT(view->title(), QStringLiteral("popup"), 20000);
        for (const QString &url : std::as_const(loaded))
            QVERIFY2(url.startsWith(QStringLiteral("http://127.0.0.1:")), qPrintable(url));
        for (const QWebEngineHistoryItem &item : view->history()->items())
            QVERIFY2(item.url().scheme() == QStringLiteral("http"), qPrintable(item.url().toString()));
        QCOMPARE(view->history()->count(), 2); // the asking page, then the popup
    }
};

QTEST_MAIN(TestBrowserWindow)
#include "tst_browserwindow_xvfb.moc"
