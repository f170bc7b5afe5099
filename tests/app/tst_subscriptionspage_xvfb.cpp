// The subscriptions destination in the main window, read from the real screen under
// Xvfb, light and dark: a seeded feed (events, one of them called off, and posts,
// some read) with its unread badge, the personal tab, and the management sheet over
// the window. With CORVANTA_SCREENSHOT_DIR set the pictures are kept for
// `scripts/dev screenshot`.

#include "ScreenPictures.h"
#include "../subscriptions/FeedWidgetFixtures.h"
#include "feed/FeedSeeder.h"

#include "app/AppAppearance.h"
#include "app/ContentView.h"
#include "app/CorvantaApp.h"
#include "app/MainWindow.h"
#include "app/RootView.h"
#include "app/SidebarRow.h"
#include "subscriptions/FeedCardDelegate.h"
#include "subscriptions/FeedListModel.h"
#include "subscriptions/SubscriptionFeedView.h"
#include "subscriptions/SubscriptionManagementView.h"
#include "ui/AppTheme.h"
#include "ui/PillTabBar.h"

#include <QCursor>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QStandardPaths>
#include <QToolBar>

using namespace Qt::StringLiterals;
using namespace ScreenPictures;
using Destination = AppState::Destination;

class TestSubscriptionsPageScreen : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        CorvantaApp::configureApplication();
        RootView::setSignedOutScreenFactory({});
        QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    }

    void cleanup()
    {
        AppAppearance::apply(u"light"_s);
        QTest::qWait(50);
    }

    void feedOnScreen_data() { appearanceRows(); }

    void feedOnScreen()
    {
        QFETCH(QString, appearance);
        QFETCH(QString, suffix);
        AppAppearance::apply(appearance);
        FeedSeeder::SeededFeed seeded;
        auto setup = FeedWidgets::setUp([&seeded](FeedWidgets::Setup &s) {
            seeded = FeedSeeder::seed(s.harness->backend, s.userID(), s.directory(), s.harness->clock.current);
        });
        const int unread = int(seeded.items.size() - seeded.readIDs.size());

        QCursor::setPos(QGuiApplication::primaryScreen()->geometry().bottomRight() - QPoint(4, 4));
        MainWindow window(setup.harness->state.get(), setup.harness->defaults.get());
        window.setGeometry(0, 0, 1180, 760);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        ContentView *content = window.rootView()->contentView();
        QVERIFY(content);
        content->chooseRow(Destination::Subscriptions);
        auto *page = qobject_cast<SubscriptionFeedView *>(content->currentPage());
        QVERIFY(page);
        // The page's year is the harness's, as the store's is.
        page->setWallClock([clock = &setup.harness->clock] { return clock->current; });
        QTRY_COMPARE(page->contentState(), SubscriptionFeedView::ContentState::List);
        QTRY_VERIFY(!setup.store->isLoading());
        // Activity first: the five events, one of them called off.
        QCOMPARE(page->model()->rowCount(), 5);

        // The badge counts the unread entries of both kinds.
        auto *badge = qobject_cast<SidebarBadge *>(content->row(Destination::Subscriptions)->trailing());
        QVERIFY(badge);
        QTRY_COMPARE(badge->count(), unread);
        QVERIFY(badge->isVisible());

        // The title and the page's controls stand in the window's toolbar.
        QToolBar *toolbar = MainWindow::toolbarFor(content);
        QVERIFY(toolbar);
        QVERIFY(page->searchField()->isVisible());
        QCOMPARE(page->searchField()->window(), &window);
        QVERIFY(toolbar->isAncestorOf(page->searchField()));
        QVERIFY(toolbar->isAncestorOf(page->manageButton()));

        QTest::qWait(300);
        saveShot(grabOf(&window), u"subscriptions%1.png"_s.arg(suffix));
        // The red of the called-off event is on the screen, in the list.
        QVERIFY(pixelsNear(grabOf(page->list()->viewport()), AppTheme::systemRed(), 40) > 0);

        if (suffix.isEmpty()) {
            page->setSelectedKind(SubscriptionContentKind::Personal);
            QCOMPARE(page->kindBar()->selectedIndex(), 0);
            QTRY_COMPARE(page->model()->rowCount(), 3);
            QTest::qWait(200);
            saveShot(grabOf(&window), u"subscriptions-personal.png"_s);

            // The management sheet over the window: the uncollected subscription first,
            // then the collected authors with their buttons.
            QPointer<QWidget> sheet;
            connect(page, &SubscriptionFeedView::managementOpened, this, [&sheet](QWidget *opened) { sheet = opened; });
            page->manageButton()->click();
            QTRY_VERIFY(sheet);
            auto *management = qobject_cast<SubscriptionManagementView *>(sheet.data());
            QVERIFY(QTest::qWaitForWindowExposed(management));
            QTRY_VERIFY(!management->isLoading());
            QCOMPARE(management->rows().size(), 4);
            QCOMPARE(management->rows().first().first, u"王安忆"_s);
            QTest::qWait(200);
            // The sheet over its window, with its edge and shadow.
            saveShot(grabOf(management->parentWidget()->window()), u"subscription-sheet.png"_s);
            management->doneButton()->click();
            QTRY_VERIFY(!sheet);
        }
    }
};

QTEST_MAIN(TestSubscriptionsPageScreen)
#include "tst_subscriptionspage_xvfb.moc"
