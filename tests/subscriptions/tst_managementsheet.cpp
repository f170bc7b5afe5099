// The management sheet on the fake backend through the real store and client.
#include "FeedWidgetFixtures.h"
#include "subscriptions/AuthorSubscribeButton.h"
#include "subscriptions/SubscriptionManagementView.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>

using namespace Qt::StringLiterals;
using namespace FeedFixtures;

namespace {

// Keeps the order of the rows and any repeated name, so comparing the result also checks sorting
// and duplicates.
QStringList rowNames(const SubscriptionManagementView &sheet)
{
    QStringList names;
    for (const auto &[name, button] : sheet.rows())
        names.append(name);
    return names;
}

// Fills in just the id and the name. Passing a subscribed author's id as personageID is how a test
// makes one person both subscribed and collected.
FakeBackend::Author collected(const QString &personageID, const QString &name)
{
    return {{}, personageID, name, {}, {}, {}, std::nullopt};
}

} // namespace

// Each test builds its own setup and configures the store with the base URL and user before the
// sheet loads. load() returns at once, so the rows are checked only after isLoading() has turned
// false.
class TestManagementSheet : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void listsUncollectedSubscriptionsThenCollectedAuthors()
    {
        auto setup = FeedWidgets::setUp();
        // kMoYan is only subscribed, kYuHua is subscribed and collected, and kLiu is only
        // collected. kMoYan comes first in the sheet although subscribed second, because
        // subscriptions without a collected author lead the list.
        setup.subscribe({kYuHua, kMoYan});
        setup.harness->backend.addCollectedAuthor(setup.userID(), collected(kYuHua.id, kYuHua.name));
        setup.harness->backend.addCollectedAuthor(setup.userID(), collected(kLiu.id, kLiu.name));
        setup.store->configure(setup.harness->state->apiBaseURL(), setup.userID());

        SubscriptionManagementView sheet(setup.harness->state.get(), setup.store);
        QCOMPARE(sheet.size(), QSize(510, 480));
        // The sheet counts as loading from construction, before load() is called, so it never
        // looks like a finished, empty list in between.
        QVERIFY(sheet.isLoading());
        QCOMPARE(sheet.loadingText(), u"正在加载作家…"_s);
        sheet.show();
        sheet.load();
        QTRY_VERIFY(!sheet.isLoading());
        QVERIFY(sheet.showsList());
        // 余华 is both: one row, with the subscribe button.
        QCOMPARE(rowNames(sheet), (QStringList{u"莫言"_s, u"余华"_s, u"刘慈欣"_s}));
        // The label depends on the group: an uncollected subscription offers only its removal,
        // while a collected author gets the subscribe button that shows the current state.
        QCOMPARE(sheet.rows().at(0).second->text(), u"取消订阅"_s);
        auto *yu = qobject_cast<AuthorSubscribeButton *>(sheet.rows().at(1).second);
        QVERIFY(yu);
        QCOMPARE(yu->text(), u"已订阅"_s);
        QCOMPARE(sheet.rows().at(2).second->text(), u"订阅"_s);
        QVERIFY(!sheet.emptyLabel()->isVisible());
        QVERIFY(!sheet.retryRow()->isVisible());
    }

    void groupsWithoutAnAuthorIdAreLeftOut()
    {
        auto setup = FeedWidgets::setUp();
        setup.store->configure(setup.harness->state->apiBaseURL(), setup.userID());
        // The reply is written by hand to get a group without authorId. Of the two groups only g2
        // can be tied to an author, so g1 is left out even though it has more books.
        setup.harness->backend.interceptNext(
            "GET", u"/api/userBook/categories"_s,
            FakeResponse::json(R"({"code":200,"msg":"ok","data":[)"
                               R"({"id":"g1","name":"佚名","book_count":2},)"
                               R"({"id":"g2","name":"余华","book_count":1,"authorId":"1001"}]})"));
        SubscriptionManagementView sheet(setup.harness->state.get(), setup.store);
        sheet.show();
        sheet.load();
        QTRY_VERIFY(!sheet.isLoading());
        QCOMPARE(rowNames(sheet), QStringList{u"余华"_s});
        // The group is missing from the sheet's authors too, not merely hidden when the rows are
        // built.
        QCOMPARE(sheet.authors().size(), 1);
    }

    void anEmptyAccountSaysSo()
    {
        auto setup = FeedWidgets::setUp();
        setup.store->configure(setup.harness->state->apiBaseURL(), setup.userID());
        SubscriptionManagementView sheet(setup.harness->state.get(), setup.store);
        sheet.show();
        sheet.load();
        QTRY_VERIFY(!sheet.isLoading());
        QVERIFY(sheet.rows().isEmpty());
        // The load succeeded with nothing to list, which is the case for the empty text. After a
        // failed first load the label stays hidden, as the offline test checks.
        QVERIFY(sheet.emptyLabel()->isVisible());
        QCOMPARE(sheet.emptyLabel()->text(), u"还没有收藏作家"_s);
    }

    void offlineShowsTheRetryRowAndTheBanner()
    {
        auto setup = FeedWidgets::setUp();
        setup.subscribe({kMoYan});
        setup.harness->backend.addCollectedAuthor(setup.userID(), collected(kLiu.id, kLiu.name));
        setup.store->configure(setup.harness->state->apiBaseURL(), setup.userID());
        SubscriptionManagementView sheet(setup.harness->state.get(), setup.store);
        sheet.show();
        sheet.load();
        QTRY_VERIFY(!sheet.isLoading());
        QCOMPARE(rowNames(sheet), (QStringList{u"莫言"_s, u"刘慈欣"_s}));

        // The server goes away: a reload fails, keeps its rows, shows the banner.
        setup.harness->backend.failNext("GET", u"/api/userBook/categories"_s, 503, u"服务暂不可用"_s);
        // Goes through the button instead of load(), so the wiring of the retry row is tested as
        // well. The failure applies to one request only.
        sheet.reloadButton()->click();
        QTRY_VERIFY(!sheet.isLoading());
        QVERIFY(sheet.error().has_value());
        QVERIFY(sheet.retryRow()->isVisible());
        // The sheet and the banner must give the same reason for the failure.
        QCOMPARE(setup.harness->bannerText(), *sheet.error());
        QCOMPARE(rowNames(sheet), (QStringList{u"莫言"_s, u"刘慈欣"_s}));

        // First open with no server at all: no rows, no empty text, the retry row.
        auto offline = FeedWidgets::setUp();
        // Nothing is expected to listen on port 1 of the loopback address, so connecting fails.
        // The value has to be set before configure() reads apiBaseURL() in the next line.
        offline.harness->defaults->setValue(AppState::kAPIBaseURLKey, u"http://127.0.0.1:1"_s);
        offline.store->configure(offline.harness->state->apiBaseURL(), offline.userID());
        SubscriptionManagementView first(offline.harness->state.get(), offline.store);
        first.show();
        first.load();
        // The failure is delivered later through the event loop, never from within load() itself,
        // so the sheet is still loading here.
        QVERIFY(first.isLoading());
        QTRY_VERIFY(!first.isLoading());
        QVERIFY(first.rows().isEmpty());
        // A failed load says nothing about what the account holds, so the sheet must not claim
        // that it is empty.
        QVERIFY(!first.emptyLabel()->isVisible());
        QVERIFY(first.retryRow()->isVisible());
        QVERIFY(!offline.harness->bannerText().isEmpty());
    }

    void cancellingASubscriptionShowsItsRunAndDisablesTheOthers()
    {
        auto setup = FeedWidgets::setUp();
        // Neither author is collected, so both rows carry the plain cancel button and the labels
        // below can be compared directly.
        setup.subscribe({kMoYan, kYuHua});
        setup.store->configure(setup.harness->state->apiBaseURL(), setup.userID());
        SubscriptionManagementView sheet(setup.harness->state.get(), setup.store);
        sheet.show();
        sheet.load();
        QTRY_VERIFY(!sheet.isLoading());
        QCOMPARE(rowNames(sheet), (QStringList{u"莫言"_s, u"余华"_s}));

        // Holds the DELETE for 300 ms so that the running state lasts long enough to be seen; an
        // immediate reply could finish before the busy label is polled.
        setup.harness->backend.delayNext("DELETE", u"/api/userAuthorSubscription"_s, 300);
        sheet.rows().at(0).second->click();
        QTRY_COMPARE(sheet.rows().at(0).second->text(), u"正在取消…"_s);
        QVERIFY(!sheet.rows().at(0).second->isEnabled());
        // Only the row being changed shows progress. The other keeps its label but is disabled, so
        // a second change cannot start while the first one runs.
        QCOMPARE(sheet.rows().at(1).second->text(), u"取消订阅"_s);
        QVERIFY(!sheet.rows().at(1).second->isEnabled());

        // The row leaves only once the backend has confirmed the removal. kYuHua then moves from
        // index 1 to 0, which is why rows() is asked again below.
        QTRY_COMPARE(rowNames(sheet), QStringList{u"余华"_s});
        QVERIFY(!setup.store->isSyncingSubscriptions());
        QCOMPARE(sheet.rows().at(0).second->text(), u"取消订阅"_s);
        QVERIFY(sheet.rows().at(0).second->isEnabled());
        QCOMPARE(setup.store->snapshot().authors, QList<SubscribedAuthor>{kYuHua});
    }

    // Read marks and answers merged while the sheet is open leave its rows alone; a
    // change of the subscriptions keeps the rows of the authors still listed.
    void rowsAreUpdatedInPlace()
    {
        auto setup = FeedWidgets::setUp();
        setup.subscribe({kMoYan, kYuHua});
        setup.harness->backend.addCollectedAuthor(setup.userID(), collected(kLiu.id, kLiu.name));
        setup.store->configure(setup.harness->state->apiBaseURL(), setup.userID());
        SubscriptionManagementView sheet(setup.harness->state.get(), setup.store);
        sheet.show();
        sheet.load();
        QTRY_VERIFY(!sheet.isLoading());
        const QList<std::pair<QString, QAbstractButton *>> before = sheet.rows();
        QCOMPARE(rowNames(sheet), (QStringList{u"莫言"_s, u"余华"_s, u"刘慈欣"_s}));
        // A QPointer turns null when its widget is deleted, so the end of the test can tell which
        // rows were destroyed without touching freed memory.
        QList<QPointer<QWidget>> rowWidgets;
        for (const auto &[name, button] : before)
            rowWidgets.append(button->parentWidget());

        const int year = FeedWidgets::year();
        // Marking "a" as read adds no feed item; only the answer "b" does, so the snapshot ends
        // with exactly one item. Both changes reach the store while the sheet is open.
        setup.store->markRead({activity(kYuHua, year, u"a"_s)});
        setup.store->search({kYuHua}, SubscriptionContentKind::Activity, true);
        QTRY_COMPARE(setup.answers->pendingCount(), 1);
        setup.answers->answerAll({activity(kYuHua, year, u"b"_s)});
        QTRY_COMPARE(setup.store->snapshot().items.size(), 1);
        // Runs updates that may still be queued, so a rebuild triggered by the answer would show
        // before the comparison.
        QCoreApplication::processEvents();
        // Compares names and button addresses, so rows rebuilt with the same texts would fail here
        // too.
        QCOMPARE(sheet.rows(), before);

        // 莫言 leaves: his row goes, the other two keep their widgets.
        sheet.rows().at(0).second->click();
        QTRY_COMPARE(rowNames(sheet), (QStringList{u"余华"_s, u"刘慈欣"_s}));
        // The same buttons have moved up by one index: old row 1 is now row 0 and old row 2 is now
        // row 1.
        QCOMPARE(sheet.rows().at(0).second, before.at(1).second);
        QCOMPARE(sheet.rows().at(1).second, before.at(2).second);
        // Waited for, because a row may leave rows() before its widget is actually deleted.
        QTRY_VERIFY(rowWidgets.at(0).isNull());
        QVERIFY(rowWidgets.at(1) && rowWidgets.at(2));
    }

    void closingDuringTheFirstLoadTouchesNothing()
    {
        auto setup = FeedWidgets::setUp();
        setup.subscribe({kYuHua});
        setup.harness->backend.addCollectedAuthor(setup.userID(), collected(kLiu.id, kLiu.name));
        setup.store->configure(setup.harness->state->apiBaseURL(), setup.userID());
        // Delays only the collected authors. The subscriptions can arrive first, which leaves time
        // to close the sheet while this reply is still due.
        setup.harness->backend.delayNext("GET", u"/api/userBook/categories"_s, 300);
        QWidget host;
        host.show();
        // The sheet deletes itself after closing, so it is held by a QPointer whose turning null
        // marks that moment.
        QPointer<SubscriptionManagementView> sheet =
            SubscriptionManagementView::present(setup.harness->state.get(), setup.store, &host);
        QCOMPARE(sheet->windowModality(), Qt::WindowModal);
        // The refresh lands, then the sheet closes while the authors are on their way.
        QTRY_COMPARE(setup.store->snapshot().authors.size(), 1);
        sheet->doneButton()->click();
        QTRY_VERIFY(sheet.isNull());
        // 400 ms outlasts the 300 ms delay, so the late reply comes due with the sheet already
        // gone. It must neither reach the deleted sheet nor raise a banner.
        QTest::qWait(400);
        QVERIFY(setup.harness->bannerText().isEmpty());
        QCOMPARE(setup.store->snapshot().authors, QList<SubscribedAuthor>{kYuHua});
    }
};

QTEST_MAIN(TestManagementSheet)
#include "tst_managementsheet.moc"
