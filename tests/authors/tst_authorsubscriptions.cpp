// Subscribing to collected authors from the authors pages: the card menu's entry as
// the store drives it, its click, the page's appearance that waits for the refreshed
// subscriptions, and the subscribe button in a works page's header. Real feed stores
// throughout: a backend list in memory, or the whole state on the fake backend.
#include "../subscriptions/FeedWidgetFixtures.h"
#include "authors/AuthorSubscriptionMenuItem.h"
#include "authors/AuthorWorksScreen.h"
#include "authors/AuthorWorksView.h"
#include "authors/AuthorsList.h"
#include "authors/AuthorsView.h"
#include "subscriptions/AuthorSubscribeButton.h"
#include "ui/LazyCardGrid.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QWidgetAction>

using namespace Qt::StringLiterals;
using namespace FeedFixtures;

// Makes the optional string a type QVariant can hold, which QTest::addColumn and QFETCH need for
// the personageID column. The macro has to stand at global scope and ahead of the first column
// that uses the type.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Reading the list and subscribing share this path; the tests tell them apart by method, GET for
// the first and POST for the second.
const QString kSubscriptions = u"/api/userAuthorSubscription"_s;
const QString kCategories = u"/api/userBook/categories"_s;

// The id is built from the personage ID before that is moved into the reference, so those two
// lines can't be swapped. "1002" gives the id "group-1002", a missing ID gives "group-none", and
// an empty string, which still counts as a value, gives "group-".
AuthorReference referenceTo(std::optional<QString> personageID, const QString &name = u"作家"_s)
{
    AuthorReference reference;
    reference.id = u"group-"_s + personageID.value_or(u"none"_s);
    reference.personageID = std::move(personageID);
    reference.name = name;
    return reference;
}

// The one row of a menu built from entries.
QAction *onlyRow(QMenu *menu)
{
    const QList<QAction *> actions = menu->actions();
    // An empty menu and one with several rows both give nullptr, so a stray entry fails a test as
    // surely as a missing one.
    return actions.size() == 1 ? actions.first() : nullptr;
}

// The external ID is the personage ID the subscriptions go by, which is how a card and a
// subscription come to mean one author.
FakeBackend::Author collected(const QString &personageID, const QString &name)
{
    FakeBackend::Author author;
    author.externalId = personageID;
    author.name = name;
    return author;
}

// The authors page as the main window holds it: the root of a stack.
struct Shown {
    QStackedWidget stack;
    // A plain pointer, since addWidget() makes the stack its parent and the stack deletes it.
    // Shown has to be declared after the setup whose state the page uses, so that the page is
    // destroyed first.
    AuthorsView *page;

    explicit Shown(AppState *state) : page(new AuthorsView(state))
    {
        stack.addWidget(page);
        stack.resize(960, 700);
        // With the stack as their parent, the toolbar items are deleted along with it.
        for (QWidget *item : page->toolbarWidgets())
            item->setParent(&stack);
    }
    const CategoryGroup &author(int row) const { return page->list()->authors().at(row); }
};

} // namespace

// The tests of the entry alone call makeStore() and work on m_store and m_remote. The page tests
// build a FeedWidgets::Setup of their own and leave both pointers null.
class TestAuthorSubscriptions : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::shared_ptr<FakeRemote> m_remote;
    FakeAnswers m_answers;
    std::unique_ptr<SubscriptionFeedStore> m_store;

    // A store whose backend list holds 余华 (1001) alone.
    void makeStore()
    {
        // The server list is filled before the store exists, and configure() names the backend and
        // user before the first synchronization asks for anything.
        m_remote = std::make_shared<FakeRemote>();
        m_remote->server = {kYuHua};
        SubscriptionFeedStore::Options options;
        options.directory = m_dir.filePath(u"subscriptions"_s);
        options.now = TestClock().function();
        options.searchOperation = m_answers.operation();
        options.keyProvider = keyOf(u"exa-key"_s);
        options.clientFactory = clientOf(m_remote);
        m_store = std::make_unique<SubscriptionFeedStore>(std::move(options));
        m_store->configure(kBase, kUser);
        settle(m_store->synchronizeSubscriptions(SubscriptionFeedStore::Refresh{}));
        // A failed QTRY_COMPARE returns from makeStore() only, so the calling test goes on after
        // the failure is recorded.
        QTRY_COMPARE(m_store->snapshot().authors.size(), 1);
    }

private Q_SLOTS:
    // QtTest runs init() before each test and each data row, so a value exported in the shell is
    // gone before any store is built.
    void init() { qunsetenv("CORVANTA_API_BASE_URL"); }

    void cleanup()
    {
        // The order matters: with the store gone, no new work can start through it while the drain
        // runs, and the drain is handed the remote, so that pointer is dropped last.
        m_store.reset();
        drain(&m_answers, m_remote.get());
        m_remote.reset();
    }

    // Title and symbol follow whether the author is in the store's list; the title gives way to
    // 正在处理… only while that same author is changing. The row is enabled only with a usable ID and
    // no change running, for whichever author.
    void theEntryFollowsTheStore_data()
    {
        QTest::addColumn<std::optional<QString>>("personageID");
        QTest::addColumn<QString>("running"); // the change held at the backend, if any
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<bool>("enabled");
        const std::optional<QString> yu = kYuHua.id;
        const std::optional<QString> liu = kLiu.id;
        QTest::newRow("subscribed") << yu << QString() << u"取消订阅"_s << u"bell.slash"_s << true;
        QTest::newRow("not subscribed") << liu << QString() << u"订阅该作家"_s << u"bell.badge"_s << true;
        QTest::newRow("no personage id") << std::optional<QString>() << QString() << u"订阅该作家"_s
                                         << u"bell.badge"_s << false;
        QTest::newRow("empty personage id") << std::optional<QString>(u""_s) << QString() << u"订阅该作家"_s
                                            << u"bell.badge"_s << false;
        // The symbol still shows the state before the change: 1002 isn't in the list until the
        // backend answers, so it keeps bell.badge, just as the removal below keeps bell.slash.
        QTest::newRow("being subscribed") << liu << u"subscribe"_s << u"正在处理…"_s << u"bell.badge"_s << false;
        QTest::newRow("being removed") << yu << u"remove"_s << u"正在处理…"_s << u"bell.slash"_s << false;
        // The running change is for 1002, so 1001 keeps its own title and symbol and is merely
        // disabled.
        QTest::newRow("another author changing") << yu << u"subscribe"_s << u"取消订阅"_s << u"bell.slash"_s
                                                 << false;
        // An empty id never reads as the author being changed, whatever runs.
        QTest::newRow("no id while a change runs") << std::optional<QString>(u""_s) << u"subscribe"_s
                                                   << u"订阅该作家"_s << u"bell.badge"_s << false;
    }

    void theEntryFollowsTheStore()
    {
        QFETCH(std::optional<QString>, personageID);
        QFETCH(QString, running);
        QFETCH(QString, title);
        QFETCH(QString, symbol);
        QFETCH(bool, enabled);
        makeStore();
        // Closed only after makeStore(), whose own fetch has to get through. From here a toggle
        // stays pending at the backend, and settle() has to return without waiting for its end.
        m_remote->gated = true;
        if (running == u"subscribe"_s)
            settle(m_store->toggle(referenceTo(kLiu.id)));
        else if (running == u"remove"_s)
            settle(m_store->toggle(referenceTo(kYuHua.id)));
        // Rows with no running change send nothing, so waiting for a held call would time out for
        // them. For the others the item is looked at only once the change has reached the backend.
        if (!running.isEmpty())
            QTRY_COMPARE(m_remote->waiting(), 1);

        const AuthorSubscriptionMenuItem item(m_store.get(), referenceTo(personageID));
        QCOMPARE(item.title(), title);
        QCOMPARE(item.symbol(), symbol);
        QCOMPARE(item.isEnabled(), enabled);
        // The menu row shows the same.
        std::unique_ptr<QMenu> menu(NativeContextMenu::buildMenu({item.entry()}));
        QAction *row = onlyRow(menu.get());
        QVERIFY(row);
        QCOMPARE(row->text(), title);
        QCOMPARE(row->isEnabled(), enabled);
    }

    void theRowTogglesAndTheStoreDecides()
    {
        makeStore();
        QWidget content;
        // One item serves the whole test without being rebuilt: its title has to change from 订阅该作家
        // to 取消订阅 and back as the store changes.
        const AuthorSubscriptionMenuItem liu(m_store.get(), referenceTo(kLiu.id, kLiu.name));

        std::unique_ptr<QMenu> menu(NativeContextMenu::buildMenu({liu.entry()}, &content));
        onlyRow(menu.get())->trigger();
        QTRY_VERIFY(m_store->isSubscribed(kLiu.id));
        // The click doesn't say which way to go. 1002 is missing from the store's list, so the
        // first toggle becomes a subscribe; by the second click it is there, so the toggle becomes
        // a remove.
        QCOMPARE(m_remote->calls.last(), u"subscribe:1002"_s);
        QCOMPARE(liu.title(), u"取消订阅"_s);

        // The same entry, opened again, ends the subscription.
        menu.reset(NativeContextMenu::buildMenu({liu.entry()}, &content));
        onlyRow(menu.get())->trigger();
        QTRY_VERIFY(!m_store->isSubscribed(kLiu.id));
        QCOMPARE(m_remote->calls.last(), u"remove:1002"_s);
        QCOMPARE(liu.title(), u"订阅该作家"_s);
    }

    void aDisabledRowChangesNothing()
    {
        makeStore();
        QWidget content;
        const AuthorSubscriptionMenuItem noID(m_store.get(), referenceTo(u""_s));
        std::unique_ptr<QMenu> menu(NativeContextMenu::buildMenu({noID.entry()}, &content));
        onlyRow(menu.get())->trigger();
        // A request sent by mistake would go out asynchronously, so the event loop gets time to
        // show it. The one call expected is the fetch from makeStore().
        QTest::qWait(50);
        QCOMPARE(m_remote->calls, QStringList{u"fetch"_s});
    }

    void theCardMenuReadsTheStoreOfTheApplication()
    {
        // Both authors are collected but only the first is subscribed, so the two cards must show
        // opposite entries. Row 0 is 余华 and row 1 the other author.
        FeedWidgets::Setup s = FeedWidgets::setUp([](FeedWidgets::Setup &setup) {
            setup.harness->backend.addCollectedAuthor(setup.userID(), collected(kYuHua.id, kYuHua.name));
            setup.harness->backend.addCollectedAuthor(setup.userID(), collected(kLiu.id, kLiu.name));
            setup.subscribe({kYuHua});
        });
        QVERIFY(s.store);
        Shown shown(s.harness->state.get());
        shown.stack.show();
        QTRY_COMPARE(shown.page->currentContent(), static_cast<QWidget *>(shown.page->grid()));
        // The appearance's refresh brings the backend's list.
        QTRY_VERIFY(s.store->isSubscribed(kYuHua.id));
        // The refresh is let finish first, so the menu is built from a store at rest.
        QTRY_VERIFY(!s.store->isSyncingSubscriptions());

        // A secondary click on the second card opens its entry.
        LazyCardGrid *grid = shown.page->grid();
        // visualRect() is in viewport coordinates, so the event goes to the viewport and only its
        // global position needs mapping.
        const QPoint inCard = grid->visualRect(grid->model()->index(1, 0)).center();
        QContextMenuEvent click(QContextMenuEvent::Mouse, inCard, grid->viewport()->mapToGlobal(inCard));
        QApplication::sendEvent(grid->viewport(), &click);
        QMenu *open = nullptr;
        QTRY_VERIFY((open = qobject_cast<QMenu *>(QApplication::activePopupWidget())));
        QAction *row = onlyRow(open);
        QVERIFY(row);
        QCOMPARE(row->text(), u"订阅该作家"_s);
        row->trigger();
        QTRY_VERIFY(s.store->isSubscribed(kLiu.id));
        // One seeded subscription and the one just made give 2, which shows that the click reached
        // the backend and not the store alone.
        QCOMPARE(s.harness->backend.subscriptions(s.userID()).size(), 2);

        // The caller owns what menuFor() returns, hence the unique_ptr.
        std::unique_ptr<QMenu> first(shown.page->menuFor(shown.author(0)));
        QCOMPARE(onlyRow(first.get())->text(), u"取消订阅"_s);
    }

    void anOpenMenuFollowsAChangeThatEnds()
    {
        FeedWidgets::Setup s = FeedWidgets::setUp([](FeedWidgets::Setup &setup) {
            setup.harness->backend.addCollectedAuthor(setup.userID(), collected(kYuHua.id, kYuHua.name));
        });
        QVERIFY(s.store);
        Shown shown(s.harness->state.get());
        shown.stack.show();
        QTRY_COMPARE(shown.page->currentContent(), static_cast<QWidget *>(shown.page->grid()));
        // The page's own refresh must be over, or the syncing flag awaited after the toggle could
        // come from it instead of the subscribe.
        QTRY_VERIFY(!s.store->isSyncingSubscriptions());

        // The subscribe runs slowly; the card's menu opens meanwhile.
        s.harness->backend.delayNext("POST", kSubscriptions, 400);
        // A QCoro task starts running when it is called, so the subscribe is under way while its
        // result is kept to be awaited later.
        QCoro::Task<> change = s.store->toggle(referenceTo(kYuHua.id, kYuHua.name));
        QTRY_VERIFY(s.store->isSyncingSubscriptions());
        LazyCardGrid *grid = shown.page->grid();
        const QPoint inCard = grid->visualRect(grid->model()->index(0, 0)).center();
        QContextMenuEvent click(QContextMenuEvent::Mouse, inCard, grid->viewport()->mapToGlobal(inCard));
        QApplication::sendEvent(grid->viewport(), &click);
        // The test asks the page for its menu each time and keeps no pointer, because the menu on
        // screen after the change need not be the same object.
        QTRY_VERIFY(shown.page->openMenu() && shown.page->openMenu()->isVisible());
        QCOMPARE(onlyRow(shown.page->openMenu())->text(), u"正在处理…"_s);
        QVERIFY(!onlyRow(shown.page->openMenu())->isEnabled());
        // Taken while the menu still shows the running change; after the update the menu has to be
        // at this very spot, so it doesn't jump under the pointer.
        const QPoint where = shown.page->openMenu()->pos();

        TestSupport::await(std::move(change));
        QTRY_VERIFY(shown.page->openMenu() && shown.page->openMenu()->isVisible());
        QAction *row = onlyRow(shown.page->openMenu());
        QCOMPARE(row->text(), u"取消订阅"_s);
        QVERIFY(row->isEnabled());
        QCOMPARE(shown.page->openMenu()->pos(), where);
        // Closed here so that no popup outlives the test.
        shown.page->openMenu()->close();
    }

    void theAppearanceEndsWithTheSubscriptionsRead()
    {
        FeedWidgets::Setup s = FeedWidgets::setUp([](FeedWidgets::Setup &setup) {
            setup.harness->backend.addCollectedAuthor(setup.userID(), collected(kYuHua.id, kYuHua.name));
            setup.subscribe({kYuHua});
        });
        QVERIFY(s.store);
        AuthorsList list(s.harness->state.get());
        // Setting up may already have read the subscriptions, so only the difference counts: the
        // appearance must add exactly one read.
        const int before = s.harness->requests("GET", kSubscriptions);
        // A slow answer: an appearance that did not wait would end long before it.
        s.harness->backend.delayNext("GET", kSubscriptions, 300);

        TestSupport::await(list.appear(CancellationToken()));
        // These checks don't retry: whatever they look at has to be finished when appear()
        // returns, the delayed read included.
        QCOMPARE(s.harness->requests("GET", kCategories), 1);
        QCOMPARE(s.harness->requests("GET", kSubscriptions), before + 1);
        QVERIFY(s.store->isSubscribed(kYuHua.id));
        QVERIFY(!s.store->isSyncingSubscriptions());
    }

    void aRefreshDuringAChangeWaitsForIt()
    {
        FeedWidgets::Setup s = FeedWidgets::setUp([](FeedWidgets::Setup &setup) {
            setup.harness->backend.addCollectedAuthor(setup.userID(), collected(kYuHua.id, kYuHua.name));
        });
        QVERIFY(s.store);
        AuthorsList list(s.harness->state.get());
        // Loads the authors beforehand, so the appearance below meets a page that already has its
        // list.
        TestSupport::await(list.load());
        // A subscribe held at the backend; the appearance asks for a refresh meanwhile.
        s.harness->backend.delayNext("POST", kSubscriptions, 300);
        QCoro::Task<> change = s.store->toggle(referenceTo(kYuHua.id, kYuHua.name));
        QTRY_VERIFY(s.store->isSyncingSubscriptions());

        TestSupport::await(list.appear(CancellationToken()));
        // Without a retry this holds only if appear() outlasted the delayed subscribe. Had it
        // returned at once, the author would still be missing and the syncing flag set.
        QVERIFY(s.store->isSubscribed(kYuHua.id));
        QVERIFY(!s.store->isSyncingSubscriptions());
        TestSupport::await(std::move(change));
    }

    void theWorksHeaderCarriesTheSubscribeButton()
    {
        FeedWidgets::Setup s = FeedWidgets::setUp([](FeedWidgets::Setup &setup) { setup.subscribe({kYuHua}); });
        QVERIFY(s.store);
        // The store knows the subscription before the page is built, so the button's state can be
        // compared below without waiting.
        TestSupport::await(s.store->synchronizeSubscriptions(SubscriptionFeedStore::Refresh{}));
        s.harness->douban->current = DoubanSessionState::connected();
        s.harness->douban->worksAuthor.name = kYuHua.name;
        // One work is enough to bring the page to its content view; with none it would show its
        // empty panel.
        AuthorWork work;
        work.subjectId = u"1"_s;
        work.title = u"活着"_s;
        s.harness->douban->setWorks({work});
        CategoryGroup group;
        group.id = u"g1"_s;
        group.name = kYuHua.name;
        // The group's author ID is what the button later reports as its personageID.
        group.authorId = kYuHua.id;

        QStackedWidget stack;
        auto *screen = new AuthorWorksScreen(new AuthorWorksView(s.harness->state.get(), group));
        stack.addWidget(screen);
        stack.resize(960, 700);
        stack.show();
        QTRY_COMPARE(screen->currentContent(), screen->contentView());
        AuthorSubscribeButton *button = screen->header()->subscribeButton();
        QVERIFY(button);
        QVERIFY(button->isVisibleTo(screen->header()));
        QCOMPARE(button->author().personageID, std::optional<QString>(kYuHua.id));
        QCOMPARE(button->state(), AuthorSubscribeButton::State::Subscribed);
        QVERIFY(button->isEnabled());
        // It sits after the text column, within the header's frame.
        QVERIFY(button->geometry().left() > screen->header()->width() / 2);

        button->click();
        // The store drops the author first and the button follows, so each gets its own wait.
        QTRY_VERIFY(!s.store->isSubscribed(kYuHua.id));
        QTRY_COMPARE(button->state(), AuthorSubscribeButton::State::NotSubscribed);
        QVERIFY(s.harness->backend.subscriptions(s.userID()).isEmpty());
    }
};

// The tests use widgets, for which QTEST_MAIN creates a QApplication. The moc include below is
// needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestAuthorSubscriptions)
#include "tst_authorsubscriptions.moc"
