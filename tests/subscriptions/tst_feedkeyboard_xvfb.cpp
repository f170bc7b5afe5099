// The feed list through the real window system: Tab reaches it on its first card,
// the arrows move, Return or Enter opens the current card, the focused card wears a
// ring, and a card's hover lift eases in rather than jumping.
#include "FeedWidgetFixtures.h"
#include "subscriptions/FeedCardDelegate.h"
#include "subscriptions/FeedListModel.h"
#include "ui/AppTheme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace FeedFixtures;

namespace {

// A field, then the list of `count` cards, in one shown and active window.
struct Window {
    QWidget window;
    QLineEdit *field = new QLineEdit(&window);
    FeedListView *list = new FeedListView(&window);
    FeedListModel *model = new FeedListModel(list);

    explicit Window(int count)
    {
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(field);
        layout->addWidget(list, 1);
        list->setModel(model);
        model->setItems(FeedWidgets::events(kYuHua, 2025, count), {kYuHua}, {});
        window.resize(900, 700);
        window.show();
        window.activateWindow();
    }
};

int distance(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

} // namespace

class TestFeedKeyboard : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void tabArrowsAndReturn_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Enter") << int(Qt::Key_Enter);
    }
    void tabArrowsAndReturn()
    {
        QFETCH(int, key);
        Window w(5);
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        w.field->setFocus();
        QTRY_VERIFY(w.field->hasFocus());

        QTest::keyClick(w.field, Qt::Key_Tab);
        QTRY_VERIFY(w.list->hasFocus());
        QCOMPARE(w.list->currentIndex().row(), 0);
        QTest::keyClick(w.list, Qt::Key_Down);
        QTest::keyClick(w.list, Qt::Key_Down);
        QTest::keyClick(w.list, Qt::Key_Up);
        QCOMPARE(w.list->currentIndex().row(), 1);

        QSignalSpy opened(w.list, &FeedListView::openRequested);
        QTest::keyClick(w.list, Qt::Key(key));
        QCOMPARE(opened.count(), 1);
        QCOMPARE(opened.first().first().value<QModelIndex>().row(), 1);

        // The ring: just outside the current card's outline, in the accent colour;
        // the card above has none there.
        const QImage picture = w.list->viewport()->grab().toImage();
        const qreal ratio = picture.devicePixelRatio();
        const auto at = [&](int row) {
            const QRect card = w.list->cardDelegate()->cardRect(w.model->index(row));
            return picture.pixelColor(QPoint(card.left() - 2, card.center().y()) * ratio);
        };
        QVERIFY2(distance(at(1), AppTheme::button()) < 90, qPrintable(at(1).name()));
        QVERIFY2(distance(at(0), AppTheme::button()) >= 90, qPrintable(at(0).name()));
    }

    void theHoverLiftEases()
    {
        Window w(3);
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        const QString id = w.model->id(0);
        const QPoint inside = w.list->cardDelegate()->cardRect(w.model->index(0)).center();
        QCOMPARE(w.list->cardDelegate()->hoverProgress(id), 0.0);
        // A loaded machine can hold the event loop for the whole ease once: the pointer
        // goes in again (after leaving) until a pass shows the lift between its ends,
        // which a lift that jumps never does.
        bool eased = false;
        for (int pass = 0; pass < 5 && !eased; ++pass) {
            if (pass > 0) {
                QTest::mouseMove(w.list->viewport(), QPoint(inside.x(), w.list->viewport()->height() - 2));
                QTRY_COMPARE(w.list->cardDelegate()->hoverProgress(id), 0.0);
            }
            QTest::mouseMove(w.list->viewport(), inside);
            QList<qreal> seen;
            QElapsedTimer clock;
            clock.start();
            while (clock.elapsed() < 600 && (seen.isEmpty() || seen.last() < 1.0)) {
                QTest::qWait(5);
                seen.append(w.list->cardDelegate()->hoverProgress(id));
            }
            QCOMPARE(seen.last(), 1.0);
            QVERIFY(std::is_sorted(seen.cbegin(), seen.cend()));
            eased = std::any_of(seen.cbegin(), seen.cend(), [](qreal p) { return p > 0.02 && p < 0.98; });
        }
        QVERIFY2(eased, "the lift jumped");
    }
};

QTEST_MAIN(TestFeedKeyboard)
#include "tst_feedkeyboard_xvfb.moc"
