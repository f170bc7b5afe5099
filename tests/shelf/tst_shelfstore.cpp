// The shelf screen's state: loads, search, selection, and the reaction to the book list.

#include "GlobalPoolHeld.h"
#include "ShelfFixture.h"
#include "core/OffThread.h"
#include "shelf/ShelfSort.h"

#include <QFile>

#include <QThreadPool>

using namespace ShelfFixture;
using TestSupport::await;

namespace {

// 12,000 books over 500 titles and the groups g0 to g39; book i lies in the group
// `groupOf(i)` names (one the snapshot lacks, or none).
ShelfSnapshot largeShelf(const std::function<std::optional<int>(int)> &groupOf)
{
    ShelfSnapshot snapshot;
    for (int g = 0; g < 40; ++g)
        snapshot.groups.append({u"g%1"_s.arg(g), u"组%1"_s.arg(g)});
    for (int i = 0; i < 12000; ++i) {
        UserBook book;
        book.id = QString::number(i);
        book.title = u"书%1"_s.arg(i % 500);
        if (const std::optional<int> group = groupOf(i))
            book.groupId = u"g%1"_s.arg(*group);
        snapshot.books.append(book);
    }
    return snapshot;
}

// A shelf of 12,000 books, three in four of them in the groups g0 to g39, whose 3,000
// titles begin with `prefix`: a prefix not sorted before leaves every key to compute.
SnapshotBody groupedShelf(const QString &prefix)
{
    SnapshotBody body;
    for (int g = 0; g < 40; ++g)
        body.groups.append({u"g%1"_s.arg(g), prefix + u"组%1"_s.arg(g)});
    for (int i = 0; i < 12000; ++i)
        body.books.append({QString::number(i), prefix + u"书%1"_s.arg(i % 3000),
                           i % 4 != 0 ? u"g%1"_s.arg(i % 40) : QString()});
    return body;
}

ShelfSnapshot snapshotOf(const SnapshotBody &body)
{
    ShelfSnapshot snapshot;
    for (const auto &[id, name] : body.groups)
        snapshot.groups.append({id, name});
    for (const auto &[id, title, group] : body.books) {
        UserBook book;
        book.id = id;
        book.title = title;
        if (!group.isEmpty())
            book.groupId = group;
        snapshot.books.append(book);
    }
    return snapshot;
}

// Caps the program's own pool, as a machine with that many processors has it, while
// it lives.
class PoolCapped {
public:
    explicit PoolCapped(int threads) : m_was(backgroundPool()->maxThreadCount())
    {
        backgroundPool()->setMaxThreadCount(threads);
    }
    ~PoolCapped() { backgroundPool()->setMaxThreadCount(m_was); }

private:
    int m_was;
};

} // namespace

class TestShelfStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void refreshLoadsTheShelfInOrder()
    {
        Harness h;
        const QString huozhe = h.addBook(u"活着"_s, u"余华"_s);
        const QString biancheng = h.addBook(u"边城"_s, u"沈从文"_s);
        const QString santi = h.addBook(u"三体"_s, u"刘慈欣"_s);
        const QString group = h.backend.addGroup(kReader, u"余华作品"_s, {huozhe});
        QSignalSpy loading(h.store.get(), &ShelfStore::isLoadingChanged);

        QCOMPARE(h.store->content(), ShelfStore::Content::Empty);
        await(h.store->refresh());

        QCOMPARE(loading.count(), 2);
        QVERIFY(!h.store->isLoading());
        QCOMPARE(h.state->books().size(), 3);
        QCOMPARE(h.displayIDs(), (QStringList{u"book:"_s + biancheng, u"book:"_s + santi, u"group:"_s + group}));
        QCOMPARE(h.store->content(), ShelfStore::Content::Items);
        QCOMPARE(h.store->membersOf(group).size(), 1);
    }

    void search_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected"); // titles or group names
        QTest::newRow("empty shows all") << QString() << QStringList{u"边城"_s, u"三体"_s, u"余华作品"_s};
        QTest::newRow("blanks show all") << u"  "_s << QStringList{u"边城"_s, u"三体"_s, u"余华作品"_s};
        QTest::newRow("title") << u"三"_s << QStringList{u"三体"_s};
        QTest::newRow("author, any case") << u"LIU"_s << QStringList{u"三体"_s};
        QTest::newRow("a member's title finds its group") << u"活着"_s << QStringList{u"余华作品"_s};
        QTest::newRow("group name") << u"作品"_s << QStringList{u"余华作品"_s};
        QTest::newRow("markup as typed") << u"<i>"_s << QStringList{u"<i>边城</i>"_s};
        QTest::newRow("nothing") << u"红楼"_s << QStringList{};
    }
    void search()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        Harness h;
        const QString huozhe = h.addBook(u"活着"_s, u"余华"_s);
        h.addBook(query == u"<i>"_s ? u"<i>边城</i>"_s : u"边城"_s, u"沈从文"_s);
        h.addBook(u"三体"_s, u"Liu Cixin"_s);
        h.backend.addGroup(kReader, u"余华作品"_s, {huozhe});
        await(h.store->loadShelf());

        h.store->setSearchText(query);
        QStringList shown;
        for (const ShelfItem &item : h.store->displayItems())
            shown.append(item.sortTitle());
        if (query == u"<i>"_s)
            expected = QStringList{u"<i>边城</i>"_s};
        QCOMPARE(shown, expected);
        QCOMPARE(h.store->content(), expected.isEmpty() ? ShelfStore::Content::NoResults : ShelfStore::Content::Items);
    }

    // The display list of a landing shelf is made off the GUI thread with the search of
    // that moment; a search typed meanwhile still applies.
    void aLandingShelfFollowsTheSearch_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("during");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("no search") << QString() << QString() << QStringList{u"边城"_s, u"活着"_s, u"三体"_s};
        QTest::newRow("typed before") << u"三"_s << QString(u"三"_s) << QStringList{u"三体"_s};
        QTest::newRow("typed during") << u"三"_s << QString(u"活"_s) << QStringList{u"活着"_s};
        QTest::newRow("cleared during") << u"三"_s << QString() << QStringList{u"边城"_s, u"活着"_s, u"三体"_s};
    }
    void aLandingShelfFollowsTheSearch()
    {
        QFETCH(QString, before);
        QFETCH(QString, during);
        QFETCH(QStringList, expected);
        Harness h;
        h.store->setSearchText(before);
        ShelfSnapshot snapshot;
        for (const QString &title : {u"三体"_s, u"活着"_s, u"边城"_s}) {
            UserBook book;
            book.id = title;
            book.title = title;
            snapshot.books.append(book);
        }
        QCoro::Task<> landing = h.store->presentSnapshot(snapshot);
        h.store->setSearchText(during);
        await(std::move(landing));
        QStringList shown;
        for (const ShelfItem &item : h.store->displayItems())
            shown.append(item.sortTitle());
        QCOMPARE(shown, expected);
    }

    void blankSearchOnAnEmptyShelfCountsAsASearch()
    {
        Harness h;
        await(h.store->loadShelf());
        QCOMPARE(h.store->content(), ShelfStore::Content::Empty);
        h.store->setSearchText(u" "_s);
        QCOMPARE(h.store->content(), ShelfStore::Content::NoResults);
    }

    void onlyTheLaterOfTwoLoadsLands_data()
    {
        QTest::addColumn<bool>("earlierFails");
        QTest::newRow("earlier answer is stale") << false;
        QTest::newRow("earlier failure is not reported") << true;
    }
    void onlyTheLaterOfTwoLoadsLands()
    {
        QFETCH(bool, earlierFails);
        Harness h;
        const QString santi = h.addBook(u"三体"_s);
        FakeResponse earlier = earlierFails ? FakeResponse::json(R"({"code":500,"msg":"旧的失败"})", 500)
                                            : SnapshotBody{{{u"old"_s, u"旧书"_s, QString()}}, {}}.response();
        earlier.delayMs = 400;
        h.backend.interceptNext("GET", u"/api/userShelf"_s, earlier);

        h.store->start(h.store->loadShelf());
        QTest::qWait(50);
        await(h.store->loadShelf());
        QTest::qWait(600);

        QCOMPARE(h.displayIDs(), QStringList{u"book:"_s + santi});
        QVERIFY(!h.store->errorMessage());
        QCOMPARE(h.bannerText(), QString());
    }

    void aLoadOfAnotherAccountOrServerIsDropped_data()
    {
        QTest::addColumn<bool>("changeUser");
        QTest::newRow("another reader") << true;
        QTest::newRow("another server") << false;
    }
    void aLoadOfAnotherAccountOrServerIsDropped()
    {
        QFETCH(bool, changeUser);
        Harness h;
        h.addBook(u"三体"_s);
        h.backend.interceptNext("GET", u"/api/userShelf"_s, FakeResponse::json(R"({"code":500,"msg":"坏了"})", 500));
        FakeResponse slow = SnapshotBody{{{u"1"_s, u"三体"_s, QString()}}, {}}.response(300);
        h.backend.interceptNext("GET", u"/api/userShelf"_s, slow);
        // The first intercept is a failure: take it out of the way with a load of its own.
        await(h.store->loadShelf());
        QCOMPARE(h.store->errorMessage().value_or(QString()), u"坏了"_s);
        QCOMPARE(h.store->content(), ShelfStore::Content::Failed);

        h.store->start(h.store->loadShelf());
        QTest::qWait(50);
        if (changeUser)
            h.signIn(u"2002"_s);
        else
            h.defaults->setValue(AppState::kAPIBaseURLKey, u"http://127.0.0.1:1"_s);
        QTest::qWait(500);
        QVERIFY(!h.store->snapshot());
        QCOMPARE(h.store->errorMessage().value_or(QString()), u"坏了"_s);
    }

    void aFailedLoadKeepsTheSnapshot_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("server message") << QByteArray(R"({"code":500,"msg":"书架暂不可用"})") << 500
                                        << u"书架暂不可用"_s;
        QTest::newRow("no envelope") << QByteArray("<html>gateway</html>") << 200 << u"服务器返回了无法识别的数据"_s;
        QTest::newRow("a group of the wrong type")
            << QByteArray(R"({"code":200,"data":{"books":[],"groups":[{"id":1,"name":5}]}})") << 200
            << u"服务器返回了无法识别的数据"_s;
    }
    void aFailedLoadKeepsTheSnapshot()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, message);
        Harness h;
        const QString santi = h.addBook(u"三体"_s);

        // Without a snapshot: the failure panel.
        h.backend.interceptNext("GET", u"/api/userShelf"_s, FakeResponse::json(body, status));
        await(h.store->loadShelf());
        QCOMPARE(h.store->content(), ShelfStore::Content::Failed);
        QCOMPARE(h.store->errorMessage().value_or(QString()), message);
        QCOMPARE(h.bannerText(), message);

        await(h.store->loadShelf());
        QVERIFY(!h.store->errorMessage());
        // With one: the grid stays and the error line shows the text.
        h.backend.interceptNext("GET", u"/api/userShelf"_s, FakeResponse::json(body, status));
        await(h.store->loadShelf());
        QCOMPARE(h.store->content(), ShelfStore::Content::Items);
        QCOMPARE(h.displayIDs(), QStringList{u"book:"_s + santi});
        QCOMPARE(h.store->errorMessage().value_or(QString()), message);
    }

    // Items share their books with the snapshot: one taken out of the list stays whole
    // after the next shelf replaced the list and the snapshot, and both were let go of.
    void anItemTakenOutOutlivesItsShelf()
    {
        Harness h;
        const auto shelfOf = [](const QString &title) {
            ShelfSnapshot snapshot;
            UserBook book;
            book.id = u"1"_s;
            book.title = title;
            book.author = u"余华"_s;
            snapshot.books.append(book);
            snapshot.groups.append({u"g"_s, title + u"集"_s});
            return snapshot;
        };
        await(h.store->presentSnapshot(shelfOf(u"活着"_s)));
        const ShelfItem book = h.store->displayItems().constFirst();
        const ShelfItem group = h.store->displayItems().constLast();

        await(h.store->presentSnapshot(shelfOf(u"边城"_s)));
        backgroundPool()->waitForDone(); // the old shelf is freed there

        QCOMPARE(h.store->displayItems().constFirst().book().title, u"边城"_s);
        QCOMPARE(book.book().title, u"活着"_s);
        QCOMPARE(book.book().author, u"余华"_s);
        QCOMPARE(group.group().name, u"活着集"_s);
        QVERIFY(!group.isBook());
        QVERIFY(group.book().id.isEmpty());
    }

    // The members of each group of a large shelf, gathered in slices across the pool,
    // are its books in snapshot order (books of a group the snapshot lacks lie loose).
    void groupMembersOfALargeShelfInSnapshotOrder()
    {
        Harness h;
        const ShelfSnapshot snapshot = largeShelf([](int i) {
            return i % 4 != 0 ? std::optional(i * 7 % 41) : std::nullopt; // g40 is missing
        });
        await(h.store->presentSnapshot(snapshot));

        for (int g = 0; g <= 40; ++g) {
            QStringList expected;
            for (const UserBook &book : std::as_const(snapshot.books)) {
                if (g < 40 && book.groupId == u"g%1"_s.arg(g))
                    expected.append(book.id);
            }
            QStringList members;
            for (const UserBook &book : h.store->membersOf(u"g%1"_s.arg(g)))
                members.append(book.id);
            QCOMPARE(members, expected);
        }
        QSet<QString> loose;
        for (int i = 0; i < 12000; ++i) {
            if (i % 4 == 0 || i * 7 % 41 == 40)
                loose.insert(u"book:%1"_s.arg(i));
        }
        QSet<QString> shownBooks;
        for (const QString &id : h.displayIDs()) {
            if (id.startsWith(u"book:"_s))
                shownBooks.insert(id);
        }
        QCOMPARE(shownBooks, loose);
    }

    // The shelf's work off the GUI thread (the answer's decoding, keys, order, group
    // members and rows made in slices) keeps off Qt's global pool: a shelf loads, and a
    // large one is shown, while every thread there is held, as a paint splitting its
    // fills across that pool would find them.
    void aShelfLoadsWhileTheGlobalPoolIsHeld()
    {
        Harness h;
        const QString huozhe = h.addBook(u"活着"_s, u"余华"_s);
        const ShelfSnapshot large = largeShelf([](int i) { return i % 4 != 0 ? std::optional(i % 40) : std::nullopt; });
        const auto largeShown = [&] { return h.store->displayItems().size() == 3000 + 40; };
        bool held = false;
        bool loaded = false;
        bool shown = false;
        {
            const TestSupport::GlobalPoolHeld hold;
            held = hold.holds();
            h.store->start(h.store->refresh());
            loaded = QTest::qWaitFor([&] { return h.displayIDs() == QStringList{u"book:"_s + huozhe}; }, 30'000);
            h.store->start(h.store->presentSnapshot(large));
            shown = QTest::qWaitFor(largeShown, 30'000);
        }
        // What waited behind the held threads ends before the store goes.
        QVERIFY(QTest::qWaitFor(largeShown, 30'000));
        QVERIFY(held);
        QVERIFY(loaded);
        QVERIFY(shown);
    }

    // On a machine with one or two processors the pool has one or two threads: the
    // shelf's work, split across the pool from one of its threads and waited for
    // there, still ends, for one load and for several at once.
    void aGroupedShelfLoadsWithFewThreads_data()
    {
        QTest::addColumn<int>("threads");
        QTest::addColumn<int>("loads");
        QTest::newRow("one thread") << 1 << 1;
        QTest::newRow("two threads") << 2 << 1;
        QTest::newRow("one thread, two loads at once") << 1 << 2;
        QTest::newRow("two threads, two loads at once") << 2 << 2;
        QTest::newRow("four threads, four loads at once") << 4 << 4;
    }

    void aGroupedShelfLoadsWithFewThreads()
    {
        QFETCH(int, threads);
        QFETCH(int, loads);
        // Every key is computed afresh, none read from an earlier run's file.
        ShelfSort::clearKeyCache();
        QFile::remove(ShelfStore::sortKeyFile());
        const QString row = QString::fromLatin1(QTest::currentDataTag());
        QStringList prefixes;
        for (int load = 0; load < loads; ++load)
            prefixes.append(row + QChar(u'甲' + load));

        Harness h;
        const PoolCapped capped(threads);
        int applied = 0;
        connect(h.store.get(), &ShelfStore::snapshotChanged, this, [&] { ++applied; });
        if (loads > 1) {
            // All are worked out on the pool at the same time.
            for (const QString &prefix : std::as_const(prefixes))
                h.store->start(h.store->presentSnapshot(snapshotOf(groupedShelf(prefix))));
        } else {
            // The whole load: the answer, read off the GUI thread, then worked out.
            h.backend.interceptNext("GET", u"/api/userShelf"_s, groupedShelf(prefixes.first()).response());
            h.store->start(h.store->loadShelf());
        }
        QVERIFY2(QTest::qWaitFor([&] { return applied == loads; }, 120'000), "the shelf never appeared");
        // The loose books and the groups, and a group's members in shelf order.
        QCOMPARE(h.store->displayItems().size(), 3000 + 40);
        const QString name = h.store->snapshot()->groups.first().name;
        QVERIFY2(prefixes.contains(name.chopped(u"组0"_s.size())), qPrintable(name));
        QStringList members;
        for (const UserBook &book : h.store->membersOf(u"g2"_s))
            members.append(book.id);
        QStringList expected;
        for (int i = 2; i < 12000; i += 40) // books 2, 42, 82…, none a multiple of four
            if (i % 4 != 0)
                expected.append(QString::number(i));
        QCOMPARE(members, expected);
    }

    void aReloadPrunesTheSelectionAndFollowsTheOpenGroup_data()
    {
        QTest::addColumn<bool>("groupRemains");
        QTest::newRow("group renamed") << true;
        QTest::newRow("group gone") << false;
    }
    void aReloadPrunesTheSelectionAndFollowsTheOpenGroup()
    {
        QFETCH(bool, groupRemains);
        Harness h;
        h.backend.interceptNext(
            "GET", u"/api/userShelf"_s,
            SnapshotBody{{{u"1"_s, u"活着"_s, u"g"_s}, {u"2"_s, u"边城"_s, QString()}}, {{u"g"_s, u"余华"_s}}}
                .response());
        await(h.store->loadShelf());
        h.store->beginSelection(u"1"_s);
        h.store->toggleSelected(u"2"_s);
        h.store->setOpenedGroup(ShelfGroup{u"g"_s, u"余华"_s});

        SnapshotBody next{{{u"2"_s, u"边城"_s, QString()}}, {}};
        if (groupRemains)
            next.groups = {{u"g"_s, u"余华作品集"_s}};
        h.backend.interceptNext("GET", u"/api/userShelf"_s, next.response());
        await(h.store->loadShelf());

        QVERIFY(h.store->isSelecting());
        QCOMPARE(h.store->selectedBookIDs(), QSet<QString>{u"2"_s});
        if (groupRemains)
            QCOMPARE(h.store->openedGroup()->name, u"余华作品集"_s);
        else
            QVERIFY(!h.store->openedGroup());
    }

    void escapeEndsSelectionOnly()
    {
        Harness h;
        QVERIFY(!h.store->handleEscape());
        h.store->beginSelection(u"1"_s);
        QVERIFY(h.store->handleEscape());
        QVERIFY(!h.store->isSelecting());
        QVERIFY(h.store->selectedBookIDs().isEmpty());
    }

    // Mended: a read flag set outside the shelf shows without a request.
    void aReadFlagSetElsewhereIsPatchedIn()
    {
        Harness h;
        const QString santi = h.addBook(u"三体"_s);
        await(h.store->refresh());
        const int loads = h.shelfLoads();
        QSignalSpy shown(h.store.get(), &ShelfStore::displayItemsChanged);

        await(h.state->toggleRead(h.state->books().first()));
        h.settle();

        QCOMPARE(h.shelfLoads(), loads);
        QVERIFY(h.store->snapshot()->books.first().isRead);
        QVERIFY(h.store->displayItems().first().book().isRead);
        QCOMPARE(shown.count(), 1);
        Q_UNUSED(santi)
    }

    // Mended: changes of the book ids coalesce, and a refresh's own change adds no load.
    void bookIDChangesMakeOneLoad()
    {
        Harness h;
        h.addBook(u"三体"_s);
        await(h.store->refresh());
        QCOMPARE(h.shelfLoads(), 1); // the book list's change during the refresh added none

        // A book added elsewhere (the add-book sheet reloads the list): one load.
        h.addBook(u"边城"_s);
        await(h.state->loadBooks());
        h.settle(300);
        QCOMPARE(h.shelfLoads(), 2);
        QCOMPARE(h.store->snapshot()->books.size(), 2);

        // Announcements of an unchanged list add none.
        Q_EMIT h.state->booksChanged();
        Q_EMIT h.state->booksChanged();
        h.settle(300);
        QCOMPARE(h.shelfLoads(), 2);
    }

    // Mended: a book added while a load runs is shown, though the load's answer was
    // made before it came.
    void aBookAddedDuringALoadIsShownAfterIt_data()
    {
        QTest::addColumn<bool>("hasSnapshot");
        QTest::newRow("first load") << false;
        QTest::newRow("reload") << true;
    }
    void aBookAddedDuringALoadIsShownAfterIt()
    {
        QFETCH(bool, hasSnapshot);
        Harness h;
        h.addBook(u"三体"_s);
        if (hasSnapshot)
            await(h.store->refresh());
        const int loads = h.shelfLoads();
        h.backend.delayNext("GET", u"/api/userShelf"_s, 500);

        h.store->startRefresh();
        QTRY_COMPARE(h.shelfLoads(), loads + 1); // the shelf's GET has left
        h.addBook(u"边城"_s);
        await(h.state->loadBooks());
        QCOMPARE(h.state->books().size(), 2);

        QTRY_VERIFY_WITH_TIMEOUT(!h.store->isLoading() && h.store->snapshot()
                                     && h.store->snapshot()->books.size() == 2,
                                 3000);
        h.settle(300);
        QCOMPARE(h.shelfLoads(), loads + 2);
    }
};

QTEST_GUILESS_MAIN(TestShelfStore)
#include "tst_shelfstore.moc"
