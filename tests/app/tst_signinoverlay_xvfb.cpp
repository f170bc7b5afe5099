// What the screen shows over the signed-out page, a Qt WebEngine view: the veil, the
// sign-in dialog, the error banner and toasts over the painted page. QWidget::grab()
// draws widgets one by one and cannot see a web surface covering them, so every check
// here reads the real screen (QScreen::grabWindow(0)). The test runs twice: with the
// default renderer and with the software one (see CMakeLists.txt). With
// CORVANTA_SCREENSHOT_DIR set the pictures are kept for `scripts/dev screenshot`.

#include "ScreenPictures.h"
#include "../state/DoubanSignInFixture.h"
#include "ShellFixture.h"

#include "app/AppAppearance.h"
#include "app/RootView.h"
#include "signin/DoubanLoginDialog.h"
#include "signin/LoginView.h"
#include "ui/AppNotification.h"
#include "ui/AppTheme.h"
#include "ui/StatusBanner.h"

#include <QScreen>
#include <QStandardPaths>

using namespace AppFixture;
using namespace Qt::StringLiterals;
using namespace ScreenPictures;

namespace {

double meanLightness(const QImage &image)
{
    double sum = 0;
    for (int row = 0; row < image.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(image.constScanLine(row));
        for (int col = 0; col < image.width(); ++col)
            sum += qRed(p[col]) + qGreen(p[col]) + qBlue(p[col]);
    }
    return sum / (3.0 * image.width() * image.height());
}

// Waits until `view`'s page has painted on the screen.
bool waitForPaintedPage(LoginView *view)
{
    if (!QTest::qWaitFor([view] { return view->scene()->isReady(); }, 30000))
        return false;
    return QTest::qWaitFor([view] { return flatness(screen().copy(globalRect(view))) < 0.5; }, 10000);
}

} // namespace

class TestSignInOverlay : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        RootView::setSignedOutScreenFactory({});
    }

    void cleanup()
    {
        AppAppearance::apply(u"light"_s);
        QTest::qWait(50);
    }

    void theDialogAndTheVeilShowOverThePaintedPage_data()
    {
        QTest::addColumn<QString>("appearance");
        QTest::addColumn<QString>("picture");
        QTest::newRow("light") << u"light"_s << u"signin-dialog.png"_s;
        QTest::newRow("dark") << u"dark"_s << u"signin-dialog-dark.png"_s;
    }

    void theDialogAndTheVeilShowOverThePaintedPage()
    {
        QFETCH(QString, appearance);
        QFETCH(QString, picture);
        AppAppearance::apply(appearance);
        SignInHarness h;
        h->build();
        RootView root(h->state.get(), h->defaults.get());
        root.setGeometry(40, 40, 1000, 680);
        root.show();
        root.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&root));
        auto *login = qobject_cast<LoginView *>(root.base());
        QVERIFY(login);
        QVERIFY(waitForPaintedPage(login));
        // The icon at the top left shows over the page.
        const QRect brand(24, 18, 52, 52);
        const QImage before = screen();
        QVERIFY2(difference(before.copy(globalRect(&root, brand)), root.grab(brand).toImage()) < 6,
                 "the icon does not show on the screen");

        const auto outcome = started(h->state->loginWithDouban());
        QTRY_VERIFY(root.signInVeil() && root.signInVeil()->isVisible());
        auto *dialog = qobject_cast<DoubanLoginDialog *>(root.signInVeil()->dialog());
        QVERIFY(dialog);
        QTest::qWait(600);
        const QImage after = screen();
        saveShot(after.copy(globalRect(&root)), picture);

        // The dialog's header as the dialog draws it is what the screen shows.
        const QRect panel = dialog->panelRect();
        const QRect header(panel.left() + 1, panel.top() + 1, panel.width() - 2, 100);
        const QImage drawn = dialog->grab(header).toImage();
        QVERIFY2(difference(after.copy(globalRect(dialog, header)), drawn) < 4,
                 "the dialog does not show on the screen");
        // Its panel is opaque, in the theme's background.
        const QColor fill = after.pixelColor(dialog->mapToGlobal(QPoint(panel.left() + 8, panel.center().y())));
        QCOMPARE(fill.rgb(), AppTheme::background().rgb());

        // Outside the dialog the page is still there, dimmed by the veil (black, 24 %).
        // So it is beside the dialog and in the dialog's own margin around its panel.
        const QRect beside = globalRect(&root, QRect(8, 200, 60, 300));
        const QRect margin = globalRect(dialog, QRect(2, 2, 24, 24));
        for (const QRect &area : {beside, margin}) {
            const double ratio = meanLightness(after.copy(area)) / meanLightness(before.copy(area));
            QVERIFY2(ratio > 0.66 && ratio < 0.86, qPrintable(u"lightness ratio %1"_s.arg(ratio)));
        }

        // The dialog has the keyboard: Escape cancels the attempt.
        QWidget *focus = QApplication::focusWidget();
        QVERIFY(focus && (focus == dialog || dialog->isAncestorOf(focus)));
        QTest::keyClick(focus, Qt::Key_Escape);
        QTRY_VERIFY(outcome->cancelled());
        QTRY_VERIFY(!root.signInVeil());
    }

    void theBannerShowsOverThePage()
    {
        auto h = ShellFixture::harness();
        RootView root(h->state.get(), h->defaults.get());
        root.setGeometry(40, 40, 1000, 680);
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        auto *login = qobject_cast<LoginView *>(root.base());
        QVERIFY(login);
        QVERIFY(waitForPaintedPage(login));

        h->state->showAPIError(u"无法连接服务器"_s);
        QTRY_VERIFY(root.showsBanner());
        QTest::qWait(700);
        // The banner as the widgets draw it (its area fades through a graphics effect:
        // drawn from the root) is what the screen shows.
        ErrorBanner *banner = root.bannerArea()->banner();
        const QRect inner(banner->mapTo(&root, QPoint(6, 6)), banner->size() - QSize(12, 12));
        const QImage drawn = root.grab(inner).toImage();
        QVERIFY2(difference(screen().copy(globalRect(&root, inner)), drawn) < 4,
                 "the banner does not show on the screen");
    }

    void toastsShowOverThePage()
    {
        LoginView page([]() -> QCoro::Task<> { co_return; }, [](const QString &) {});
        page.setGeometry(40, 40, 1000, 680);
        AppNotificationCenter center;
        AppNotificationHost *host = appNotifications(&page, &center);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QVERIFY(waitForPaintedPage(&page));

        const QUuid id = center.showLoading(u"save"_s, u"正在保存"_s);
        center.showFailure(id, u"保存失败"_s, u"网络连接已断开"_s);
        QTRY_VERIFY(host->card(id) && host->card(id)->isVisible());
        QTest::qWait(600);
        QWidget *card = host->card(id);
        const QImage drawn = card->grab().toImage();
        const QRect inner = card->rect().adjusted(12, 12, -12, -12);
        QVERIFY2(difference(screen().copy(globalRect(card, inner)), drawn.copy(inner)) < 6,
                 "the toast does not show on the screen");
    }
};

QTEST_MAIN(TestSignInOverlay)
#include "tst_signinoverlay_xvfb.moc"

