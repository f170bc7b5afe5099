// Signing out and in swaps the content of the main window and keeps the window: the
// same native window, where it was, as large as it was. Under Xvfb with the real
// signed-out page, a Qt WebEngine view, whose OpenGL surface once made the window be
// made again.

#include "ShellFixture.h"

#include "app/MainWindow.h"
#include "app/RootView.h"
#include "signin/LoginView.h"

#include <QStandardPaths>

using namespace ShellFixture;
using namespace Qt::StringLiterals;

class TestSignOut : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        RootView::setSignedOutScreenFactory({});
    }

    void signingOutAndInKeepsTheWindow()
    {
        auto h = harness(reader());
        MainWindow window(h->state.get(), h->defaults.get());
        window.setGeometry(130, 90, 1000, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::qWait(200);
        const WId native = window.winId();
        const QRect geometry = window.geometry();

        h->state->logout();
        auto *login = qobject_cast<LoginView *>(window.rootView()->base());
        QVERIFY(login);
        QTRY_VERIFY_WITH_TIMEOUT(login->scene()->isReady(), 30000);
        QTest::qWait(300);
        QCOMPARE(window.winId(), native);
        QCOMPARE(window.geometry(), geometry);
        QVERIFY(window.isVisible());

        h->signIn(u"1000002"_s);
        QTRY_VERIFY(window.rootView()->contentView());
        QTest::qWait(200);
        QCOMPARE(window.winId(), native);
        QCOMPARE(window.geometry(), geometry);
    }
};

QTEST_MAIN(TestSignOut)
#include "tst_signout_xvfb.moc"
