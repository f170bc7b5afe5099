// The page every web view uses: a page's console says nothing on the application's
// output, and its alert, confirm and prompt raise no dialog.
#include "web/WebPage.h"

#include <QApplication>
#include <QDialog>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineProfile>
#include <QWebEngineView>

using namespace Qt::StringLiterals;

namespace {

QStringList g_messages;

void collect(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_messages.append(message);
}

} // namespace

class TestWebPage : public QObject {
    Q_OBJECT

public:
    static void initMain() { QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts); }

private slots:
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
        QVERIFY(loaded.wait(20000) || !loaded.isEmpty());
        qInstallMessageHandler(previous);

        for (QWidget *widget : QApplication::topLevelWidgets())
            QVERIFY2(!qobject_cast<QDialog *>(widget) || !widget->isVisible(), qPrintable(widget->windowTitle()));
        for (const QString &message : std::as_const(g_messages)) {
            QVERIFY2(!message.contains(u"SECRET-FORM-TOKEN"_s), qPrintable(message));
            QVERIFY2(!message.contains(u"warned"_s), qPrintable(message));
        }
        delete page;
    }
};

QTEST_MAIN(TestWebPage)
#include "tst_webpage_xvfb.moc"
