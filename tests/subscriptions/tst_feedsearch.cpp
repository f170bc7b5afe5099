// The question runs: what is due, three personal questions at a time, when a run
// stops, and that nothing lands once it was superseded.
#include "FakeHttpServer.h"
#include "FeedStoreFixtures.h"
#include "TestSupport.h"
#include "core/ReferenceDate.h"
#include "subscriptions/ExaError.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <ctime>

using namespace Qt::StringLiterals;
using namespace TestSupport;
using namespace FeedFixtures;

namespace {

// Five authors are more than the three personal questions that run at once, so two have to wait
// for a free place.
const QList<SubscribedAuthor> kFive{kYuHua, kLiu, kMoYan, {u"1004"_s, u"王安忆"_s}, {u"1005"_s, u"阿来"_s}};

// The co_return is never reached, but it makes the function a coroutine. The exception therefore
// surfaces when the task is awaited, as with a real asynchronous read, and not at the call.
QCoro::Task<std::optional<QString>> brokenKeychain()
{
    throw AppError(u"keychain locked"_s);
    co_return std::nullopt;
}

// A configured store with its authors already fetched. Questions go to `answers`, which holds them
// until the test answers or fails them by index among those pending.
struct Harness {
    QTemporaryDir dir;
    TestClock clock;
    std::shared_ptr<FakeRemote> remote = std::make_shared<FakeRemote>();
    FakeAnswers answers;
    QStringList errors;
    std::unique_ptr<SubscriptionFeedStore> store;

    // Without the search operation, questions take the way through the real Exa client. A
    // different key provider stands for a blank key or a keychain that cannot be read.
    explicit Harness(const QList<SubscribedAuthor> &subscribed = kFive, bool withOperation = true,
                     SubscriptionFeedStore::KeyProvider keys = keyOf(u"exa-key"_s))
    {
        SubscriptionFeedStore::Options options;
        // Short enough for the stall test to wait past it.
        options.exaTimeout = std::chrono::milliseconds(300);
        options.directory = dir.filePath(u"subscriptions"_s);
        options.now = clock.function();
        if (withOperation)
            options.searchOperation = answers.operation();
        options.keyProvider = std::move(keys);
        options.clientFactory = clientOf(remote);
        store = std::make_unique<SubscriptionFeedStore>(std::move(options));
        // The callback keeps a pointer to this harness and stores texts in the order they arrive,
        // so tests can compare the whole list.
        store->setOnError([this](const QString &text) { errors.append(text); });
        store->configure(kBase, kUser);
        remote->server = subscribed;
        // search skips authors who are not subscribed, so the list has to be in before a test can
        // ask anything.
        await(store->synchronizeSubscriptions(SubscriptionFeedStore::Refresh{}));
    }
    ~Harness()
    {
        // The store is destroyed while the folder, the clock and the fakes still exist. Questions
        // left pending are then drained.
        store.reset();
        drain(&answers, remote.get());
    }
    QString path() const { return feedPath(dir.filePath(u"subscriptions"_s)); }
};

QStringList askedNames(const FakeAnswers &answers)
{
    QStringList names;
    // The author of a question is optional; one without shows up as an empty name.
    for (const ExaSearchQuery &query : answers.asked)
        names.append(query.author ? query.author->name : QString());
    return names;
}

} // namespace

class TestFeedSearch : public QObject {
    Q_OBJECT

private slots:
    // An answer lasts 365 days, which is 31,536,000 seconds. The limit itself is already due, one
    // second less is not.
    void dueRule_data()
    {
        QTest::addColumn<qint64>("ageSeconds"); // of the stored answer; none below -10^9
        QTest::addColumn<bool>("force");
        QTest::addColumn<bool>("due");
        QTest::newRow("never answered") << qint64(-1'000'000'000'000) << false << true;
        QTest::newRow("exactly 31,536,000 s old") << qint64(31'536'000) << false << true;
        QTest::newRow("one second younger") << qint64(31'535'999) << false << false;
        QTest::newRow("answered just now") << qint64(0) << false << false;
        // A stamp later than the clock cannot be trusted as an age. Treating it as due keeps a
        // clock that was once ahead from blocking the question.
        QTest::newRow("a second in the future") << qint64(-1) << false << true;
        QTest::newRow("forced") << qint64(0) << true << true;
    }

    void dueRule()
    {
        QFETCH(qint64, ageSeconds);
        QFETCH(bool, force);
        QFETCH(bool, due);
        Harness h({kYuHua});
        const ExaSearchQuery query{kYuHua, 2025, SubscriptionContentKind::Activity};
        if (ageSeconds > -1'000'000'000) {
            // The account's file holds an answer of that age; reading it again takes it in.
            const QJsonObject times{{query.id(), referenceSeconds(midYear().addSecs(-ageSeconds))}};
            writeBytes(h.path(), compact(QJsonObject{{"items", QJsonArray()},
                                                     {"readIDs", QJsonArray()},
                                                     {"updatedAt", times}}));
            // Leaving the account and coming back makes the store read the file. The author list
            // is gone after that, hence the new synchronization.
            h.store->configure(kBase, QString());
            h.store->configure(kBase, kUser);
            await(h.store->synchronizeSubscriptions(SubscriptionFeedStore::Refresh{}));
            // Makes sure that the stamp was really read. Without it, the rows that expect a due
            // question would pass even if the file had been ignored.
            QCOMPARE(h.store->snapshot().updatedAt.size(), 1);
        }
        QCOMPARE(h.store->queriesToFetch({query}, force).size(), due ? 1 : 0);
        const auto before = h.answers.asked.size();
        h.store->search({kYuHua}, SubscriptionContentKind::Activity, force);
        // Loading is set before search returns, so no waiting is needed. For a row that is not
        // due, this also shows that no run began.
        QCOMPARE(h.store->isLoading(), due);
        QTRY_COMPARE(h.answers.asked.size(), before + (due ? 1 : 0));
    }

    // `force` overrides the age of an answer, not the subscription. With nothing left to ask,
    // loading must not even switch on and off.
    void nothingToAskChangesNothing()
    {
        Harness h({kYuHua});
        QSignalSpy loading(h.store.get(), &SubscriptionFeedStore::isLoadingChanged);
        h.store->search({kLiu}, SubscriptionContentKind::Activity, true); // not subscribed
        h.store->search({}, SubscriptionContentKind::Activity, true);
        QCOMPARE(loading.count(), 0);
        QVERIFY(h.answers.asked.empty());
    }

    void threePersonalQuestionsAtOnce()
    {
        Harness h;
        h.store->search(kFive, SubscriptionContentKind::Personal, false);
        // Three of the five are running and two wait.
        QTRY_COMPARE(h.answers.pendingCount(), 3);
        QCOMPARE(h.store->searchProgress(), u"正在查询个人动态 · 已完成 0/5"_s);
        // A search while one runs changes nothing.
        h.store->search(kFive, SubscriptionContentKind::Personal, true);
        // Gives a wrongly accepted second search time to ask something.
        QTest::qWait(20);
        QCOMPARE(h.answers.asked.size(), size_t(3));

        h.answers.answer(0, {post(kYuHua, 2025, u"p1"_s)});
        QTRY_COMPARE(h.store->searchProgress(), u"正在查询个人动态 · 已完成 1/5"_s);
        // The answered question frees a place and the fourth moves in, so three are pending again.
        QTRY_COMPARE(h.answers.asked.size(), size_t(4));
        QCOMPARE(h.answers.pendingCount(), 3);
        // An answer is stored as it lands, not at the end of the run.
        QCOMPARE(h.store->snapshot().items.size(), 1);

        // Later questions start only after earlier ones finish, so each poll answers whatever is
        // pending by then. The inner parentheses keep the comma from splitting the macro's
        // argument.
        QTRY_VERIFY((h.answers.answerAll(), !h.store->isLoading()));
        QCOMPARE(h.answers.asked.size(), size_t(5));
        QVERIFY(h.store->searchProgress().isEmpty());
        QCOMPARE(h.store->snapshot().updatedAt.size(), 5);
        QCOMPARE(h.answers.keys.front(), u"exa-key"_s);
    }

    // 429 and 402 mean too many requests and payment required, which would meet the next question
    // as well, so no new one starts. A 500 or a transport failure ends just its own question.
    void personalFailures_data()
    {
        QTest::addColumn<int>("status"); // 0: a transport failure
        QTest::addColumn<bool>("stops");
        QTest::newRow("429 stops") << 429 << true;
        QTest::newRow("402 stops") << 402 << true;
        QTest::newRow("500 goes on") << 500 << false;
        QTest::newRow("transport goes on") << 0 << false;
    }

    void personalFailures()
    {
        QFETCH(int, status);
        QFETCH(bool, stops);
        Harness h;
        h.store->search(kFive, SubscriptionContentKind::Personal, false);
        QTRY_COMPARE(h.answers.pendingCount(), 3);
        const ExaError error = status ? ExaError::http(status, u"原因"_s) : ExaError::transport(-1001, u"请求超时"_s);
        h.answers.fail(0, error);
        QTRY_COMPARE(h.errors.size(), 1);
        // The first pending question is that of the first author, and an error line is built as
        // name, kind and message.
        QCOMPARE(h.errors.first(), u"余华 · 个人动态："_s + error.message());
        QTest::qWait(20);
        // After a stop the freed place stays empty, so three were asked; otherwise the fourth has
        // started.
        QCOMPARE(h.answers.asked.size(), size_t(stops ? 3 : 4));

        // The questions already running still land.
        h.answers.answer(0, {post(kLiu, 2025, u"p2"_s)});
        h.answers.answer(0, {post(kMoYan, 2025, u"p3"_s)});
        QTRY_VERIFY((h.answers.answerAll(), !h.store->isLoading()));
        QCOMPARE(h.store->snapshot().items.size(), 2);
        // The questions answered by answerAll bring no entries but still get a stamp: an empty
        // answer is an answer. Going on gives five less the failed one, 4; stopping leaves the 2
        // that were running.
        QCOMPARE(h.store->snapshot().updatedAt.size(), stops ? 2 : 4);
        // What was not asked stays due.
        QCOMPARE(h.store->queriesToFetch(h.store->queriesForSubscriptions(kFive, SubscriptionContentKind::Personal),
                                         false)
                     .size(),
                 stops ? 3 : 1);
    }

    // Event questions run one after another, and even a transport failure ends the run, which it
    // does not do for personal ones.
    void sequentialRunStopsAtTheFirstFailure()
    {
        Harness h({kYuHua, kLiu, kMoYan});
        h.store->search({kYuHua, kLiu, kMoYan}, SubscriptionContentKind::Activity, false);
        QTRY_COMPARE(h.answers.pendingCount(), 1);
        // The progress names the question being asked and its position, while the personal text
        // counts finished ones.
        QCOMPARE(h.store->searchProgress(), u"正在查询余华的活动 · 1/3"_s);
        h.answers.answer(0, {activity(kYuHua, 2025, u"e1"_s)});
        QTRY_COMPARE(h.answers.pendingCount(), 1);
        QCOMPARE(h.store->searchProgress(), u"正在查询刘慈欣的活动 · 2/3"_s);
        h.answers.fail(0, ExaError::transport(-1001, u"请求超时"_s));
        QTRY_VERIFY(!h.store->isLoading());

        QCOMPARE(h.errors, QStringList{u"刘慈欣 · 活动：Exa 网络请求失败（-1001）：请求超时"_s});
        // The third author was never asked.
        QCOMPARE(askedNames(h.answers), (QStringList{kYuHua.name, kLiu.name}));
        QVERIFY(h.store->searchProgress().isEmpty());
        // The first answer was saved before the second question failed, and the failure takes
        // nothing back. The file has one stamp, so the failed question stays due.
        const QJsonObject saved = readObject(h.path());
        QCOMPARE(saved.value("items").toArray().size(), 1);
        QCOMPARE(saved.value("updatedAt").toObject().keys(),
                 QStringList{ExaSearchQuery({kYuHua, 2025, SubscriptionContentKind::Activity}).id()});
    }

    // A personal answer that cannot be saved is not kept: the running questions are
    // cancelled, no further one starts, and the run ends with the store's own text.
    void aPersonalAnswerThatCannotBeSavedEndsTheRun()
    {
        Harness h;
        h.store->search(kFive, SubscriptionContentKind::Personal, false);
        QTRY_COMPARE(h.answers.pendingCount(), 3);
        // The feed folder's place is taken by a file: no save can succeed.
        writeBytes(h.dir.filePath(u"subscriptions"_s), "in the way");
        h.answers.answer(0, {post(kYuHua, 2025, u"p1"_s)});
        // The text names no author: it is the save that failed, not the question.
        QTRY_COMPARE(h.errors, QStringList{SubscriptionFeedStore::saveFailedText()});
        QCOMPARE(h.store->storageError(), SubscriptionFeedStore::saveFailedText());
        // The two still running wind down as cancelled; what they bring is dropped.
        h.answers.answerAll({post(kLiu, 2025, u"p2"_s)});
        QTRY_VERIFY(!h.store->isLoading());
        // The places that came free were not filled again.
        QCOMPARE(h.answers.asked.size(), size_t(3));
        // Entry and stamp are both left out, so memory does not claim more than the disk holds and
        // the question stays due.
        QVERIFY(h.store->snapshot().items.isEmpty());
        QVERIFY(h.store->snapshot().updatedAt.isEmpty());
        QCOMPARE(h.errors.size(), 1);
        QVERIFY(h.store->searchProgress().isEmpty());
    }

    void lateAnswersChangeNothing_data()
    {
        QTest::addColumn<bool>("bySwitchingAccount");
        QTest::addColumn<int>("kind");
        QTest::newRow("cancelSearch, personal") << false << int(SubscriptionContentKind::Personal);
        QTest::newRow("cancelSearch, events") << false << int(SubscriptionContentKind::Activity);
        QTest::newRow("another account, personal") << true << int(SubscriptionContentKind::Personal);
    }

    void lateAnswersChangeNothing()
    {
        QFETCH(bool, bySwitchingAccount);
        QFETCH(int, kind);
        Harness h;
        h.store->search(kFive, SubscriptionContentKind(kind), false);
        // Personal questions have three pending here and events one, so the check is just for
        // some.
        QTRY_VERIFY(h.answers.pendingCount() > 0);
        if (bySwitchingAccount)
            h.store->configure(kBase, u"reader-2"_s);
        else
            h.store->cancelSearch();
        // The run ends for the reader at once, although the fake still holds its questions.
        QVERIFY(!h.store->isLoading());
        QVERIFY(h.store->searchProgress().isEmpty());

        h.answers.answer(0, {post(kYuHua, 2025, u"late"_s)});
        // One question came back late with an answer; the others, if there are any, fail late.
        // Both ways must leave no trace.
        while (h.answers.pendingCount() > 0)
            h.answers.fail(0, ExaError::http(500, u"原因"_s));
        QTest::qWait(50);
        QVERIFY(h.store->snapshot().items.isEmpty());
        QVERIFY(h.store->snapshot().updatedAt.isEmpty());
        QVERIFY(h.errors.isEmpty());
        QVERIFY(!h.store->isLoading());
        QVERIFY(h.store->searchProgress().isEmpty());
        // Nothing was saved before the cancel, so a file here could come only from a late answer.
        QVERIFY(!QFileInfo::exists(h.path()));
    }

    void anEmptyAnswerReplacesTheQuestionsEntries()
    {
        Harness h({kYuHua, kLiu});
        h.store->search({kYuHua, kLiu}, SubscriptionContentKind::Activity, false);
        QTRY_COMPARE(h.answers.pendingCount(), 1);
        h.answers.answer(0, {activity(kYuHua, 2025, u"a"_s), activity(kYuHua, 2025, u"b"_s),
                             activity(kYuHua, 2025, u"c"_s)});
        QTRY_COMPARE(h.answers.pendingCount(), 1);
        h.answers.answer(0, {activity(kLiu, 2025, u"d"_s)});
        QTRY_VERIFY(!h.store->isLoading());
        QCOMPARE(h.store->snapshot().items.size(), 4);

        // Moving the clock by a minute makes the new stamp differ from the old one. An answer of
        // that age is not due, so the search below is forced.
        h.clock.set(midYear().addSecs(60));
        h.store->search({kYuHua}, SubscriptionContentKind::Activity, true);
        QTRY_COMPARE(h.answers.pendingCount(), 1);
        h.answers.answer(0, {});
        QTRY_VERIFY(!h.store->isLoading());
        // The three entries of the first author's question go, 4 - 3 = 1, and the entry from the
        // other question stays.
        QCOMPARE(h.store->snapshot().items.size(), 1);
        QCOMPARE(h.store->snapshot().items.first().url.toString(), u"https://events.example.com/d"_s);
        const QString id = ExaSearchQuery({kYuHua, 2025, SubscriptionContentKind::Activity}).id();
        // An empty answer renews the stamp, so the question is not asked again at once.
        QCOMPARE(h.store->snapshot().updatedAt.value(id), midYear().addSecs(60));
    }

    void theCountFollowsEachAnswer()
    {
        // One event found by both authors' questions counts once, and stays while
        // either question still holds it.
        Harness h({kYuHua, kLiu});
        const auto a = activity(kYuHua, 2025, u"a"_s);
        const auto b = activity(kYuHua, 2025, u"b"_s);
        const auto c = activity(kYuHua, 2025, u"c"_s);
        const auto d = activity(kLiu, 2025, u"d"_s);
        const auto shared = activity(kYuHua, 2025, u"shared"_s);
        SubscriptionFeedItem sharedViaLiu = shared;
        // The id is made of address, title and date, so both copies share it. The differing
        // sourceID ties this one to the other question.
        sharedViaLiu.sourceID = ExaSearchQuery{kLiu, 2025, SubscriptionContentKind::Activity}.id();
        struct Step {
            SubscribedAuthor author;
            QList<SubscriptionFeedItem> answer;
            int listed;
            int unread;
        };
        // Each answer replaces what its own question held. After step two the list is a, shared,
        // b, shared, d: 5 listed, 4 distinct. Step three reduces the first question to a, leaving
        // a, shared, d: 3 and 3.
        const QList<Step> steps{
            {kYuHua, {a, shared, b}, 3, 3},
            {kLiu, {sharedViaLiu, d}, 5, 4},
            {kYuHua, {a}, 3, 3},   // the event stays, through the other question
            {kLiu, {}, 1, 1},      // and leaves with it
            {kYuHua, {shared, c}, 2, 2},
            {kLiu, {sharedViaLiu}, 3, 2},
        };
        for (const Step &step : steps) {
            h.store->search({step.author}, SubscriptionContentKind::Activity, true);
            QTRY_COMPARE(h.answers.pendingCount(), 1);
            h.answers.answer(0, step.answer);
            QTRY_VERIFY(!h.store->isLoading());
            QCOMPARE(h.store->subscribedItems().size(), step.listed);
            // The ids are listed per entry, repeats included; unreadCount is what removes the
            // duplicates.
            QCOMPARE(h.store->subscribedItemIDs().size(), step.listed);
            QCOMPARE(h.store->unreadCount(), step.unread);
        }
        // One mark covers both copies, since they share the id. Of shared and c only c is left
        // unread.
        h.store->markRead({shared});
        h.store->flushSaves();
        QCOMPARE(h.store->unreadCount(), 1);
    }

    // The counterpart to an empty answer: an invalid response says nothing about the entries, so
    // the old ones and their stamp stay.
    void aRefusedAnswerKeepsTheQuestionsEntries()
    {
        Harness h({kYuHua});
        h.store->search({kYuHua}, SubscriptionContentKind::Activity, false);
        QTRY_COMPARE(h.answers.pendingCount(), 1);
        h.answers.answer(0, {activity(kYuHua, 2025, u"a"_s), activity(kYuHua, 2025, u"b"_s)});
        QTRY_VERIFY(!h.store->isLoading());
        const QByteArray saved = readBytes(h.path());

        h.clock.set(midYear().addSecs(60));
        h.store->search({kYuHua}, SubscriptionContentKind::Activity, true);
        QTRY_COMPARE(h.answers.pendingCount(), 1);
        h.answers.fail(0, ExaError::invalidResponse());
        QTRY_VERIFY(!h.store->isLoading());
        QCOMPARE(h.errors, QStringList{u"余华 · 活动："_s + ExaError::invalidResponse().message()});
        QCOMPARE(h.store->snapshot().items.size(), 2);
        // The clock has moved on, so a renewed stamp would change the bytes.
        QCOMPARE(readBytes(h.path()), saved);
    }

    // Personal questions drop a repeated author, event questions do not: one question first, then
    // two more, 3 in all.
    void theSameAuthorTwice()
    {
        Harness h({kYuHua});
        h.store->search({kYuHua, kYuHua}, SubscriptionContentKind::Personal, false);
        QTRY_VERIFY((h.answers.answerAll(), !h.store->isLoading()));
        QCOMPARE(h.answers.asked.size(), size_t(1));

        h.store->search({kYuHua, kYuHua}, SubscriptionContentKind::Activity, false);
        QTRY_VERIFY((h.answers.answerAll(), !h.store->isLoading()));
        QCOMPARE(h.answers.asked.size(), size_t(3));
    }

    // The key is checked for each question, in the client. Events end at the first failure; the
    // three personal questions already started report one line each, and the two waiting are not
    // begun.
    void aBlankKeyFailsEveryQuestionAtTheClient_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("lines");
        QTest::newRow("events: one line, the run ends") << int(SubscriptionContentKind::Activity) << 1;
        QTest::newRow("personal: the three started") << int(SubscriptionContentKind::Personal) << 3;
    }

    void aBlankKeyFailsEveryQuestionAtTheClient()
    {
        QFETCH(int, kind);
        QFETCH(int, lines);
        // No search operation: the questions go to the Exa client, which sends nothing.
        Harness h(kFive, false, keyOf(u"   "_s));
        h.store->search(kFive, SubscriptionContentKind(kind), false);
        QTRY_VERIFY(!h.store->isLoading());
        QCOMPARE(h.errors.size(), lines);
        QVERIFY(h.errors.first().endsWith(u"：Exa API Key 未配置。"_s));
        QVERIFY(h.store->snapshot().updatedAt.isEmpty());
    }

    // A stalled server is a failure the reader sees; only a cancel is silent.
    void aStallIsReportedACancelIsNot_data()
    {
        QTest::addColumn<bool>("cancelled");
        QTest::newRow("the server stalls") << false;
        QTest::newRow("the reader cancels") << true;
    }

    void aStallIsReportedACancelIsNot()
    {
        QFETCH(bool, cancelled);
        FakeHttpServer server;
        QVERIFY(server.listen());
        server.route("POST", u"/answer"_s, FakeResponse::neverAnswer());
        // The endpoint is shared by the whole process, not held by one store, so it must be set
        // before the question and put back afterwards.
        QVERIFY(SubscriptionFeedClient::setEndpointForTesting(server.url(u"/answer"_s)));
        Harness h({kYuHua}, false);
        h.store->search({kYuHua}, SubscriptionContentKind::Activity, false);
        // Waits until the request has reached the server, so the cancel hits one that is under
        // way.
        QTRY_COMPARE(server.requestCount(), 1);
        if (cancelled)
            h.store->cancelSearch();
        // Twice the harness's time-out of 300 ms. In the cancelled row it also shows that the
        // time-out does not report anything afterwards.
        QTest::qWait(600); // past the time-out
        // Comes before the checks, because a failed check returns at once and would leave the next
        // test with this server's address.
        SubscriptionFeedClient::setEndpointForTesting({});

        QVERIFY(!h.store->isLoading());
        if (cancelled) {
            QVERIFY(h.errors.isEmpty());
        } else {
            QCOMPARE(h.errors.size(), 1);
            QVERIFY2(h.errors.first().startsWith(u"余华 · 活动：Exa 网络请求失败（-1001）："_s),
                     qPrintable(h.errors.first()));
        }
        // Neither a stall nor a cancel counts as an answer, so the question stays due.
        QVERIFY(h.store->snapshot().updatedAt.isEmpty());
    }

    void anUnreadableKeychainAsksNothing()
    {
        Harness h(kFive, true, [] { return brokenKeychain(); });
        h.store->search(kFive, SubscriptionContentKind::Personal, false);
        QTRY_VERIFY(!h.store->isLoading());
        // One line for the whole run, without an author's name: the key could not be read, so no
        // question was sent.
        QCOMPARE(h.errors, QStringList{u"无法读取 Exa API Key，请检查系统钥匙串。"_s});
        QVERIFY(h.answers.asked.empty());
    }

    void theYearIsShanghais()
    {
        // The machine's zone is UTC, where it is still 2025.
        qputenv("TZ", "UTC");
        // The C library picks up the changed variable through this call. The setting holds for the
        // rest of the process.
        tzset();
        Harness h({kYuHua});
        // 16:30 UTC is 00:30 on 1 January 2026 in Shanghai.
        const QDateTime instant = QDateTime::fromString(u"2025-12-31T16:30:00Z"_s, Qt::ISODate);
        // Confirms the setup: a year taken from local time would be 2025, so the two readings
        // really differ.
        QCOMPARE(instant.toLocalTime().date().year(), 2025);
        h.clock.set(instant);
        h.store->search({kYuHua}, SubscriptionContentKind::Activity, false);
        QTRY_COMPARE(h.answers.pendingCount(), 1);
        QCOMPARE(h.answers.asked.front().year, 2026);
        // The year is part of the question's id, so an answer from 2025 does not count for 2026
        // and the question is due again after the turn of the year.
        QCOMPARE(h.answers.asked.front().id(), u"exa:answer:2026:1001:all"_s);
        h.answers.answerAll();
        QTRY_VERIFY(!h.store->isLoading());
    }
};

// Runs with a core application and no window system; its event loop is what lets the waiting
// checks make progress.
QTEST_GUILESS_MAIN(TestFeedSearch)
#include "tst_feedsearch.moc"
