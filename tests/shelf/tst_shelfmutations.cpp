// The shelf's changes: one at a time, their requests and bodies, their reloads.

#include "ShelfFixture.h"

using namespace ShelfFixture;
using TestSupport::await;

namespace {

// Runs the shelf store's changes against a fake backend and checks what each one sends, what it
// reloads and where its errors show up. Every test builds its own Harness, fills the backend,
// loads the shelf and then either awaits a change or launches it with start to look at the store
// while the request is still open. Request counts and bodies come from the backend, shelf loads
// are compared with a count taken before the change, and results are read from the store's
// snapshot. One pending change at a time is the rule behind many of the checks.
enum class Change { CreateGroup, AddToGroup, TakeOut, Rename, Dissolve };

} // namespace

// Lets QVariant carry the enum, which is how addColumn and QFETCH pass a column's value. The macro
// specialises a template of Qt's, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Change)

class TestShelfMutations : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Adding and taking out share the PATCH method and the store's move call; they differ in the
    // target group and the progress text. The method column later picks which recorded request is
    // compared.
    void requestBodies_data()
    {
        QTest::addColumn<Change>("change");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("progress");
        QTest::newRow("create") << Change::CreateGroup << QByteArray("POST") << u"正在创建书组…"_s;
        QTest::newRow("add to group") << Change::AddToGroup << QByteArray("PATCH") << u"正在加入书组…"_s;
        QTest::newRow("take out") << Change::TakeOut << QByteArray("PATCH") << u"正在移出书组…"_s;
        QTest::newRow("rename") << Change::Rename << QByteArray("PATCH") << u"正在重命名书组…"_s;
        QTest::newRow("dissolve") << Change::Dissolve << QByteArray("DELETE") << u"正在解散书组…"_s;
    }
    void requestBodies()
    {
        QFETCH(Change, change);
        QFETCH(QByteArray, method);
        QFETCH(QString, progress);
        Harness h;
        const QString a = h.addBook(u"三体 第一部"_s);
        const QString b = h.addBook(u"三体 第二部"_s);
        const QString c = h.addBook(u"边城"_s);
        // Book c starts inside the group so that taking out has something to move, while a and b
        // are loose for creating and adding. The markup in the name checks that names are handled
        // as plain text.
        const QString group = h.backend.addGroup(kReader, u"<b>刘慈欣</b>"_s, {c});
        await(h.store->loadShelf());
        h.store->setOpenedGroup(ShelfGroup{group, u"<b>刘慈欣</b>"_s});
        const int loads = h.shelfLoads();
        QStringList progressSeen;
        // Records the text whenever a change becomes pending and skips the signal that clears it.
        // A change that set its state twice, or showed another step's text, would leave a list
        // that differs from the single expected entry.
        QObject::connect(h.store.get(), &ShelfStore::pendingMutationChanged, h.store.get(), [&] {
            if (h.store->pendingMutation())
                progressSeen.append(progressText(*h.store->pendingMutation()));
        });

        QJsonObject expected;
        switch (change) {
        case Change::CreateGroup:
            await(h.store->createGroup({a, b}, u"三体"_s));
            expected = {{u"name"_s, u"三体"_s}, {u"bookIds"_s, QJsonArray{a, b}}};
            break;
        case Change::AddToGroup:
            await(h.store->move(a, group));
            expected = {{u"action"_s, u"move"_s}, {u"bookId"_s, a}, {u"groupId"_s, group}};
            break;
        case Change::TakeOut:
            await(h.store->move(c, std::nullopt));
            // Moving to no group still puts a groupId key in the body. The objects are compared
            // whole, so leaving the key out would fail.
            expected = {{u"action"_s, u"move"_s}, {u"bookId"_s, c}, {u"groupId"_s, u""_s}};
            break;
        case Change::Rename:
            // The old name passed here differs from the group's real one on purpose: the body
            // carries the id and the new name, so a stale name does no harm. Dissolving likewise
            // goes by id, with no name given.
            await(h.store->rename(ShelfGroup{group, u"旧名"_s}, u"<i>新名</i>"_s));
            expected = {{u"action"_s, u"rename"_s}, {u"groupId"_s, group}, {u"name"_s, u"<i>新名</i>"_s}};
            break;
        case Change::Dissolve:
            await(h.store->deleteGroup(ShelfGroup{group, QString()}));
            expected = {{u"groupId"_s, group}};
            break;
        }
        QCOMPARE(h.lastBody(method, u"/api/userShelf"_s), expected);
        QCOMPARE(progressSeen, QStringList{progress});
        QVERIFY(!h.store->pendingMutation());
        // Exactly one load per change, and it has been sent by the time the awaited change
        // returns.
        QCOMPARE(h.shelfLoads(), loads + 1);
        // The opened group follows the change: a rename updates its name in place and dissolving
        // it closes it.
        if (change == Change::Rename)
            QCOMPARE(h.store->openedGroup()->name, u"<i>新名</i>"_s);
        if (change == Change::Dissolve)
            QVERIFY(!h.store->openedGroup());
    }

    void aSecondStartSendsNothing()
    {
        Harness h;
        const QString a = h.addBook(u"三体"_s);
        const QString group = h.backend.addGroup(kReader, u"组"_s);
        await(h.store->loadShelf());
        // Holds the move's answer for 300 ms, so the rename and the read mark below both arrive
        // while it is pending. The 500 ms wait outlasts it, which gives a wrongly queued request
        // time to show up in the counts.
        h.backend.delayNext("PATCH", u"/api/userShelf"_s, 300);

        h.store->start(h.store->move(a, group));
        QCOMPARE(h.store->pendingMutation(), ShelfMutation::AddingBook);
        await(h.store->rename(ShelfGroup{group, u"组"_s}, u"新"_s));
        // The read mark uses another endpoint but is held back by the same pending change.
        await(h.store->toggleRead(h.store->snapshot()->books.first()));
        QTest::qWait(500);

        QCOMPARE(h.requests("PATCH", u"/api/userShelf"_s), 1);
        QCOMPARE(h.requests("PATCH", u"/api/userBook"_s), 0);
        // A count of one does not say which change got through; the action shows it was the first.
        QCOMPARE(h.lastBody("PATCH", u"/api/userShelf"_s).value(u"action"_s).toString(), u"move"_s);
        // The move's reload orders the shelf on the pool: on a busy machine it may
        // still be landing.
        QTRY_VERIFY(!h.store->pendingMutation());
    }

    void aFailedGroupRequestReloadsNothing()
    {
        Harness h;
        const QString group = h.backend.addGroup(kReader, u"组"_s);
        h.addBook(u"三体"_s);
        await(h.store->loadShelf());
        const int loads = h.shelfLoads();
        // Covers a single PATCH, so the same rename repeated at the end succeeds.
        h.backend.failNext("PATCH", u"/api/userShelf"_s, 500, u"书组不存在"_s);

        await(h.store->rename(ShelfGroup{group, u"组"_s}, u"新"_s));

        QCOMPARE(h.shelfLoads(), loads);
        QCOMPARE(h.store->errorMessage().value_or(QString()), u"书组不存在"_s);
        QCOMPARE(h.bannerText(), u"书组不存在"_s);
        QVERIFY(!h.store->pendingMutation());
        // The snapshot keeps the name the server still has; a refused rename must not leave the
        // new one on screen.
        QCOMPARE(h.store->snapshot()->groups.first().name, u"组"_s);

        // The next change clears the line.
        await(h.store->rename(ShelfGroup{group, u"组"_s}, u"新"_s));
        QVERIFY(!h.store->errorMessage());
    }

    // Mended too: N removals send one shelf load, not N.
    void bulkRemovalKeepsTheFailedSelected()
    {
        Harness h;
        QStringList ids;
        for (const QString &title : {u"甲"_s, u"乙"_s, u"丙"_s, u"丁"_s, u"戊"_s})
            ids.append(h.addBook(title));
        await(h.store->refresh());
        const int loads = h.shelfLoads();
        // The first id enters selection mode and is selected by that call; the others are then
        // toggled in.
        for (const QString &id : ids)
            h.store->isSelecting() ? h.store->toggleSelected(id) : h.store->beginSelection(id);
        // Selected but not a book of the shelf: it must cost no request, hence 5 and not 6 below,
        // and it must be gone from the selection afterwards.
        h.store->toggleSelected(u"not-on-the-shelf"_s);
        // The backend answers the first two removals with a failure.
        h.backend.failNext("DELETE", u"/api/userBook"_s, 500, u"删除失败"_s);
        h.backend.failNext("DELETE", u"/api/userBook"_s, 500, u"删除失败"_s);

        await(h.store->deleteSelection());
        h.settle(300);

        QCOMPARE(h.requests("DELETE", u"/api/userBook"_s), 5);
        // Five removals with two failures leave two books, so whatever the reloaded shelf still
        // holds is what failed. The selection must match it exactly, which lets the next
        // deleteSelection retry just those.
        const QSet<QString> failed{h.store->snapshot()->books.at(0).id, h.store->snapshot()->books.at(1).id};
        QCOMPARE(h.store->snapshot()->books.size(), 2);
        QCOMPARE(h.store->selectedBookIDs(), failed);
        QVERIFY(h.store->isSelecting());
        QVERIFY(!h.store->isDeletingSelection());
        QCOMPARE(h.shelfLoads(), loads + 1);
        QCOMPARE(h.bannerText(), u"删除失败"_s);

        // All removed: selection mode ends.
        await(h.store->deleteSelection());
        QVERIFY(!h.store->isSelecting());
        QVERIFY(h.store->selectedBookIDs().isEmpty());
        QCOMPARE(h.store->content(), ShelfStore::Content::Empty);
    }

    // With no selected id on the shelf, the removal ends before a change becomes pending, and the
    // selection stays as it was.
    void bulkRemovalWithNothingOnTheShelfStartsNothing()
    {
        Harness h;
        h.addBook(u"甲"_s);
        await(h.store->loadShelf());
        h.store->beginSelection(u"gone"_s);
        await(h.store->deleteSelection());
        QVERIFY(!h.store->pendingMutation());
        QCOMPARE(h.store->selectedBookIDs(), QSet<QString>{u"gone"_s});
        QCOMPARE(h.requests("DELETE", u"/api/userBook"_s), 0);
    }

    void theCreateGroupPair()
    {
        Harness h;
        const QString a = h.addBook(u"中国史（上）"_s);
        const QString b = h.addBook(u"中国史（下）"_s);
        const QString c = h.addBook(u"边城"_s);
        await(h.store->loadShelf());

        // The dialog opens with the suggestion; cancelling forgets the pair.
        QVERIFY(h.store->proposeGroup(a, b));
        QCOMPARE(h.store->newGroupName(), u"中国史"_s);
        QVERIFY(h.store->showsCreateGroupAlert());
        // Refused because a pair is already waiting, not because of the titles: the same two books
        // are accepted further down, once the pair has been cancelled.
        QVERIFY(!h.store->proposeGroup(a, c));
        h.store->cancelNewGroup();
        QVERIFY(!h.store->pendingGroupBooks());
        // Saving works on the proposed pair, so after a cancel it has nothing to send.
        h.store->saveNewGroup(u"中国史"_s);
        QCOMPARE(h.requests("POST", u"/api/userShelf"_s), 0);

        // Saving while another change runs: refused, and the draft card goes away.
        QVERIFY(h.store->proposeGroup(c, a));
        QCOMPARE(h.store->newGroupName(), QString());
        h.backend.delayNext("PATCH", u"/api/userShelf"_s, 300);
        h.store->start(h.store->move(a, std::nullopt));
        // Created after the move has started, so the two signals counted below belong to the draft
        // card alone.
        QSignalSpy creating(h.store.get(), &ShelfStore::creatingGroupBooksChanged);
        h.store->saveNewGroup(u"新书组"_s);
        QTest::qWait(500);
        QCOMPARE(creating.count(), 2); // set, then dropped
        QVERIFY(!h.store->creatingGroupBooks());
        QVERIFY(!h.store->pendingGroupBooks());
        QVERIFY(!h.store->showsCreateGroupAlert());
        QCOMPARE(h.requests("POST", u"/api/userShelf"_s), 0);

        // A refused request drops the pair and reloads nothing.
        QVERIFY(h.store->proposeGroup(a, b));
        const int loads = h.shelfLoads();
        h.backend.failNext("POST", u"/api/userShelf"_s, 400, u"书组名称重复"_s);
        h.store->saveNewGroup(u"中国史"_s);
        // The draft is set before saveNewGroup returns, so it can be checked at once; its removal
        // needs the answer and is waited for. The error is then read without waiting, so it must
        // be in place when the draft goes.
        QVERIFY(h.store->creatingGroupBooks());
        QTRY_VERIFY(!h.store->creatingGroupBooks());
        QCOMPARE(h.store->errorMessage().value_or(QString()), u"书组名称重复"_s);
        QCOMPARE(h.shelfLoads(), loads);
    }

    void removalAndReadMarkGoThroughTheApplication()
    {
        Harness h;
        h.addBook(u"甲"_s);
        h.addBook(u"乙"_s);
        await(h.store->refresh());
        const int loads = h.shelfLoads();

        await(h.store->toggleRead(h.store->snapshot()->books.first()));
        QVERIFY(h.state->books().first().isRead);
        QVERIFY(h.store->snapshot()->books.first().isRead);

        // A failed removal still reloads; the text goes to the banner, not the line.
        h.backend.failNext("DELETE", u"/api/userBook"_s, 500, u"删除失败"_s);
        await(h.store->deleteBook(h.store->snapshot()->books.first()));
        QVERIFY(!h.store->errorMessage());
        QCOMPARE(h.bannerText(), u"删除失败"_s);
        await(h.store->deleteBook(h.store->snapshot()->books.first()));
        h.settle();
        QCOMPARE(h.store->snapshot()->books.size(), 1);
        // Three changes, three loads: the read mark, the failed removal and the one that worked.
        QCOMPARE(h.shelfLoads(), loads + 3);
    }

    void confirmationsRunTheirChange()
    {
        Harness h;
        const QString a = h.addBook(u"甲"_s);
        const QString group = h.backend.addGroup(kReader, u"组"_s);
        await(h.store->loadShelf());

        h.store->setPendingDeleteGroup(ShelfGroup{group, u"组"_s});
        h.store->confirmDeleteGroup();
        // The confirmation is not awaited, so the cleared pending change marks its end. This
        // relies on the change being pending as soon as confirmDeleteGroup returns.
        QTRY_VERIFY(!h.store->pendingMutation());
        QCOMPARE(h.requests("DELETE", u"/api/userShelf"_s), 1);

        h.store->startRename(ShelfGroup{u"x"_s, u"旧名"_s});
        QCOMPARE(h.store->editedGroupName(), u"旧名"_s);
        h.store->cancelRename();
        QVERIFY(!h.store->renamingGroup());
        QCOMPARE(h.requests("PATCH", u"/api/userShelf"_s), 0);
        Q_UNUSED(a)
    }

    // Mended: a confirmed bulk removal is not cut short when the page goes away; every
    // DELETE is sent.
    void aBulkRemovalOutlivesThePage()
    {
        Harness h;
        QStringList ids;
        for (const QString &title : {u"甲"_s, u"乙"_s, u"丙"_s, u"丁"_s})
            ids.append(h.addBook(title));
        await(h.store->refresh());
        h.store->beginSelection(ids.first());
        for (const QString &id : ids.mid(1))
            h.store->toggleSelected(id);
        // Keeps the first DELETE open, so the page goes away with one removal sent and three still
        // to come.
        h.backend.delayNext("DELETE", u"/api/userBook"_s, 300);

        h.store->start(h.store->deleteSelection());
        QTRY_COMPARE(h.requests("DELETE", u"/api/userBook"_s), 1);
        h.store.reset();

        QTRY_COMPARE(h.requests("DELETE", u"/api/userBook"_s), 4);
        QTRY_VERIFY(h.backend.shelf(kReader).isEmpty());
        // With the store gone, the application's own book list is where the result can be seen.
        QTRY_VERIFY(h.state->books().isEmpty());
    }

    // Mended: a change's request is not aborted with the page either: its failure
    // still reaches the application's banner.
    void aGroupChangeOutlivesThePage()
    {
        Harness h;
        const QString a = h.addBook(u"甲"_s);
        const QString group = h.backend.addGroup(kReader, u"组"_s);
        await(h.store->loadShelf());
        h.backend.interceptNext("PATCH", u"/api/userShelf"_s,
                                FakeResponse::json(QByteArray("{\"code\":500,\"msg\":\"加入失败\"}"), 500)
                                    .withDelay(300));

        h.store->start(h.store->move(a, group));
        // The request must have reached the server before the store is destroyed; otherwise the
        // test would not cover an answer arriving after the page.
        QTRY_COMPARE(h.requests("PATCH", u"/api/userShelf"_s), 1);
        h.store.reset();

        QTRY_COMPARE(h.bannerText(), u"加入失败"_s);
    }

    // An unusable server address: every change shows the address's error and sends
    // nothing.
    void anUnusableServerAddressSendsNothing_data()
    {
        QTest::addColumn<int>("change");
        QTest::newRow("create") << 0;
        QTest::newRow("move") << 1;
        QTest::newRow("rename") << 2;
        QTest::newRow("dissolve") << 3;
        QTest::newRow("read mark") << 4;
        // The numbers must match the switch below. One without a case would run no change and fail
        // on the missing error text.
        QTest::newRow("removal") << 5;
    }
    void anUnusableServerAddressSendsNothing()
    {
        QFETCH(int, change);
        Harness h;
        const QString a = h.addBook(u"甲"_s);
        const QString b = h.addBook(u"乙"_s);
        const QString group = h.backend.addGroup(kReader, u"组"_s);
        await(h.store->loadShelf());
        const UserBook book = h.store->snapshot()->books.first();
        // Written after the shelf has loaded, so there are books to change. The changes must
        // therefore look the address up when they run.
        h.defaults->setValue(AppState::kAPIBaseURLKey, u"not an address"_s);
        const qsizetype sent = h.backend.server().requests().size();

        switch (change) {
        case 0:
            await(h.store->createGroup({a, b}, u"新组"_s));
            break;
        case 1:
            await(h.store->move(a, group));
            break;
        case 2:
            await(h.store->rename(ShelfGroup{group, u"组"_s}, u"新名"_s));
            break;
        case 3:
            await(h.store->deleteGroup(ShelfGroup{group, u"组"_s}));
            break;
        case 4:
            await(h.store->toggleRead(book));
            break;
        case 5:
            await(h.store->deleteBook(book));
            break;
        }
        h.settle();

        QCOMPARE(h.store->errorMessage().value_or(QString()), u"API 地址无效，请在设置中检查"_s);
        // Counts requests to every endpoint, so a reload after the failed change would be noticed
        // too.
        QCOMPARE(h.backend.server().requests().size(), sent);
        QVERIFY(!h.store->pendingMutation());
        QCOMPARE(h.store->snapshot()->books.size(), 2);
    }
};

// A QCoreApplication is enough, since the store is driven directly without a window. The moc
// include after it is needed because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestShelfMutations)
#include "tst_shelfmutations.moc"
