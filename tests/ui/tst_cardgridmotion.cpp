// A card grid's flights across a model reset, offscreen: every card in view before
// or after the reset flies from where it was to where it rests, enters when its key
// is new and leaves when its key is gone. A model that tells its rows by key
// (CardKeyedModel) is asked only about the cards in view, and its cards fly exactly
// as those of a model whose keys are read row by row.

#include "ui/CardGridMotion.h"
#include "ui/CardKeyRows.h"
#include "ui/LazyCardGrid.h"

#include <QAbstractListModel>
#include <QPainter>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTest>

#include <algorithm>

namespace {

constexpr int kKeyRole = Qt::UserRole + 1;

class PlainDelegate : public CardGridDelegate {
public:
    using CardGridDelegate::CardGridDelegate;

protected:
    void paintCard(QPainter &painter, const Card &card, const QModelIndex &) const override
    {
        painter.fillRect(card.rect, Qt::gray);
    }
};

// Rows of keys; counts how often a key is read.
class KeyList : public QAbstractListModel {
public:
    explicit KeyList(QStringList keys) : m_keys(std::move(keys)) {}
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_keys.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_keys.size())
            return {};
        if (role == kKeyRole)
            ++keyReads;
        return role == kKeyRole || role == Qt::DisplayRole ? QVariant(m_keys.at(index.row())) : QVariant();
    }
    virtual void replace(QStringList keys)
    {
        beginResetModel();
        m_keys = std::move(keys);
        endResetModel();
    }
    mutable int keyReads = 0;

protected:
    QStringList m_keys;
};

// The same with a table of its rows by key, made with each list.
class KeyedList final : public KeyList, public CardKeyedModel {
    class Rows final : public CardKeyRows {
    public:
        explicit Rows(const QStringList &keys)
        {
            for (int row = 0; row < keys.size(); ++row)
                m_rows.insert(keys.at(row), row);
        }
        int rowOf(const QString &key) const override
        {
            ++questions;
            return m_rows.value(key, -1);
        }
        mutable int questions = 0;

    private:
        QHash<QString, int> m_rows;
    };

public:
    explicit KeyedList(QStringList keys) : KeyList(keys), m_rows(std::make_shared<Rows>(keys)) {}
    std::shared_ptr<const CardKeyRows> keyRows() const override { return m_rows; }
    void replace(QStringList keys) override
    {
        beginResetModel();
        m_rows = std::make_shared<Rows>(keys);
        m_keys = std::move(keys);
        endResetModel();
    }
    // The questions asked of the tables since the last call.
    int questions()
    {
        int asked = m_rows->questions;
        for (const auto &rows : std::as_const(m_given))
            asked += rows->questions;
        m_rows->questions = 0;
        m_given.clear();
        return asked;
    }
    void keepAsked() { m_given.append(m_rows); }

private:
    std::shared_ptr<Rows> m_rows;
    QList<std::shared_ptr<Rows>> m_given;
};

struct Grid {
    explicit Grid(KeyList *list) : model(list)
    {
        grid.setItemDelegate(new PlainDelegate(&grid));
        grid.setKeyRole(kKeyRole);
        model->setParent(&grid);
        grid.setModel(model);
        motion = new CardGridMotion(&grid, kKeyRole);
        grid.resize(1180, 760);
        grid.show();
    }
    LazyCardGrid grid;
    KeyList *model;
    CardGridMotion *motion;
};

QStringList keys(int first, int count)
{
    QStringList list;
    for (int i = first; i < first + count; ++i)
        list.append(QStringLiteral("k%1").arg(i));
    return list;
}

QString describe(const CardGridMotion::FlightPath &path)
{
    const auto rect = [](QRectF r) { return QStringLiteral("(%1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()); };
    return QStringLiteral("%1 %2 %3 -> %4").arg(path.key).arg(int(path.kind)).arg(rect(path.from), rect(path.to));
}

QStringList described(QList<CardGridMotion::FlightPath> paths)
{
    QStringList lines;
    for (const auto &path : paths)
        lines.append(describe(path));
    lines.sort();
    return lines;
}

} // namespace

class TestCardGridMotion : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { qputenv("CORVANTA_REDUCED_MOTION", "0"); }

    // Each case: the keys before and after, and where the grid was scrolled before.
    void flightsFollowTheKeys_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<int>("scrolledRows");

        const QStringList many = keys(0, 2000);
        QTest::newRow("the same keys") << many << many << 0;
        QStringList shifted = many;
        shifted.prepend(QStringLiteral("new"));
        QTest::newRow("one new key first") << many << shifted << 0;
        QTest::newRow("the first key gone") << many << many.mid(1) << 0;
        QStringList far = many;
        far.move(1500, 3); // a card far below comes into view
        far.move(1, 1800); // one in view goes far below
        QTest::newRow("moves from and to far away") << many << far << 0;
        QStringList swapped = many;
        swapped.swapItemsAt(0, 7);
        swapped.swapItemsAt(2, 3);
        QTest::newRow("swapped in view") << many << swapped << 0;
        QStringList gone = many;
        gone.remove(2, 5);
        gone.insert(4, QStringLiteral("new1"));
        gone.insert(9, QStringLiteral("new2"));
        QTest::newRow("gone and new in view") << many << gone << 0;
        QTest::newRow("every key new") << many << keys(5000, 2000) << 0;
        QTest::newRow("only a few left") << many << QStringList{QStringLiteral("k3"), QStringLiteral("k1900")} << 0;
        QTest::newRow("scrolled, the same keys") << many << many << 300;
        QStringList scrolledShift = many;
        scrolledShift.remove(1100, 12);
        scrolledShift.insert(0, QStringLiteral("new"));
        QTest::newRow("scrolled, rows above gone") << many << scrolledShift << 183;
        QStringList shuffled = many;
        QRandomGenerator random(7);
        std::shuffle(shuffled.begin(), shuffled.end(), random);
        shuffled.resize(1800);
        shuffled += keys(9000, 150);
        std::shuffle(shuffled.begin(), shuffled.end(), random);
        QTest::newRow("shuffled, some gone and some new") << many << shuffled << 0;
        QTest::newRow("scrolled, shuffled") << many << shuffled << 150;
        QTest::newRow("from a few") << keys(0, 3) << many << 0;
    }

    void flightsFollowTheKeys()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QFETCH(int, scrolledRows);

        // The keyed grid and one whose keys are read row by row, side by side.
        auto *keyed = new KeyedList(before);
        Grid lazy(keyed);
        Grid plain(new KeyList(before));
        QVERIFY(QTest::qWaitForWindowExposed(&lazy.grid));
        QVERIFY(QTest::qWaitForWindowExposed(&plain.grid));
        const CardGridLayout &layout = lazy.grid.gridLayout();
        for (Grid *grid : {&lazy, &plain})
            grid->grid.verticalScrollBar()->setValue(scrolledRows * (layout.cardHeight + layout.gap));
        QTest::qWait(20);

        const CardGridLayout oldLayout = layout;
        const int oldOffset = lazy.grid.verticalScrollBar()->value();
        const auto [oldFirst, oldLast] = lazy.grid.visibleItems();
        keyed->questions();
        keyed->keepAsked();
        keyed->keyReads = 0;
        keyed->replace(after);
        plain.model->replace(after);

        // No key was read beyond those of the cards in view, nor asked about.
        const auto [first, last] = lazy.grid.visibleItems();
        const int inView = (oldLast - oldFirst + 1) + (last - first + 1);
        const int questions = keyed->questions();
        QVERIFY2(keyed->keyReads <= 2 * inView, qPrintable(QString::number(keyed->keyReads)));
        QVERIFY2(questions <= inView, qPrintable(QString::number(questions)));

        const QList<CardGridMotion::FlightPath> paths = lazy.motion->flightPaths();
        QCOMPARE(described(paths), described(plain.motion->flightPaths()));

        // Where each card goes, worked out from the two lists.
        const int offset = lazy.grid.verticalScrollBar()->value();
        QSet<QString> seen;
        for (const CardGridMotion::FlightPath &path : paths) {
            QVERIFY2(!seen.contains(path.key), qPrintable(path.key));
            seen.insert(path.key);
            const int oldRow = int(before.indexOf(path.key));
            const int newRow = int(after.indexOf(path.key));
            const bool wasInView = oldRow >= oldFirst && oldRow <= oldLast;
            const bool isInView = newRow >= first && newRow <= last;
            QVERIFY2(wasInView || isInView, qPrintable(describe(path)));
            switch (path.kind) {
            case CardGridMotion::Flight::Enter:
                QVERIFY2(oldRow < 0 && isInView, qPrintable(describe(path)));
                QCOMPARE(path.to, QRectF(layout.cardRect(newRow)));
                break;
            case CardGridMotion::Flight::Leave:
                QVERIFY2(newRow < 0 && wasInView, qPrintable(describe(path)));
                QCOMPARE(path.from, QRectF(oldLayout.cardRect(oldRow).translated(0, offset - oldOffset)));
                break;
            case CardGridMotion::Flight::Move:
                QVERIFY2(oldRow >= 0 && newRow >= 0, qPrintable(describe(path)));
                if (wasInView)
                    QCOMPARE(path.from, QRectF(oldLayout.cardRect(oldRow).translated(0, offset - oldOffset)));
                else // from just beyond the edge it was beyond
                    QVERIFY2((path.from.top() < offset) == (oldRow < oldFirst), qPrintable(describe(path)));
                if (isInView)
                    QCOMPARE(path.to, QRectF(layout.cardRect(newRow)));
                else
                    QVERIFY2((path.to.top() < offset) == (newRow < first), qPrintable(describe(path)));
                break;
            }
        }
        // Every card in view on either side that did not stay put flies.
        for (int row = first; row <= last; ++row) {
            const QString &key = after.at(row);
            const int oldRow = int(before.indexOf(key));
            const bool stays = oldRow >= 0
                && oldLayout.cardRect(oldRow).translated(0, offset - oldOffset).topLeft() == layout.cardRect(row).topLeft();
            QCOMPARE(seen.contains(key), !stays);
        }
        for (int row = oldFirst; row <= oldLast; ++row) {
            const QString &key = before.at(row);
            const int newRow = int(after.indexOf(key));
            const bool stays = newRow >= first && newRow <= last
                && oldLayout.cardRect(row).translated(0, offset - oldOffset).topLeft() == layout.cardRect(newRow).topLeft();
            QCOMPARE(seen.contains(key), !stays);
        }
    }

    // A reset while cards still fly, before and after their pictures were grabbed:
    // the cards go where the keys say, as with keys read row by row.
    void aResetDuringAFlight_data()
    {
        QTest::addColumn<int>("waitMs");
        QTest::newRow("before the pictures are grabbed") << 0;
        QTest::newRow("after") << 100;
    }
    void aResetDuringAFlight()
    {
        QFETCH(int, waitMs);
        const QStringList many = keys(0, 2000);
        QStringList shifted = many;
        shifted.remove(1, 3);
        shifted.prepend(QStringLiteral("new"));
        QStringList back = many;
        back.move(1700, 0);
        back.remove(5);
        auto *keyed = new KeyedList(many);
        Grid lazy(keyed);
        Grid plain(new KeyList(many));
        QVERIFY(QTest::qWaitForWindowExposed(&lazy.grid));
        QVERIFY(QTest::qWaitForWindowExposed(&plain.grid));
        keyed->replace(shifted);
        plain.model->replace(shifted);
        QVERIFY(lazy.motion->flightCount() > 0);
        // The cards' pictures where they rest are grabbed on the next frame; the images
        // for the next grabs are made meanwhile.
        QVERIFY(lazy.motion->picturesPending());
        if (waitMs > 0) {
            QTest::qWait(waitMs);
            QVERIFY(!lazy.motion->picturesPending());
        }
        QVERIFY(lazy.motion->isAnimating());
        keyed->replace(back);
        plain.model->replace(back);

        const auto where = [](const QList<CardGridMotion::FlightPath> &paths) {
            QStringList lines;
            // Where a card in flight was when the reset came depends on the clock.
            for (const auto &path : paths)
                lines.append(path.kind == CardGridMotion::Flight::Leave
                                 ? path.key + QStringLiteral(" leaves")
                                 : QStringLiteral("%1 %2 %3,%4").arg(path.key).arg(int(path.kind)).arg(path.to.x()).arg(path.to.y()));
            lines.sort();
            return lines;
        };
        const QList<CardGridMotion::FlightPath> paths = lazy.motion->flightPaths();
        QCOMPARE(where(paths), where(plain.motion->flightPaths()));
        const auto [first, last] = lazy.grid.visibleItems();
        for (const CardGridMotion::FlightPath &path : paths) {
            const int row = int(back.indexOf(path.key));
            QCOMPARE(path.kind == CardGridMotion::Flight::Leave, row < 0);
            if (row >= first && row <= last)
                QCOMPARE(path.to, QRectF(lazy.grid.gridLayout().cardRect(row)));
        }
        QCOMPARE(paths.constFirst().key, QStringLiteral("k1700"));
        QCOMPARE(paths.constFirst().kind, CardGridMotion::Flight::Move);
        QTRY_VERIFY(!lazy.motion->isAnimating());
        QCOMPARE(lazy.motion->flightCount(), 0);
    }
};

QTEST_MAIN(TestCardGridMotion)
#include "tst_cardgridmotion.moc"
