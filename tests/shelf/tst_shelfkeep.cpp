// The shelf kept between visits of the page: shown at once while fresh, asked of the
// server again behind it on every visit, and never shown to another account.

#include "ShelfFixture.h"
#include "shelf/ShelfItemModel.h"
#include "shelf/ShelfView.h"

#include <chrono>

using namespace ShelfFixture;
using TestSupport::await;

namespace {

// One visit: a shelf page made and shown offscreen, as the window makes it.
std::unique_ptr<ShelfView> visit(Harness &h, ShelfKeep *keep)
{
    auto page = std::make_unique<ShelfView>(h.state.get(), ShelfSheets{}, keep);
    page->resize(900, 600);
    page->show();
    return page;
}

QStringList idsOf(const QList<ShelfItem> &items)
{
    QStringList ids;
    for (const ShelfItem &item : items)
        ids.append(item.id());
    return ids;
}

int bookLoads(const Harness &h)
{
    return h.requests("GET", u"/api/book"_s);
}

enum class Meanwhile { Nothing, BookListChanged, LeftDuringAChange };

} // namespace

Q_DECLARE_METATYPE(Meanwhile)

class TestShelfKeep : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aSecondVisit_data()
    {
        QTest::addColumn<int>("freshnessMs");
        QTest::addColumn<Meanwhile>("meanwhile");
        QTest::addColumn<bool>("showsAtOnce");
        QTest::newRow("within the window") << 60'000 << Meanwhile::Nothing << true;
        QTest::newRow("past the window") << 0 << Meanwhile::Nothing << false;
        QTest::newRow("the book list changed elsewhere") << 60'000 << Meanwhile::BookListChanged << false;
        QTest::newRow("the page left while a change ran") << 60'000 << Meanwhile::LeftDuringAChange << false;
    }

    void aSecondVisit()
    {
        QFETCH(int, freshnessMs);
        QFETCH(Meanwhile, meanwhile);
        QFETCH(bool, showsAtOnce);
        Harness h;
        h.addBook(u"三体"_s);
        const QString huozhe = h.addBook(u"活着"_s);
        const QString group = h.backend.addGroup(kReader, u"余华作品"_s, {huozhe});
        ShelfKeep keep(h.state.get(), std::chrono::milliseconds(freshnessMs));

        QStringList shown;
        {
            auto first = visit(h, &keep);
            QTRY_COMPARE(first->store()->content(), ShelfStore::Content::Items);
            QTRY_VERIFY(!first->store()->isLoading());
            shown = idsOf(first->store()->displayItems());
            if (meanwhile == Meanwhile::LeftDuringAChange)
                first->store()->start(first->store()->rename(ShelfGroup{group, u"余华作品"_s}, u"余华"_s));
        }
        QCOMPARE(h.shelfLoads(), 1);
        QCOMPARE(shown.size(), 2);

        // The server's shelf gains a book that only a new load shows.
        const QString biancheng = h.addBook(u"边城"_s);
        if (meanwhile == Meanwhile::BookListChanged)
            await(h.state->loadBooks(std::nullopt, CancellationToken()));
        h.settle();
        const int shelfLoads = h.shelfLoads();
        const int books = bookLoads(h);

        auto second = visit(h, &keep);
        // At once, before the event loop has run: the kept shelf, or the loading line
        // of a first visit when it may be out of date.
        QVERIFY(second->store()->isLoading());
        if (showsAtOnce) {
            QCOMPARE(second->store()->content(), ShelfStore::Content::Items);
            QCOMPARE(idsOf(second->store()->displayItems()), shown);
            QCOMPARE(second->itemModel()->rowCount(), 2);
        } else {
            QVERIFY(second->store()->content() != ShelfStore::Content::Items);
        }

        // Either way the page asks the server again, behind what it shows.
        h.settle(300);
        QTRY_VERIFY(!second->store()->isLoading());
        QCOMPARE(h.shelfLoads(), shelfLoads + 1);
        QCOMPARE(bookLoads(h), books + 1);
        QVERIFY(idsOf(second->store()->displayItems()).contains(u"book:"_s + biancheng));
    }

    // The page's own changes keep the kept shelf up to date: a reload that lands after
    // a change, and a read flag set elsewhere.
    void theKeptShelfFollowsThePage()
    {
        Harness h;
        h.addBook(u"三体"_s);
        ShelfKeep keep(h.state.get());
        {
            auto first = visit(h, &keep);
            QTRY_COMPARE(first->store()->content(), ShelfStore::Content::Items);
            QTRY_VERIFY(!first->store()->isLoading());
            UserBook book = first->store()->snapshot()->books.first();
            await(first->store()->toggleRead(book));
            QVERIFY(first->store()->snapshot()->books.first().isRead);
        }
        const std::optional<ShelfKeep::Entry> kept = keep.entry();
        QVERIFY(kept);
        QCOMPARE(kept->snapshot.books.size(), 1);
        QVERIFY(kept->snapshot.books.first().isRead);
        QVERIFY(kept->sorted.first().book().isRead);
        QVERIFY(keep.isFresh(*kept));
    }

    void anotherAccountNeverSeesTheKeptShelf()
    {
        Harness h;
        const QString santi = h.addBook(u"三体"_s);
        const QString other = u"2002"_s;
        const QString weicheng = h.backend.addCatalogueBook(u"围城"_s);
        h.backend.putOnShelf(other, weicheng);
        ShelfKeep keep(h.state.get());
        {
            auto first = visit(h, &keep);
            QTRY_COMPARE(first->store()->content(), ShelfStore::Content::Items);
            QTRY_VERIFY(!first->store()->isLoading());
        }
        QVERIFY(keep.entry());

        h.signIn(other);
        QVERIFY(!keep.entry());
        QStringList seen;
        auto second = std::make_unique<ShelfView>(h.state.get(), ShelfSheets{}, &keep);
        connect(second->store(), &ShelfStore::displayItemsChanged, this,
                [&] { seen += idsOf(second->store()->displayItems()); });
        second->show();
        QCOMPARE(second->store()->content(), ShelfStore::Content::Loading);
        QTRY_COMPARE(second->store()->content(), ShelfStore::Content::Items);
        QCOMPARE(idsOf(second->store()->displayItems()), QStringList{u"book:"_s + weicheng});
        QVERIFY(!seen.contains(u"book:"_s + santi));
        QCOMPARE(h.shelfLoads(), 2);
        QTRY_VERIFY(!second->store()->isLoading());
        second.reset();
        QVERIFY(keep.entry());

        // Another server is another shelf, even for the same user id.
        const QVariant server = h.defaults->value(AppState::kAPIBaseURLKey);
        h.defaults->setValue(AppState::kAPIBaseURLKey, u"http://127.0.0.1:1"_s);
        QVERIFY(!keep.entry());
        h.defaults->setValue(AppState::kAPIBaseURLKey, server);

        // Signing out drops it: the same reader signed in again loads afresh.
        QVERIFY(keep.entry());
        h.state->logout();
        h.signIn(other);
        QVERIFY(!keep.entry());
    }
};

QTEST_MAIN(TestShelfKeep)
#include "tst_shelfkeep.moc"
