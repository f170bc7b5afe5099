// The error banner at the top of the main window with the backend gone, driven as a
// reader drives it: real clicks on the shelf's "重试" and on the toolbar's refresh.
// The banner stays, on the screen and not only in the state, its whole time (the
// harness's duration) after the last error, and only its timer hides it.

#include "ScreenPictures.h"
#include "ShellFixture.h"

#include "app/ContentView.h"
#include "app/MainWindow.h"
#include "app/PlaceholderPage.h"
#include "app/RootView.h"
#include "shelf/ShelfView.h"
#include "ui/StatusBanner.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QStandardPaths>
#include <QToolButton>

using namespace ShellFixture;
using namespace Qt::StringLiterals;
using Destination = AppState::Destination;

namespace {

void clickThroughWindow(QWidget *widget)
{
    QWidget *window = widget->window();
    const QPoint at = widget->mapTo(window, widget->rect().center());
    QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, at);
}

} // namespace

class TestErrorBanner : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        RootView::setSignedOutScreenFactory([](RootView *root) { return new SignedOutPlaceholder(root); });
    }

    void theBannerStaysItsTimeAfterRetryAndRefresh()
    {
        auto h = harness(reader());
        const QString user = reader().providerUserId;
        for (int i = 0; i < 6; ++i)
            h->backend.putOnShelf(user, h->backend.addCatalogueBook(u"藏书 %1"_s.arg(i)));
        MainWindow window(h->state.get(), h->defaults.get());
        window.resize(MainWindow::kMinimumSize);
        window.move(0, 0);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        ContentView *content = window.rootView()->contentView();
        content->chooseRow(Destination::Shelf);
        auto *page = qobject_cast<ShelfView *>(content->currentPage());
        QVERIFY(page);
        QTRY_COMPARE(page->store()->content(), ShelfStore::Content::Items);
        QTRY_VERIFY(!page->store()->isLoading());

        // Every change of the banner, with its time.
        QElapsedTimer clock;
        clock.start();
        QList<std::pair<qint64, bool>> changes;
        connect(h->state.get(), &AppState::activeErrorMessageChanged, this, [&] {
            changes.append({clock.elapsed(), h->state->activeErrorMessage().has_value()});
        });

        // The backend goes away: every request ends without an answer.
        h->backend.server().route("*", u"/api/*"_s, FakeResponse::closeConnection());
        auto *refresh = page->findChild<QToolButton *>();
        for (QToolButton *button : window.findChildren<QToolButton *>()) {
            if (button->toolTip() == u"刷新藏书"_s)
                refresh = button;
        }
        QVERIFY(refresh && refresh->isVisible());
        clickThroughWindow(refresh);
        QTRY_VERIFY(page->errorLine()->isVisible());
        QTRY_VERIFY(!page->store()->isLoading());
        QVERIFY(h->state->activeErrorMessage());
        QPushButton *retry = page->errorLine()->actionButton();
        QVERIFY(retry);
        clickThroughWindow(retry);
        QTRY_VERIFY(!page->store()->isLoading());
        QTest::qWait(300);
        QTRY_VERIFY(refresh->isEnabled());
        clickThroughWindow(refresh);
        QTRY_VERIFY(!page->store()->isLoading());
        QVERIFY(h->state->activeErrorMessage());
        // What the screen shows: the banner's red symbol, for the whole time.
        BannerArea *area = window.rootView()->bannerArea();
        QList<std::pair<qint64, int>> seen;
        for (int i = 0; i < 8; ++i) {
            QTest::qWait(250);
            const QImage shot = ScreenPictures::grabOf(window.rootView()).copy(area->geometry());
            seen.append({clock.elapsed(), ScreenPictures::pixelsNear(shot, QColor(0xFF, 0x3B, 0x30), 60)});
        }
        qInfo() << "red pixels of the banner on screen (ms, pixels):" << seen;
        for (const auto &[at, red] : seen)
            QVERIFY2(red > 30, qPrintable(u"the banner is not on screen at %1 ms"_s.arg(at)));
        const qint64 lastShown = [&] {
            qint64 last = 0;
            for (const auto &[at, shown] : changes)
                last = shown ? at : last;
            return last;
        }();

        // Hidden only by its timer, 3 seconds after the last error.
        QTRY_VERIFY_WITH_TIMEOUT(!h->state->activeErrorMessage(), 6000);
        qInfo() << "banner changes (ms, shown):" << changes;
        QCOMPARE(changes.last().second, false);
        for (int i = 0; i + 1 < changes.size(); ++i)
            QVERIFY2(changes.at(i).second, "the banner was hidden before its time");
        QVERIFY2(changes.last().first - lastShown >= 2950, qPrintable(QString::number(changes.last().first - lastShown)));
    }
};

QTEST_MAIN(TestErrorBanner)
#include "tst_errorbanner_xvfb.moc"
