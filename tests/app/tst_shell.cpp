/*
 * Drives the application shell through Qt Test: start-up, the main window's content and toolbar,
 * sidebar navigation, the account popover, subscription refreshes, the About window and the update
 * command. A test that needs application state takes a harness first, signed out from harness() or
 * signed in from harness(reader(...)), and builds the whole app, a bare window or just a
 * ContentView on its state and defaults. It then acts through clicks, actions or state changes and
 * reads the result back from the widgets. Polling checks let the event loop deliver deferred work,
 * while plain checks demand the effect at once. The appearance is shared by the whole process, so
 * it is reset between tests.
 */
#include "ShellFixture.h"

#include "FakeHttpServer.h"
#include "app/AboutPanel.h"
#include "app/AppAppearance.h"
#include "app/ContentView.h"
#include "app/CorvantaApp.h"
#include "app/MainWindow.h"
#include "app/MainWindowConfigurator.h"
#include "app/NavigationStack.h"
#include "app/PlaceholderPage.h"
#include "app/RootView.h"
#include "app/UpdateCommand.h"
#include "app/UserAvatar.h"
#include "reading/StatisticsView.h"
#include "ui/MacSplitView.h"
#include "ui/AppTheme.h"
#include "ui/RemoteImage.h"

#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QToolBar>
#include <QToolButton>

using namespace ShellFixture;
using namespace Qt::StringLiterals;
using Destination = AppState::Destination;

class TestShell : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this once before the first test. The factory is static on RootView, so it has
    // to be in place before a test builds a window that shows the signed-out screen.
    void initTestCase()
    {
        // The real signed-out screen is a web page; these tests run without a web engine.
        RootView::setSignedOutScreenFactory([](RootView *root) { return new SignedOutPlaceholder(root); });
        // Test mode sends the standard locations to separate test directories. It is switched on
        // before configureApplication(), so paths looked up from there on do not land in the
        // user's real settings.
        QStandardPaths::setTestModeEnabled(true);
        CorvantaApp::configureApplication();
    }

    // Runs after each test and each data row, even a failed one. Without it the dark appearance
    // applied by aStoredAppearanceAppliesFromLaunch() would still be in force in the tests that
    // follow.
    void cleanup() { AppAppearance::apply(u"light"_s); }

    // ---- start-up ------------------------------------------------------------------

    void startsSignedOutAtTheDefaultSize()
    {
        // The harness is declared before the app because the app is given raw pointers to its
        // state and defaults. Locals are destroyed in reverse order, so the app goes first. The
        // other tests that build on a harness keep the same order.
        auto h = harness();
        CorvantaApp app(h->state.get(), h->defaults.get());
        app.start();
        // Polled, so the test holds whether start() shows the window before it returns or from the
        // event loop.
        QTRY_VERIFY(app.mainWindow()->isVisible());
        MainWindow *window = app.mainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->size(), QSize(1180, 760));
        QCOMPARE(window->minimumSize(), QSize(920, 620));
        // Both 600 and 400 lie under the minimum, so the resize is clamped to 920 by 620 and not
        // refused.
        window->resize(600, 400);
        QCOMPARE(window->size(), QSize(920, 620));

        QVERIFY(qobject_cast<SignedOutPlaceholder *>(window->rootView()->base()));
        QVERIFY(!window->rootView()->contentView());
        // Signed out: no toolbar on the window (held for later), no title text.
        QVERIFY(MainWindowConfigurator::toolbarsOn(window).isEmpty());
        // The toolbar is off the window but not lost: the configurator keeps the pointer so that
        // it can put the same toolbar back after a sign-in.
        QCOMPARE(window->configurator()->retainedToolbar(), window->mainToolBar());
        QVERIFY(window->windowTitle().isEmpty());
        QVERIFY(window->configurator()->movesWithBackground());
        QVERIFY(!window->toggleSidebarAction()->isEnabled());
    }

    void aStoredAppearanceAppliesFromLaunch()
    {
        auto h = harness();
        // The value has to be stored before the app is constructed. No later call in this test
        // asks for dark, so the checks pass only if launch itself reads the stored setting.
        h->defaults->setValue(u"appearance"_s, u"dark"_s);
        CorvantaApp app(h->state.get(), h->defaults.get());
        app.start();
        QTRY_VERIFY(app.mainWindow()->isVisible());
        QVERIFY(AppAppearance::instance()->isDark());
        // Widgets that paint from the Qt palette and code that asks AppTheme take their colour
        // from two places. Both are checked so that the two stay in step.
        QCOMPARE(QApplication::palette().color(QPalette::Window), QColor(0x21, 0x21, 0x21));
        QCOMPARE(AppTheme::background(), QColor(0x21, 0x21, 0x21));
    }

    void theApplicationMenuOffersAboutThenTheUpdateCheck()
    {
        auto h = harness();
        CorvantaApp app(h->state.get(), h->defaults.get());
        app.start();
        QTRY_VERIFY(app.mainWindow()->isVisible());
        // Separators are left out, so the test pins the order and wording of the entries but not
        // how they are grouped.
        QStringList texts;
        for (QAction *action : app.applicationMenu()->actions()) {
            if (!action->isSeparator())
                texts.append(action->text());
        }
        QCOMPARE(texts, (QStringList{u"关于青岚阁"_s, u"检查更新…"_s, u"设置…"_s, u"退出青岚阁"_s}));
        // This build has no update feed: the check stays off.
        QVERIFY(!app.checkForUpdatesAction()->isEnabled());
    }

    void theSettingsWindowIs520Wide()
    {
        auto h = harness();
        CorvantaApp app(h->state.get(), h->defaults.get());
        app.start();
        QTRY_VERIFY(app.mainWindow()->isVisible());
        app.settingsAction()->trigger();
        QWidget *settings = app.settingsWindow();
        QVERIFY(settings && settings->isVisible());
        QCOMPARE(settings->width(), 520);
        // Equal minimum and maximum widths mean the user cannot resize the window sideways. The
        // height is left unchecked.
        QCOMPARE(settings->minimumWidth(), settings->maximumWidth());
        // A second trigger must bring back the same window object, not build another one.
        app.settingsAction()->trigger();
        QCOMPARE(app.settingsWindow(), settings);
    }

    // ---- main window ---------------------------------------------------------------

    void aStoredUserOpensTheMainWindowWithSixRows()
    {
        auto h = harness(reader());
        CorvantaApp app(h->state.get(), h->defaults.get());
        app.start();
        QTRY_VERIFY(app.mainWindow()->isVisible());
        MainWindow *window = app.mainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        ContentView *content = window->rootView()->contentView();
        QVERIFY(content);
        QStringList titles;
        for (SidebarRow *row : content->rows())
            titles.append(row->title());
        QCOMPARE(titles, (QStringList{u"读书推荐"_s, u"我的藏书"_s, u"作家收藏"_s, u"订阅动态"_s, u"藏书分类"_s,
                                      u"藏书统计"_s}));
        // Settings is a valid Destination but has no sidebar row, so row() can return null and
        // callers must allow for it.
        QVERIFY(!content->row(Destination::Settings));
        // The first row is highlighted and its page shown.
        QVERIFY(content->rows().first()->isSelected());
        for (SidebarRow *row : content->rows().mid(1))
            QVERIFY(!row->isSelected());
        // The harness's recommendations store is a stand-in: its page says it cannot show.
        auto *page = qobject_cast<QLabel *>(content->currentPage());
        QVERIFY(page);
        QCOMPARE(page->text(), u"无法显示“读书推荐”"_s);
        // Only the subscriptions row carries the badge, hidden at no unread items.
        for (SidebarRow *row : content->rows())
            QCOMPARE(row->trailing() != nullptr, row->destination() == Destination::Subscriptions);
        QVERIFY(!content->row(Destination::Subscriptions)->trailing()->isVisible());

        // Signed in: the toolbar stands on the window with the sidebar toggle.
        QTRY_COMPARE(MainWindowConfigurator::toolbarsOn(window).size(), 1);
        QVERIFY(window->mainToolBar()->actions().contains(content->splitView()->toggleSidebarAction()));
        QVERIFY(!window->configurator()->movesWithBackground());
        // Here the user is signed in from launch, so the title was never emptied. A window that
        // starts signed out keeps an empty title even after signing in, as the next test shows.
        QCOMPARE(window->windowTitle(), u"青岚阁"_s);
    }

    void signingInAndOutSwapsTheContentAndTheChrome()
    {
        auto h = harness();
        CorvantaApp app(h->state.get(), h->defaults.get());
        app.start();
        QTRY_VERIFY(app.mainWindow()->isVisible());
        MainWindow *window = app.mainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));

        // The content is checked without a wait, so the root view must swap it while the sign-in
        // call is still running. The toolbar may follow from the event loop and is polled for.
        h->signIn(u"42"_s);
        QVERIFY(window->rootView()->contentView());
        QTRY_COMPARE(MainWindowConfigurator::toolbarsOn(window), QList<QToolBar *>{window->mainToolBar()});
        // Once the toolbar is back on the window the configurator must let go of it. A toolbar is
        // either held or on the window, not both.
        QVERIFY(!window->configurator()->retainedToolbar());
        // A dynamic property that was never set reads as an invalid QVariant, which does not equal
        // QVariant(false). The check therefore proves the property was set, not merely that it is
        // not true.
        QCOMPARE(window->mainToolBar()->property("showsBaselineSeparator"), QVariant(false));
        // The title emptied while signed out stays empty.
        QVERIFY(window->windowTitle().isEmpty());
        QVERIFY(window->toggleSidebarAction()->isEnabled());
        const QStringList items = MacSplitView::identifiers(window->mainToolBar());
        QCOMPARE(items.count(u"toggleSidebar"_s), 1);

        h->state->logout();
        QVERIFY(qobject_cast<SignedOutPlaceholder *>(window->rootView()->base()));
        QTRY_VERIFY(MainWindowConfigurator::toolbarsOn(window).isEmpty());

        // A second sign-in places the toggle once, not twice.
        h->signIn(u"43"_s);
        QTRY_COMPARE(MainWindowConfigurator::toolbarsOn(window).size(), 1);
        QTRY_COMPARE(MacSplitView::identifiers(window->mainToolBar()).count(u"toggleSidebar"_s), 1);
        // The spacer is counted as well as the toggle: both are put on the toolbar at sign-in, so
        // a repeat that did not clear up first would leave two of each.
        QCOMPARE(MacSplitView::identifiers(window->mainToolBar()).count(u"flexibleSpace"_s), 1);
    }

    void whileHidingAReturningToolbarAndTitleAreTakenOffAgain()
    {
        auto h = harness();
        MainWindow window(h->state.get(), h->defaults.get());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The window is signed out, so its own toolbar is already held back. This second one
        // stands for a toolbar that arrives while hiding is in force.
        auto *stray = new QToolBar(&window);
        window.addToolBar(stray);
        window.setWindowTitle(u"外来标题"_s);
        QTRY_VERIFY(MainWindowConfigurator::toolbarsOn(&window).isEmpty());
        // The configurator holds one toolbar, the last it took off, so the stray one replaces the
        // window's main toolbar here.
        QCOMPARE(window.configurator()->retainedToolbar(), stray);
        QTRY_VERIFY(window.windowTitle().isEmpty());

        // Showing it again puts back the toolbar held last.
        window.configurator()->setHidesToolbar(false);
        QCOMPARE(MainWindowConfigurator::toolbarsOn(&window), QList<QToolBar *>{stray});
    }

    void theSameFlagChangesNothing()
    {
        auto h = harness(reader());
        MainWindow window(h->state.get(), h->defaults.get());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Lets work left over from showing the window finish first, so that it cannot empty the
        // title set on the next line and blur the result.
        QTest::qWait(10);
        window.setWindowTitle(u"青岚阁"_s);
        window.configurator()->setHidesToolbar(false);
        // A check that nothing happens cannot be polled for, since it would pass at once. The
        // short wait gives an unwanted queued change the time to show itself.
        QTest::qWait(10);
        QCOMPARE(window.windowTitle(), u"青岚阁"_s);
        QCOMPARE(MainWindowConfigurator::toolbarsOn(&window).size(), 1);
    }

    void aConfiguratorFollowsItsHostToAnotherWindow()
    {
        // Plain QMainWindows are enough here: the configurator finds its window through the host
        // widget and does not need a MainWindow.
        QMainWindow first;
        QMainWindow second;
        auto *host = new QWidget(&first);
        // Both titles start non-empty, so finding one empty later proves that the configurator
        // acted on that window.
        first.setWindowTitle(u"一"_s);
        second.setWindowTitle(u"二"_s);
        auto *configurator = new MainWindowConfigurator(true, host);
        QCOMPARE(configurator->observedWindow(), &first);
        QVERIFY(first.windowTitle().isEmpty());
        // The host changes window by being reparented. The following checks do not wait, so the
        // configurator must react during setParent() itself.
        host->setParent(&second);
        QCOMPARE(configurator->observedWindow(), &second);
        QVERIFY(second.windowTitle().isEmpty());
        // The first window is no longer watched.
        first.setWindowTitle(u"一"_s);
        QTest::qWait(10);
        QCOMPARE(first.windowTitle(), u"一"_s);
    }

    void choosingTheSelectedRowAgainRecreatesItsPage()
    {
        auto h = harness(reader());
        ContentView content(h->state.get(), h->defaults.get());
        content.resize(1000, 700);
        content.show();
        // The page, the reset id and a pushed page are noted before the click, so that each can be
        // shown to have been replaced or dropped after it.
        QWidget *before = content.currentPage();
        const QUuid id = content.navigationResetID();
        NavigationStack *stack = content.navigationStack();
        auto *pushed = new QWidget;
        stack->push(pushed);
        // A QPointer turns null when its object is destroyed. That is how the test later sees that
        // the pushed page was really deleted and not just hidden.
        QPointer<QWidget> pushedGuard(pushed);

        click(content.row(Destination::Recommendations));
        QVERIFY(content.navigationResetID() != id);
        QVERIFY(content.currentPage() != before);
        // The stack is asked for again, not read through the earlier pointer, so the check holds
        // whether the reset empties the old stack or builds a new one. A depth of 1 means only the
        // root page is left.
        QCOMPARE(content.navigationStack()->depth(), 1);
        // Polled because the old pages may be deleted from the event loop, after the click has
        // returned.
        QTRY_VERIFY(!pushedGuard);
        QCOMPARE(h->state->selection(), std::optional(Destination::Recommendations));

        click(content.row(Destination::Statistics));
        QCOMPARE(h->state->selection(), std::optional(Destination::Statistics));
        QVERIFY(content.row(Destination::Statistics)->isSelected());
        QVERIFY(!content.row(Destination::Recommendations)->isSelected());
        auto *statistics = qobject_cast<StatisticsView *>(content.currentPage());
        QVERIFY(statistics);
        QCOMPARE(statistics->windowTitle(), u"藏书统计"_s);

        // A page made anew each time: the distribution mode is back at "作家".
        statistics->setChartMode(StatisticsView::ChartMode::Year);
        click(content.row(Destination::Recommendations));
        click(content.row(Destination::Statistics));
        // The pointer is fetched again because the earlier one belongs to the page that was
        // discarded on leaving the row.
        statistics = qobject_cast<StatisticsView *>(content.currentPage());
        QVERIFY(statistics);
        QCOMPARE(statistics->chartMode(), StatisticsView::ChartMode::Author);
        // Waiting here lets the load end while the view and the state still exist, before both go
        // out of scope.
        QTRY_VERIFY(!h->state->isLoadingBooks()); // the page's load of the empty list
    }

    // A pushed page takes the toolbar with a way back; going back restores the items
    // of the page beneath.
    void aPushedPageHasABackButton()
    {
        auto h = harness(reader());
        MainWindow window(h->state.get(), h->defaults.get());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *content = window.findChild<ContentView *>();
        QVERIFY(content);
        content->chooseRow(Destination::Authors);
        QToolBar *toolbar = window.mainToolBar();
        // The Authors page is chosen because it puts a named item on the toolbar, which makes its
        // removal and return easy to see. At depth 1 there is no back button.
        QTRY_VERIFY(toolbar->findChild<QWidget *>(u"authorsToolbarItems"_s));
        QVERIFY(!toolbar->findChild<QToolButton *>(u"navigationBack"_s));

        // The pushed widget brings no toolbar items of its own, so what appears next comes from
        // the navigation stack.
        content->navigationStack()->push(new QWidget);
        QTRY_VERIFY(!toolbar->findChild<QWidget *>(u"authorsToolbarItems"_s));
        // Looked up once the old items are gone and without further waiting, so the back button
        // must arrive in the same change that removes them.
        auto *back = toolbar->findChild<QToolButton *>(u"navigationBack"_s);
        QVERIFY(back);
        QCOMPARE(back->toolTip(), u"返回"_s);
        back->click();
        QTRY_COMPARE(content->navigationStack()->depth(), 1);
        QTRY_VERIFY(!toolbar->findChild<QToolButton *>(u"navigationBack"_s));
        QTRY_VERIFY(toolbar->findChild<QWidget *>(u"authorsToolbarItems"_s));
    }

    void noSelectionShowsRecommendationsWithNoRowHighlighted()
    {
        auto h = harness(reader());
        // The selection is cleared before the view is built, so the view has to start from no
        // selection and cannot fall back on a row it had shown earlier.
        h->state->setSelection(std::nullopt);
        ContentView content(h->state.get(), h->defaults.get());
        for (SidebarRow *row : content.rows())
            QVERIFY(!row->isSelected());
        auto *page = qobject_cast<QLabel *>(content.currentPage());
        QVERIFY(page);
        // The same text as on the selected recommendations page: the content falls back to that
        // page while the selection itself stays empty.
        QCOMPARE(page->text(), u"无法显示“读书推荐”"_s);
    }

    void theSidebarCollapsesBothWays()
    {
        auto h = harness(reader());
        ContentView content(h->state.get(), h->defaults.get());
        QVERIFY(!content.isSidebarCollapsed());
        // The action flips the current state while setSidebarCollapsed() sets it outright. Both
        // must end up in what isSidebarCollapsed() reports.
        content.splitView()->toggleSidebarAction()->trigger();
        QVERIFY(content.isSidebarCollapsed());
        content.splitView()->setSidebarCollapsed(false);
        QVERIFY(!content.isSidebarCollapsed());
    }

    void theBadgeText_data()
    {
        // The rows sit on the edges of the rule: 0 gives no text, 99 is the last number written
        // out, and 100 is the first shown as 99+.
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << 0 << QString();
        QTest::newRow("one") << 1 << u"1"_s;
        QTest::newRow("99") << 99 << u"99"_s;
        QTest::newRow("100") << 100 << u"99+"_s;
        QTest::newRow("many") << 4321 << u"99+"_s;
    }

    void theBadgeText()
    {
        QFETCH(int, count);
        QFETCH(QString, text);
        QCOMPARE(SidebarBadge::text(count), text);
        SidebarBadge badge;
        badge.setCount(count);
        // With a null ancestor isVisibleTo() answers the same as isVisible(). The badge has no
        // parent and is not shown by the test, so setCount() has to show it itself: a count of 1
        // gives true, 0 gives false.
        QCOMPARE(badge.isVisibleTo(nullptr), count > 0);
    }

    // ---- account -------------------------------------------------------------------

    void emptyNamesFallBack()
    {
        // The empty name is replaced at display time, and the two places use different words: the
        // button in the sidebar has a shorter fallback than the popover.
        auto h = harness(reader(u"777"_s, QString()));
        ContentView content(h->state.get(), h->defaults.get());
        content.resize(1000, 700);
        content.show();
        QCOMPARE(content.accountButton()->shownName(), u"用户"_s);
        click(content.accountButton());
        QVERIFY(content.showsAccountPopover());
        QCOMPARE(content.accountPopover()->shownName(), u"豆瓣用户"_s);
        QCOMPARE(content.accountPopover()->shownUserID(), u"777"_s);

        // Two spaces are not an empty name. The text is not trimmed before the test for emptiness,
        // so the blanks are shown as they are.
        AuthUser blanks = reader(u"778"_s, u"  "_s);
        QCOMPARE(AccountButton::nameText(blanks), u"  "_s);
        QCOMPARE(AccountPopover::nameText(blanks), u"  "_s);
    }

    void anAvatarThatCannotLoadShowsTheFallbackSymbol()
    {
        QWidget host;
        // An empty address gives nothing to load, so the image fails without touching the network.
        RemoteImage *avatar = makeUserAvatar(QString(), 28, 0.08, &host);
        host.show();
        QTRY_VERIFY(avatar->visiblePhase().isFailure());
        QTRY_VERIFY(qobject_cast<AvatarFallback *>(avatar->content()));

        // The same at the sidebar's foot.
        auto h = harness(reader());
        ContentView content(h->state.get(), h->defaults.get());
        content.resize(1000, 700);
        content.show();
        auto *button = content.accountButton()->findChild<RemoteImage *>();
        QVERIFY(button);
        // The fallback is found in content() of the image and not beside it, so the avatar keeps
        // its 28 by 28 place when loading fails.
        QTRY_VERIFY(qobject_cast<AvatarFallback *>(button->content()));
        QCOMPARE(button->size(), QSize(28, 28));
    }

    void signingOutFromThePopoverAsksFirst()
    {
        auto h = harness(reader());
        ContentView *content = nullptr;
        CorvantaApp app(h->state.get(), h->defaults.get());
        app.start();
        QTRY_VERIFY(app.mainWindow()->isVisible());
        content = app.mainWindow()->rootView()->contentView();
        QVERIFY(QTest::qWaitForWindowExposed(app.mainWindow()));
        // Signing out destroys the content view. The guard lets the later lines ask whether it
        // still exists without touching a dead pointer.
        QPointer<ContentView> guard(content);

        click(content->accountButton());
        QVERIFY(content->showsAccountPopover());
        click(content->accountPopover()->logoutButton());
        QVERIFY(content->showsLogoutConfirmation());
        QMessageBox *box = openBox(content);
        QVERIFY(box);
        QCOMPARE(box->text(), u"退出登录？"_s);
        QCOMPARE(box->informativeText(), u"退出后可以重新登录。"_s);

        // "取消": nothing changes, the popover stays.
        QVERIFY(choose(box, u"取消"_s));
        QVERIFY(!content->showsLogoutConfirmation());
        QVERIFY(content->showsAccountPopover());
        // Cancelling must leave the account alone as well as the popover, so that the second
        // attempt below starts from the same state as the first.
        QVERIFY(h->state->authUser());

        click(content->accountPopover()->logoutButton());
        QSignalSpy userChanged(h->state.get(), &AppState::authUserChanged);
        bool popoverClosedFirst = false;
        // Samples the popover at the moment the signal arrives. The flag turns true only if the
        // content view still exists and its popover is already closed. A view destroyed before the
        // signal would leave it false.
        connect(h->state.get(), &AppState::authUserChanged, this,
                [&] { popoverClosedFirst = guard && !guard->showsAccountPopover(); });
        // The box is looked up anew because the first one was answered with the cancel button.
        QVERIFY(choose(openBox(content), u"退出"_s));
        QVERIFY(!h->state->authUser());
        QVERIFY(popoverClosedFirst);
        QVERIFY(h->log->contains(u"douban.disconnect"_s));
        QVERIFY(qobject_cast<SignedOutPlaceholder *>(app.mainWindow()->rootView()->base()));
        // The signed-out screen is in place as soon as the button is pressed, but the old content
        // view may be deleted later from the event loop, so its end is polled for.
        QTRY_VERIFY(!guard);
    }

    void aClickElsewhereClosesThePopover()
    {
        auto h = harness(reader());
        ContentView content(h->state.get(), h->defaults.get());
        content.resize(1000, 700);
        content.show();
        QVERIFY(QTest::qWaitForWindowExposed(&content));
        click(content.accountButton());
        QVERIFY(content.showsAccountPopover());
        // The point is in the stack's own coordinates and lies well away from the account button,
        // so the click cannot count as a second press on it.
        click(content.navigationStack(), QPoint(500, 300));
        QVERIFY(!content.showsAccountPopover());
    }

    // ---- subscriptions -------------------------------------------------------------

    void theSubscriptionStoreFollowsTheAccount()
    {
        auto h = harness(reader(u"501"_s));
        // Calls are counted from here, because the harness may already have configured the store
        // while it was being set up.
        const int before = int(h->feed->configured.size());
        ContentView content(h->state.get(), h->defaults.get());
        QSignalSpy refreshes(&content, &ContentView::subscriptionsRefreshRequested);
        content.show();
        QCOMPARE(h->feed->configured.size(), before + 1);
        // The store is keyed by server address and user id together. The view remembers this pair,
        // and that is what keeps a repeated show from starting again.
        QCOMPARE(h->feed->configured.last(), qMakePair(h->state->apiBaseURL(), u"501"_s));
        QCOMPARE(refreshes.count(), 1);

        // Showing again with the same pair starts nothing.
        content.hide();
        content.show();
        QCOMPARE(h->feed->configured.size(), before + 1);
        QCOMPARE(refreshes.count(), 1);

        // Another account: once more, for the new pair.
        h->signIn(u"502"_s);
        QCOMPARE(h->feed->configured.last(), qMakePair(h->state->apiBaseURL(), u"502"_s));
        QCOMPARE(refreshes.count(), 2);

        // Becoming active refreshes each time; other changes do not.
        Q_EMIT qApp->applicationStateChanged(Qt::ApplicationInactive);
        QCOMPARE(refreshes.count(), 2);
        // Emitting the signal by hand stands in for a real switch of applications. Two activations
        // in a row both count, with no check for a change of state: 2 refreshes so far plus 2
        // makes 4.
        Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
        Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
        QCOMPARE(refreshes.count(), 4);
        // Each refresh reaches the store through its port.
        QCOMPARE(h->feed->synchronizations, 4);
    }

    // ---- About ---------------------------------------------------------------------

    void theVersionLine_data()
    {
        QTest::addColumn<QString>("shortVersion");
        QTest::addColumn<QString>("build");
        QTest::addColumn<QString>("text");
        QTest::newRow("both") << u"1.2"_s << u"7"_s << u"版本 1.2 (7)"_s;
        QTest::newRow("no build") << u"1.2"_s << QString() << u"版本 1.2"_s;
        // A build number without a short version gives no line at all, since the build is only an
        // addition in brackets after the version.
        QTest::newRow("build alone") << QString() << u"7"_s << QString();
        QTest::newRow("same values") << u"3"_s << u"3"_s << u"版本 3 (3)"_s;
        QTest::newRow("none") << QString() << QString() << QString();
    }

    void theVersionLine()
    {
        QFETCH(QString, shortVersion);
        QFETCH(QString, build);
        QFETCH(QString, text);
        BundleVersion version;
        // A null string in the row means that the value is absent, so the field is left as
        // BundleVersion made it and is not assigned an empty text.
        if (!shortVersion.isNull())
            version.shortVersion = shortVersion;
        if (!build.isNull())
            version.buildNumber = build;
        // QString treats null and empty as equal, so the rows that expect no text pass with
        // either.
        QCOMPARE(AboutView::versionText(version), text);
    }

    void oneAboutWindowShownAgainWhereItWasLeft()
    {
        AboutPanel panel;
        panel.showWindow();
        QWidget *window = panel.window();
        QVERIFY(window && window->isVisible());
        QCOMPARE(window->size(), QSize(420, 520));
        // The window is fixed in both directions, unlike the settings window, where just the width
        // is pinned.
        QCOMPARE(window->minimumSize(), window->maximumSize());
        QCOMPARE(window->windowTitle(), u"关于青岚阁"_s);
        QVERIFY(!(window->windowFlags() & Qt::WindowMinimizeButtonHint));
        auto *view = qobject_cast<AboutView *>(window);
        // The expected text has no bracketed build number. It takes the version from the
        // application object, so it need not be edited when the version changes.
        QCOMPARE(view->versionLabel()->text(), u"版本 "_s + QCoreApplication::applicationVersion());

        window->move(123, 77);
        // The position is read back after the move because the window system may adjust it. What
        // matters is that it is the same after reopening.
        const QPoint left = window->pos();
        // Closing must hide the window and not delete it: the same pointer is used on the next
        // line and compared again after the second showWindow().
        window->close();
        QVERIFY(!window->isVisible());
        panel.showWindow();
        QCOMPARE(panel.window(), window);
        QVERIFY(window->isVisible());
        QCOMPARE(window->pos(), left);
        // Asking again while the window is already open must also reuse it.
        panel.showWindow();
        QCOMPARE(panel.window(), window);
    }

    // ---- update command ------------------------------------------------------------

    void theUpdateCommandReportsAndOpensTheReleasePage()
    {
        FakeHttpServer server;
        QVERIFY(server.listen());
        server.route("GET", u"/feed.json"_s,
                     FakeResponse::json("{\"version\":\"9.1\",\"url\":\"https://corvanta.app/r/9.1\",\"notes\":\"<b>新</b>\"}"));
        QNetworkAccessManager network;
        // The running version is 0.1 and the feed offers 9.1, so the check must report a newer
        // one.
        UpdaterManager updater(server.url(u"/feed.json"_s), QVersionNumber(0, 1), &network);
        QWidget parent;
        QList<QUrl> opened;
        // The last argument replaces the opening of a link: addresses are collected in a list, so
        // no browser starts during the test.
        CheckForUpdatesAction action(&updater, &parent, nullptr, [&](const QUrl &url) { opened.append(url); });
        QVERIFY(action.isEnabled());
        QCOMPARE(action.text(), u"检查更新…"_s);

        action.trigger();
        QVERIFY(!action.isEnabled()); // off while the check runs
        // The box and the action's enabled state are polled for separately, so the test does not
        // depend on which comes first when the answer arrives.
        QTRY_VERIFY(action.resultBox());
        QTRY_VERIFY(action.isEnabled());
        QMessageBox *box = action.resultBox();
        QCOMPARE(box->text(), u"发现新版本 9.1"_s);
        QCOMPARE(box->detailedText(), u"<b>新</b>"_s);
        // The notes come from the feed, so they must be shown as plain text. With rich text the
        // tags around the word would be taken as markup instead of being shown.
        QCOMPARE(box->textFormat(), Qt::PlainText);
        QVERIFY(opened.isEmpty());
        QVERIFY(choose(box, u"打开发布页面"_s));
        QCOMPARE(opened, QList<QUrl>{QUrl(u"https://corvanta.app/r/9.1"_s)});

        // A check started elsewhere shows nothing here.
        updater.checkForUpdates();
        QTRY_VERIFY(updater.canCheckForUpdates());
        // As nothing is expected, the test waits a little after the check has ended. A null result
        // box also shows that the one answered above was let go.
        QTest::qWait(20);
        QVERIFY(!action.resultBox());
    }

    void aFailedCheckSaysSo()
    {
        FakeHttpServer server;
        QVERIFY(server.listen());
        // The status 500 makes the check fail, and the body is not JSON either.
        server.route("GET", u"/feed.json"_s, FakeResponse::text("nope", 500));
        QNetworkAccessManager network;
        UpdaterManager updater(server.url(u"/feed.json"_s), QVersionNumber(0, 1), &network);
        QWidget parent;
        CheckForUpdatesAction action(&updater, &parent, nullptr, [](const QUrl &) {});
        action.trigger();
        QTRY_VERIFY(action.resultBox());
        QCOMPARE(action.resultBox()->text(), u"检查更新失败"_s);
        // Only the start is fixed, because the reason that follows depends on the kind of failure.
        QVERIFY(action.resultBox()->informativeText().startsWith(u"检查更新失败："_s));
        // Leaves no message box open when the action and its parent go out of scope.
        action.resultBox()->close();
    }
};

// Supplies main() with a QApplication, which the widgets need, and runs the tests. The moc output
// is included below because the class with Q_OBJECT is defined in a source file and not in a
// header.
QTEST_MAIN(TestShell)
#include "tst_shell.moc"
