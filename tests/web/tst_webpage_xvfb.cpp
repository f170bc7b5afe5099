// The page every web view uses: a page's console says nothing on the application's
// output, its alert, confirm and prompt raise no dialog, and no address it links to
// leaves for another program.
#include "FakeHttpServer.h"
#include "ui/WebBrowserWindowController.h"
#include "web/WebEngineModule.h"
#include "web/WebPage.h"
#include "web/WebProfile.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QLabel>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QWebEngineProfile>
#include <QVBoxLayout>
#include <QWebEngineView>

#include <csignal>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

QStringList g_messages;

void collect(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_messages.append(message);
}

// Stands in for the desktop's handler of a scheme: what Qt would hand to xdg-open.
class SchemeHandler : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;

public slots:
    void open(const QUrl &url) { opened.append(url); }
};

const QString kProbeScheme = u"corvanta-probe"_s;

// Left half: a link to another program's scheme; right half: a script that goes there
// on a click. Each click first tells the server it happened.
const QByteArray kLeavingPage = R"html(<!doctype html><html><head><title>stays</title><style>
html, body { margin: 0; height: 100%; }
#link, #script { position: fixed; top: 0; width: 50%; height: 100%; display: block; }
#link { left: 0; } #script { right: 0; }
</style></head><body>
<a id="link" href="corvanta-probe:link?to=elsewhere" onclick="fetch('/clicked/link')"></a>
<div id="script" onclick="fetch('/clicked/script'); location.href = 'corvanta-probe:script?to=elsewhere';"></div>
</body></html>)html";

} // namespace

class TestWebPage : public QObject {
    Q_OBJECT

public:
    static void initMain() { QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts); }

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // A killed renderer stands for one that crashed or could not start: the page would
    // stay blank. A notice takes the view's place until the page loads again.
    void aStoppedRendererLeavesANotice()
    {
        QWebEngineProfile profile;
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *view = new QWebEngineView(&window);
        view->setPage(new WebPage(&profile, view));
        layout->addWidget(view);
        WebPage::noticeWhenRendererFails(view);
        window.resize(400, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QSignalSpy loaded(view->page(), &QWebEnginePage::loadFinished);
        view->setHtml(u"<p>一页</p>"_s);
        QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, 30000);
        const qint64 renderer = view->page()->renderProcessPid();
        QVERIFY(renderer > 0);
        QCOMPARE(::kill(pid_t(renderer), SIGKILL), 0);

        QTRY_VERIFY_WITH_TIMEOUT(view->isHidden(), 10000);
        auto *notice = window.findChild<QWidget *>(u"webEngineUnavailable"_s);
        QVERIFY(notice);
        QVERIFY(notice->isVisible());
        QCOMPARE(layout->indexOf(notice), 0);
        QCOMPARE(layout->indexOf(view), -1);
        const QLabel *text = notice->findChild<QLabel *>();
        QVERIFY(text);
        QCOMPARE(text->text(), WebEngineModule::stoppedText());

        view->setHtml(u"<p>又一页</p>"_s);
        QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 2, 30000);
        QVERIFY(view->isVisible());
        QCOMPARE(layout->indexOf(view), 0);
        QTRY_VERIFY(!window.findChild<QWidget *>(u"webEngineUnavailable"_s));
    }

    void consoleAndDialogsStayInThePage()
    {
        QWebEngineProfile profile; // off the record
        QWebEngineView view;
        auto *page = new WebPage(&profile, &view);
        view.setPage(page);
        view.resize(400, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        const QtMessageHandler previous = qInstallMessageHandler(collect);
        QSignalSpy loaded(page, &QWebEnginePage::loadFinished);
        // A page that logs a form token, then asks the reader three things.
        page->setHtml(u"<html><body><script>"
                      "console.error('ck=SECRET-FORM-TOKEN');"
                      "console.warn('warned');"
                      "alert('提醒');"
                      "var answer = confirm('确定？');"
                      "var text = prompt('名字', '默认');"
                      "document.title = 'done:' + answer + ':' + text;"
                      "</script></body></html>"_s,
                      QUrl(u"https://example.test/"_s));
        // A native dialog would hold the script until someone closed it.
        QTRY_COMPARE_WITH_TIMEOUT(page->title(), u"done:false:null"_s, 20000);
        QVERIFY(!loaded.isEmpty() || loaded.wait(20000));
        qInstallMessageHandler(previous);

        for (QWidget *widget : QApplication::topLevelWidgets())
            QVERIFY2(!qobject_cast<QDialog *>(widget) || !widget->isVisible(), qPrintable(widget->windowTitle()));
        for (const QString &message : std::as_const(g_messages)) {
            QVERIFY2(!message.contains(u"SECRET-FORM-TOKEN"_s), qPrintable(message));
            QVERIFY2(!message.contains(u"warned"_s), qPrintable(message));
        }
        delete page;
    }

    void linksToOtherProgramsStayInThePage_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("the in-app browser") << u"browser"_s;
        QTest::newRow("a page of ours in a profile of its own") << u"own profile"_s;
        QTest::newRow("another page in the shared profile") << u"shared profile"_s;
    }

    // A click on a link of an unknown scheme, or a script that goes there on a click,
    // opens nothing: the desktop's handler of the scheme is never asked.
    void linksToOtherProgramsStayInThePage()
    {
        QFETCH(QString, where);
        FakeHttpServer server;
        QVERIFY(server.listen());
        server.route("GET", u"/leaving"_s, FakeResponse::html(kLeavingPage));
        server.route("GET", u"/clicked/*"_s, FakeResponse::text("ok"));
        SchemeHandler handler;
        QDesktopServices::setUrlHandler(kProbeScheme, &handler, "open");
        const auto unregister = qScopeGuard([] { QDesktopServices::unsetUrlHandler(kProbeScheme); });

        const QUrl address = server.url(u"/leaving"_s);
        WebBrowserWindowController controller;
        QWebEngineProfile ownProfile; // off the record, as the captcha view's
        std::unique_ptr<QWebEngineView> ownView;
        QWebEngineView *view = nullptr;
        if (where == u"browser"_s) {
            controller.show(address);
            view = controller.browserWindow()->webView();
        } else {
            ownView = std::make_unique<QWebEngineView>();
            view = ownView.get();
            view->setPage(where == u"own profile"_s ? new WebPage(&ownProfile, view)
                                                    : new QWebEnginePage(WebProfile::shared(), view));
            view->resize(600, 400);
            view->show();
            view->load(address);
        }
        QVERIFY(QTest::qWaitForWindowExposed(view->window()));
        QTRY_COMPARE_WITH_TIMEOUT(view->title(), u"stays"_s, 20000);
        QWidget *surface = view->focusProxy();
        QVERIFY(surface);

        // Clicked until the page has taken a click of each (the first may come before
        // the page is laid out).
        const QSize size = surface->size();
        const QList<std::pair<QString, QPoint>> clicks{{u"/clicked/link"_s, {size.width() / 4, size.height() / 2}},
                                                       {u"/clicked/script"_s, {size.width() * 3 / 4, size.height() / 2}}};
        for (const auto &[path, point] : clicks) {
            const auto taken = [&, path = path] { return server.requestCount("GET", path) > 0; };
            for (int attempt = 0; attempt < 20 && !taken(); ++attempt) {
                QTest::mouseClick(surface, Qt::LeftButton, {}, point);
                if (QTest::qWaitFor(taken, 1000))
                    break;
            }
            QVERIFY2(server.requestCount("GET", path) > 0, qPrintable(path));
        }
        // Whatever the clicks set off has had ample time to arrive.
        QTest::qWait(1500);
        QCOMPARE(handler.opened, QList<QUrl>());
        QCOMPARE(view->url(), address);
        QCOMPARE(view->title(), u"stays"_s);
    }
};

QTEST_MAIN(TestWebPage)
#include "tst_webpage_xvfb.moc"
