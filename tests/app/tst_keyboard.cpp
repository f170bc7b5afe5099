// The shell by keyboard alone: Tab reaches every control of the main window and of
// the settings, each shows a focus ring in both appearances, Space and Enter act,
// Escape closes the popover, Settings and About, the arrows move along the sidebar.

#include "ShellFixture.h"

#include "app/AccountPopover.h"
#include "app/AppAppearance.h"
#include "app/ContentView.h"
#include "app/CorvantaApp.h"
#include "app/MainWindow.h"
#include "app/PlaceholderPage.h"
#include "app/RootView.h"
#include "app/SettingsView.h"
#include "app/ShellAlerts.h"
#include "ui/Controls.h"
#include "ui/MacSplitView.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QToolButton>

using namespace ShellFixture;
using namespace Qt::StringLiterals;

namespace {

// Falls back to the class name, so a control without an object name still shows up in the logged
// chain, and a missing focus gives "(none)" instead of a crash.
QString nameOf(QWidget *widget)
{
    if (!widget)
        return u"(none)"_s;
    return widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className()) : widget->objectName();
}

// The widgets Tab visits from `start`, once round.
QStringList tabWalk(QWidget *start, int limit = 40)
{
    // The start must be able to take the focus, in an active window, as every key goes to the
    // current focus widget. With three widgets A, B and C the result is A, B, C: the start is not
    // repeated. If Tab never comes back to it, the walk stops after 40 steps with at most 41
    // names.
    start->setFocus(Qt::TabFocusReason);
    QStringList chain{nameOf(QApplication::focusWidget())};
    for (int i = 0; i < limit; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget *focus = QApplication::focusWidget();
        if (focus == start)
            break;
        chain << nameOf(focus);
    }
    return chain;
}

// How many pixels differ between two pictures of one widget.
int changedPixels(const QImage &a, const QImage &b)
{
    // Only the area common to both pictures is compared, so a change of size alone counts as
    // nothing. Each differing pixel adds one, however small the difference in colour.
    int changed = 0;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y)
        for (int x = 0; x < std::min(a.width(), b.width()); ++x)
            changed += a.pixel(x, y) != b.pixel(x, y);
    return changed;
}

} // namespace

class TestKeyboard : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        RootView::setSignedOutScreenFactory([](RootView *root) { return new SignedOutPlaceholder(root); });
    }

    // The appearance belongs to the whole process, so the dark run would otherwise colour the
    // tests after it.
    void cleanup() { AppAppearance::apply(u"light"_s); }

    void tabReachesEveryControlOfTheMainWindow()
    {
        auto h = harness(reader());
        MainWindow window(h->state.get(), h->defaults.get());
        window.show();
        window.activateWindow();
        // Key presses follow the focus widget, which exists only while a window of the application
        // is active.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        ContentView *content = window.rootView()->contentView();
        QVERIFY(content);

        // The walk is a round, so starting at the first row still takes in the controls that come
        // before it in the window.
        const QStringList chain = tabWalk(content->rows().first());
        qInfo() << "focus chain:" << chain;
        for (const QString &name :
             {u"sidebarRow_recommendations"_s, u"sidebarRow_shelf"_s, u"sidebarRow_authors"_s,
              u"sidebarRow_subscriptions"_s, u"sidebarRow_category"_s, u"sidebarRow_statistics"_s,
              u"accountButton"_s, u"toggleSidebarButton"_s})
            QVERIFY2(chain.contains(name), qPrintable(name));
        // Rows first, in their order.
        QCOMPARE(chain.indexOf(u"sidebarRow_shelf"_s), chain.indexOf(u"sidebarRow_recommendations"_s) + 1);

        // The arrows move the choice along the rows.
        SidebarRow *first = content->rows().first();
        first->setFocus(Qt::TabFocusReason);
        // One key press must move both the choice and the focus; the next arrow is therefore sent
        // to whichever widget has the focus by then.
        QTest::keyClick(first, Qt::Key_Down);
        QCOMPARE(h->state->selection(), std::optional(AppState::Destination::Shelf));
        QCOMPARE(QApplication::focusWidget(), content->rows().at(1));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
        QCOMPARE(h->state->selection(), std::optional(AppState::Destination::Recommendations));
        // Space chooses the focused row.
        content->rows().at(2)->setFocus(Qt::TabFocusReason);
        // Rows count from 0: Recommendations, Shelf, Authors. Giving row 2 the focus does not have
        // to choose it, but Space does.
        QTest::keyClick(content->rows().at(2), Qt::Key_Space);
        QCOMPARE(h->state->selection(), std::optional(AppState::Destination::Authors));

        // "切换边栏" carries its shortcut, which the menu shows, and the key works.
        QCOMPARE(window.toggleSidebarAction()->shortcut(), MacSplitView::kToggleShortcut);
        // Sent to the window and not to a sidebar control, as the shortcut has to work wherever
        // the focus is. The second press restores the sidebar.
        QTest::keySequence(&window, MacSplitView::kToggleShortcut);
        QVERIFY(content->isSidebarCollapsed());
        QTest::keySequence(&window, MacSplitView::kToggleShortcut);
        QVERIFY(!content->isSidebarCollapsed());
    }

    void thePopoverOpensByKeyboardAndEscapeClosesIt()
    {
        auto h = harness(reader());
        MainWindow window(h->state.get(), h->defaults.get());
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        ContentView *content = window.rootView()->contentView();
        AccountButton *account = content->accountButton();

        account->setFocus(Qt::TabFocusReason);
        QTest::keyClick(account, Qt::Key_Return);
        QVERIFY(content->showsAccountPopover());
        AccountPopover *popover = content->accountPopover();
        // The focus may land on the popover itself or on something inside it; in both cases a
        // single Tab must then reach the logout button.
        QVERIFY(popover->isAncestorOf(QApplication::focusWidget()) || popover->hasFocus());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), popover->logoutButton());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!content->showsAccountPopover());
        // The focus goes back to the button that opened the popover, so the keyboard user
        // continues from the same place.
        QCOMPARE(QApplication::focusWidget(), account);

        // A second click on the button closes it; so does collapsing the sidebar.
        click(account);
        QVERIFY(content->showsAccountPopover());
        // Fails if the popover closes on the press and the same click then opens it again.
        click(account);
        QVERIFY(!content->showsAccountPopover());
        click(account);
        QVERIFY(content->showsAccountPopover());
        // Called directly on the split view, so the popover has to follow the sidebar's state and
        // not a particular key or menu entry.
        content->splitView()->toggleSidebar();
        QVERIFY(!content->showsAccountPopover());
    }

    void focusRingsShowInBothAppearances_data()
    {
        // Each row below runs the test once, with its own window built under that appearance.
        QTest::addColumn<QString>("appearance");
        QTest::newRow("light") << u"light"_s;
        QTest::newRow("dark") << u"dark"_s;
    }

    void focusRingsShowInBothAppearances()
    {
        QFETCH(QString, appearance);
        // Applied before the window is made, so its widgets are created with the right colours
        // from the start.
        AppAppearance::apply(appearance);
        auto h = harness(reader());
        MainWindow window(h->state.get(), h->defaults.get());
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        ContentView *content = window.rootView()->contentView();
        // The focus the window's activation gives shows no ring: only the keyboard's does.
        QVERIFY(QApplication::focusWidget());
        QVERIFY(!FocusRing::shows(QApplication::focusWidget()));
        // Opened before the list is built, because the logout button is taken from the popover.
        content->openAccountPopover();
        for (QWidget *control : QList<QWidget *>{content->rows().at(3), content->accountButton(),
                                                 content->accountPopover()->logoutButton()}) {
            // Taken before Tab reaches the control, to have a picture without the ring.
            const QImage plain = control->grab().toImage();
            // Reached with Tab, the control shows its ring.
            for (int i = 0; i < 40 && QApplication::focusWidget() != control; ++i)
                QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &window, Qt::Key_Tab);
            // The loop above gives up after 40 presses; this tells a control that cannot be
            // reached from one without a ring.
            QVERIFY2(control->hasFocus(), qPrintable(nameOf(control)));
            const QImage focused = control->grab().toImage();
            // The limit lets a few stray pixels pass and is far below any real ring: a line one
            // pixel wide around a control of 100 by 30 already changes 256.
            QVERIFY2(changedPixels(plain, focused) > 20, qPrintable(nameOf(control)));
        }
    }

    void settingsAndAboutCloseOnEscape()
    {
        auto h = harness(reader());
        CorvantaApp shell(h->state.get(), h->defaults.get());
        // The settings open without start() having been called, so they do not depend on the main
        // window being shown.
        shell.showSettings();
        QWidget *settings = shell.settingsWindow();
        QVERIFY(QTest::qWaitForWindowActive(settings));
        // It does not matter which combo box is found first, since the walk goes round and the
        // check only asks whether each name occurs.
        const QStringList chain = tabWalk(settings->findChild<QComboBox *>());
        qInfo() << "settings focus chain:" << chain;
        for (const QString &name :
             {u"appearancePicker"_s, u"statisticsPicker"_s, u"clearCache"_s, u"settingsLogout"_s})
            QVERIFY2(chain.contains(name), qPrintable(name));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        // The pointer is used after the window has closed, so closing must hide the window and not
        // delete it at once.
        QVERIFY(!settings->isVisible());

        shell.aboutPanel().showWindow();
        QWidget *about = shell.aboutPanel().window();
        QVERIFY(QTest::qWaitForWindowActive(about));
        QTest::keyClick(about, Qt::Key_Escape);
        QVERIFY(!about->isVisible());
    }

    void confirmationTextsKeepAReadingWidth()
    {
        QWidget parent;
        parent.resize(600, 400);
        parent.show();
        QMessageBox *box = presentConfirmation(&parent, u"退出登录？"_s, u"退出后可以重新登录。"_s, u"退出"_s, {});
        QVERIFY(QTest::qWaitForWindowExposed(box));
        for (QLabel *label : box->findChildren<QLabel *>()) {
            // A message box also has labels without text, such as the one for its icon, and these
            // have no line to measure.
            if (label->text().isEmpty())
                continue;
            // One line each: no wrapping every few characters.
            QVERIFY2(label->width() >= label->fontMetrics().horizontalAdvance(label->text()), qPrintable(label->text()));
        }
        box->close();
    }
};

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
