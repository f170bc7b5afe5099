/*
 * Drags widgets with simulated mouse events and checks whether the top-level window follows. A
 * bare WindowDragArea and the signed-out background must move their window by the full distance,
 * while the signed-in background must leave it in place. The tests share the drag helper, and
 * initTestCase must run before a MainWindow is built because it swaps the signed-out screen for a
 * placeholder.
 */
#include "ShellFixture.h"
#include "app/PlaceholderPage.h"

#include "app/MainWindow.h"
#include "app/MainWindowConfigurator.h"
#include "app/RootView.h"

#include <QStandardPaths>

using namespace ShellFixture;
using namespace Qt::StringLiterals;

namespace {

// Presses at `from` in `widget`, moves by `by` in steps and releases.
void drag(QWidget *widget, QPoint from, QPoint by)
{
    // Taken once, before the press: after the widget has moved, the same local point would map to
    // another global one.
    const QPoint start = widget->mapToGlobal(from);
    QTest::mousePress(widget, Qt::LeftButton, {}, from);
    // For a drag by (80, 40) the pointer stops at (20, 10), (40, 20), (60, 30) and (80, 40) from
    // the start.
    for (int step = 1; step <= 4; ++step) {
        // The window moves under the pointer: aim at global positions.
        QTest::mouseMove(widget, widget->mapFromGlobal(start + by * step / 4));
        QTest::qWait(10);
    }
    QTest::mouseRelease(widget, Qt::LeftButton, {}, widget->mapFromGlobal(start + by));
}

} // namespace

class TestWindowDrag : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        // The real signed-out screen is a web page; these tests run without a web engine.
        RootView::setSignedOutScreenFactory([](RootView *root) { return new SignedOutPlaceholder(root); });
    }

    void theDragAreaMovesItsWindowAndTakesNoFocus()
    {
        QWidget window;
        window.resize(400, 300);
        window.move(100, 100);
        auto *area = new WindowDragArea(&window);
        area->setGeometry(0, 0, 400, 40);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(area->focusPolicy(), Qt::NoFocus);
        QCOMPARE(area->cursor().shape(), Qt::OpenHandCursor);
        // An explicit setFocus() must fail too, not just a click.
        area->setFocus();
        QVERIFY(!area->hasFocus());

        const QPoint before = window.pos();
        drag(area, QPoint(50, 20), QPoint(80, 40));
        // The move may arrive later through the event loop, so the position is polled.
        QTRY_COMPARE(window.pos(), before + QPoint(80, 40));
    }

    void theSignedOutBackgroundMovesTheMainWindow()
    {
        auto h = harness();
        MainWindow window(h->state.get(), h->defaults.get());
        window.move(50, 50);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QWidget *background = window.rootView()->base();
        const QPoint before = window.pos();
        drag(background, QPoint(30, 30), QPoint(60, 20));
        QTRY_COMPARE(window.pos(), before + QPoint(60, 20));
    }

    void signedInTheBackgroundIsInert()
    {
        auto h = harness(reader());
        MainWindow window(h->state.get(), h->defaults.get());
        window.move(50, 50);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QPoint before = window.pos();
        drag(window.rootView()->base(), QPoint(600, 400), QPoint(60, 20));
        // Here nothing should happen, and a polled comparison would pass at once; the fixed wait
        // gives a late move time to show.
        QTest::qWait(50);
        QCOMPARE(window.pos(), before);
    }
};

QTEST_MAIN(TestWindowDrag)
#include "tst_windowdrag_xvfb.moc"
