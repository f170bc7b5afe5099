// One author's works as the works page holds them: paging by the records Douban
// returned, one sign-in and one more read, the connection watcher, results after the
// page left, the ownership test, adding a work with its toasts, the introduction and
// the home-page link.
#include "../state/DoubanSignInFixture.h"
#include "authors/AuthorText.h"
#include "authors/AuthorWorksView.h"
#include "douban/DoubanSessionError.h"

#include <QSignalSpy>

using namespace AppFixture;
using namespace Qt::StringLiterals;
using Kind = DoubanSessionError::Kind;

// Tells Qt's meta-type system about the optional string used as a test data column, so a row can
// tell three inputs apart: no value, an empty string, and text.
Q_DECLARE_METATYPE(std::optional<QString>)
using Records = QList<std::optional<AuthorWork>>;
// A null entry stands for a record that Douban returned but that makes no work. The list's length
// therefore counts records, which is what paging goes by, and not works.
Q_DECLARE_METATYPE(Records)

namespace {

const QString kUser = u"reader-1"_s;
const QString kPersonage = u"27000001"_s;

// Without a title the work is called after its id, so work(3) is 书3 and two ids never share a
// default title. Calling it twice with one id gives equal works, which the rows about repeated
// works rely on.
AuthorWork work(int id, const QString &title = {})
{
    AuthorWork w;
    w.subjectId = QString::number(id);
    w.title = title.isEmpty() ? u"书%1"_s.arg(id) : title;
    return w;
}

// `count` records, subject ids 1..count.
QList<std::optional<AuthorWork>> records(int count)
{
    QList<std::optional<AuthorWork>> list;
    // Ids start at 1 while list positions start at 0, so position 20 holds id 21. The data rows
    // below that overwrite single positions depend on this shift by one.
    for (int i = 1; i <= count; ++i)
        list.append(work(i));
    return list;
}

// The default argument gives an author who can be looked up on Douban. Passing no id, or an empty
// one, gives the group that missingPersonageID() needs. The name, picture and introduction are the
// group's own, so a test can tell them from what the Douban profile supplies.
CategoryGroup group(const std::optional<QString> &personageID = kPersonage)
{
    CategoryGroup g;
    g.id = u"g1"_s;
    g.name = u"刘慈欣"_s;
    g.authorId = personageID;
    g.authorAvatarURL = u"http://127.0.0.1:9/own.jpg"_s;
    g.authorIntro = u"作家。"_s;
    return g;
}

// Returns an exception_ptr because the fake Douban client queues its failures in that form. Kinds
// without a case of their own leave the switch and become an invalid response.
std::exception_ptr sessionError(Kind kind)
{
    switch (kind) {
    case Kind::NotConnected: return std::make_exception_ptr(DoubanSessionError::notConnected());
    case Kind::Expired: return std::make_exception_ptr(DoubanSessionError::expired());
    default: break;
    }
    return std::make_exception_ptr(DoubanSessionError::invalidResponse());
}

QStringList subjectIDs(const QList<AuthorWork> &works)
{
    QStringList ids;
    for (const AuthorWork &w : works)
        ids.append(w.subjectId);
    return ids;
}

// The starts of the works reads in the call log, in order.
QList<qint64> readStarts(const QStringList &log)
{
    // The method name is the first capture, so the start is the second: a line
    // "douban.fetchWorksPage(x,40,20)" yields 40. The page size 20 is part of the pattern, so a
    // read with another size would not match and would be absent from the starts that the tests
    // compare.
    static const QRegularExpression call(u"^douban\\.fetch(AuthorWorks|WorksPage)\\([^,]*,(\\d+),20\\)$"_s);
    QList<qint64> starts;
    for (const QString &line : log) {
        const QRegularExpressionMatch m = call.match(line);
        if (m.hasMatch())
            starts.append(m.captured(2).toLongLong());
    }
    return starts;
}

// A scheduler whose delays the test fires by hand.
struct ManualScheduler {
    struct Entry {
        std::chrono::milliseconds delay;
        std::function<void()> fire;
        bool cancelled = false;
    };
    // The list is shared because the function made by scheduler() keeps its own reference to it
    // and the view holds that function. The entries are shared as well, since a cancel function
    // must still reach its entry after fireAll() has emptied the list.
    std::shared_ptr<QList<std::shared_ptr<Entry>>> entries = std::make_shared<QList<std::shared_ptr<Entry>>>();

    AppNotificationCenter::Scheduler scheduler() const
    {
        return [entries = entries](std::chrono::milliseconds delay, std::function<void()> fire) {
            auto entry = std::make_shared<Entry>(Entry{delay, std::move(fire)});
            entries->append(entry);
            // Cancelling only marks the entry and leaves it in the list, so both fireAll() and
            // pendingDelays() have to skip marked entries.
            return std::function<void()>([entry] { entry->cancelled = true; });
        };
    }
    // Fires every pending delay.
    void fireAll() const
    {
        // Works on a copy and empties the list first, so a callback may schedule a new delay
        // without disturbing the loop; the new one waits for the next fireAll(). The cancelled
        // mark is read just before each call, so an earlier callback can still stop a later one.
        const auto pending = *entries;
        entries->clear();
        for (const auto &entry : pending) {
            if (!entry->cancelled)
                entry->fire();
        }
    }
    QList<qint64> pendingDelays() const
    {
        QList<qint64> delays;
        for (const auto &entry : *entries) {
            if (!entry->cancelled)
                delays.append(entry->delay.count());
        }
        return delays;
    }
};

// The order of the members matters: the view is declared after the harness and so is destroyed
// before it, while the state it was given a pointer to still exists.
struct Page {
    Harness h;
    std::unique_ptr<AuthorWorksView> view;

    explicit Page(Harness::Options options = withSession())
        : h(std::move(options))
    {
        h.build();
        h.signIn(kUser);
        h.douban->worksAuthor.id = kPersonage;
        // Differs from the group's own name, so displayedName() reveals its source: 刘慈欣 before the
        // first answer, 刘慈欣（豆瓣） once the profile has arrived.
        h.douban->worksAuthor.name = u"刘慈欣（豆瓣）"_s;
        h.douban->worksAuthor.url = u"https://www.douban.com/personage/27000001/"_s;
    }
    static Harness::Options withSession()
    {
        Harness::Options options;
        // Paging tests need a connected account, because the view offers no further page while the
        // session is expired or connecting, as connectionWatcher() shows.
        options.doubanState = DoubanSessionState::connected();
        return options;
    }
    AuthorWorksView &open(const CategoryGroup &g = group())
    {
        // A second call replaces the earlier view, and the returned reference lasts only until
        // then or until view.reset(). Activating the view starts the first read. The view reports
        // loading from its construction, so callers can wait for isLoading() to turn false without
        // the wait passing before the read has begun.
        view = std::make_unique<AuthorWorksView>(h.state.get(), g);
        view->setViewActive(true);
        return *view;
    }
    // Loads further pages while the view offers them (at most `limit`).
    void loadAll(int limit = 10)
    {
        // The limit turns a view that offers more pages without end into a failed check on
        // hasMore() instead of a test that hangs. Each load is awaited before hasMore() is asked
        // again, so no load is refused for overlapping another.
        for (int i = 0; i < limit && view->hasMore(); ++i)
            TestSupport::await(view->load(false));
    }
};

} // namespace

// Slots that need application state build their own harness as a local variable, so no shelf, log
// or queued failure passes from one test to the next. A slot ending in _data fills the rows for
// the slot with the same name.
class TestAuthorWorksView : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before every test function and every data row, so an address set in the
    // surrounding environment cannot reach the code under test.
    void init() { qunsetenv("CORVANTA_API_BASE_URL"); }

    void startsLoadingWithNothing()
    {
        Page p;
        AuthorWorksView view(p.h.state.get(), group());
        // The view was not activated here, yet it already counts as loading. That keeps the empty
        // state from showing before the first read, and the waits in the other tests build on it.
        QVERIFY(view.isLoading());
        QVERIFY(view.works().isEmpty());
        QVERIFY(!view.addAuthor()); // a collected author: no add button
        QCOMPARE(view.displayedName(), u"刘慈欣"_s);
        QCOMPARE(view.pictureSource(), u"http://127.0.0.1:9/own.jpg"_s);
    }

    void total45LoadsAt0_20_40()
    {
        Page p;
        // With 45 records the three reads return 20, 20 and 5, and the next start moves from 0 to
        // 20, 40 and 45. At 45 it meets the total, so hasMore() turns false.
        p.h.douban->setWorks(records(45));
        AuthorWorksView &view = p.open();
        QTRY_VERIFY(!view.isLoading());
        QCOMPARE(view.works().size(), 20);
        QCOMPARE(view.total(), 45);
        QVERIFY(view.hasMore());
        QCOMPARE(view.displayedName(), u"刘慈欣（豆瓣）"_s);

        TestSupport::await(view.load(false));
        QCOMPARE(view.works().size(), 40);
        QVERIFY(view.hasMore());
        TestSupport::await(view.load(false));
        QCOMPARE(view.works().size(), 45);
        QVERIFY(!view.hasMore());
        TestSupport::await(view.load(false)); // nothing more offered: no read
        QCOMPARE(readStarts(*p.h.log), (QList<qint64>{0, 20, 40}));
        // Only one of the three reads goes through fetchAuthorWorks; the further pages use
        // fetchWorksPage. readStarts() accepts both names, so this line is what tells them apart.
        QCOMPARE(p.h.log->filter(u"fetchAuthorWorks"_s).size(), 1);
    }

    void firstPageHoldingEverything()
    {
        Page p;
        // The boundary case: a full page of 20 is not in itself a sign of more, because the next
        // start of 20 already equals the total.
        p.h.douban->setWorks(records(20));
        AuthorWorksView &view = p.open();
        QTRY_VERIFY(!view.isLoading());
        QCOMPARE(view.works().size(), 20);
        QVERIFY(!view.hasMore());
    }

    void pagesOfDroppedRecordsOrDuplicates_data()
    {
        QTest::addColumn<Records>("douban");
        QTest::addColumn<QList<qint64>>("starts");
        QTest::addColumn<int>("shown");

        // Positions 2 and 19 leave 18 works on the first page, yet the second read must start at
        // 20. Counting works instead of records would start it at 18. Of 45 records three are
        // dropped, so 42 works are shown.
        QList<std::optional<AuthorWork>> dropped = records(45);
        dropped[2].reset();  // on the first page
        dropped[19].reset(); // its last record
        dropped[30].reset();
        QTest::newRow("records that make no work") << dropped << QList<qint64>{0, 20, 40} << 42;

        // Ids 21 and 42 are overwritten by ids 3 and 25, which were already shown when they come
        // up again. That leaves 45 − 2 = 43 works, while the starts stay the same because a
        // repeated record still counts as read.
        QList<std::optional<AuthorWork>> repeated = records(45);
        repeated[20] = work(3);  // the second page repeats a shown work
        repeated[41] = work(25); // the third page one of the second
        QTest::newRow("works repeated on later pages") << repeated << QList<qint64>{0, 20, 40} << 43;

        QList<std::optional<AuthorWork>> wholePage = records(45);
        // Positions 20 to 39 get ids 1 to 20, the whole first page again. The second read adds no
        // work, but paging has to go on to the last five records, giving 20 + 5 = 25.
        for (int i = 20; i < 40; ++i)
            wholePage[i] = work(i - 19);
        QTest::newRow("a page of shown works only") << wholePage << QList<qint64>{0, 20, 40} << 25;

        QList<std::optional<AuthorWork>> emptyMiddle = records(45);
        // Here the second page yields no works at all. If an empty result were taken for the end,
        // the five works behind it would stay hidden.
        for (int i = 20; i < 40; ++i)
            emptyMiddle[i].reset();
        QTest::newRow("a page of dropped records only") << emptyMiddle << QList<qint64>{0, 20, 40} << 25;
    }

    void pagesOfDroppedRecordsOrDuplicates()
    {
        QFETCH(Records, douban);
        QFETCH(QList<qint64>, starts);
        QFETCH(int, shown);
        Page p;
        p.h.douban->setWorks(douban);
        AuthorWorksView &view = p.open();
        QTRY_VERIFY(!view.isLoading());
        // After the first page 45 records need only two more loads, far below the limit of 10, so
        // hasMore() turning false below is the view's own doing and not the loop's.
        p.loadAll();

        QVERIFY(!view.hasMore()); // it ends
        QCOMPARE(readStarts(*p.h.log), starts);
        const QStringList ids = subjectIDs(view.works());
        QCOMPARE(ids.size(), shown);
        QCOMPARE(QSet<QString>(ids.begin(), ids.end()).size(), ids.size()); // nothing twice
        QStringList expected; // every work Douban listed, first appearance, in order
        for (const auto &record : douban) {
            if (record && !expected.contains(record->subjectId))
                expected.append(record->subjectId);
        }
        QCOMPARE(ids, expected);
    }

    void aLaterPageWithALowerTotalKeepsTheHigher()
    {
        Page p;
        p.h.douban->setWorks(records(45));
        AuthorWorksView &view = p.open();
        QTRY_VERIFY(!view.isLoading());
        // The second page now claims 30 in all, although the first said 45. Taking the lower
        // figure would end paging at start 40 and lose the last five works.
        p.h.douban->worksTotal = 30;
        TestSupport::await(view.load(false));
        QCOMPARE(view.total(), 45);
    }

    void firstPageWithoutWorksButATotal()
    {
        Page p;
        // Builds 20 null entries, and the five real works follow at positions 20 to 24. The first
        // page is thus empty while the total is 25, and that is neither an error nor a reason to
        // hide the total.
        QList<std::optional<AuthorWork>> none(20);
        none.append(records(5));
        p.h.douban->setWorks(none);
        AuthorWorksView &view = p.open();
        QTRY_VERIFY(!view.isLoading());
        QVERIFY(view.works().isEmpty()); // the empty state, though more exist
        QCOMPARE(view.total(), 25);
        QVERIFY(!view.errorMessage());
    }

    void missingPersonageID_data()
    {
        QTest::addColumn<std::optional<QString>>("personageID");
        QTest::newRow("absent") << std::optional<QString>();
        // An empty id has to be treated like an absent one; both end in the same message without a
        // request.
        QTest::newRow("empty") << std::optional<QString>(u""_s);
    }

    void missingPersonageID()
    {
        QFETCH(std::optional<QString>, personageID);
        Page p;
        AuthorWorksView &view = p.open(group(personageID));
        QTRY_VERIFY(!view.isLoading());
        QCOMPARE(view.errorMessage(), AuthorWorksView::kMissingPersonageText);
        TestSupport::await(view.load(true)); // the reload button: the same again
        QCOMPARE(view.errorMessage(), AuthorWorksView::kMissingPersonageText);
        // Neither the opening nor the reload logged a works read, so the message comes without
        // asking Douban.
        QCOMPARE(readStarts(*p.h.log), QList<qint64>{});
    }

    void signsInOnceAndReadsAgain_data()
    {
        // Each queued failure is used up by one read, and "reads" counts failed attempts too. For
        // "expired twice" the first read fails, the sign-in succeeds and the second read fails, so
        // two reads end in an error. Closing the sign-in leaves one read and shows no error.
        QTest::addColumn<QList<int>>("failures");
        QTest::addColumn<bool>("closeSignIn");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("reads");
        QTest::newRow("expired, then read") << QList<int>{int(Kind::Expired)} << false << QString() << 2;
        QTest::newRow("not connected, then read") << QList<int>{int(Kind::NotConnected)} << false << QString() << 2;
        QTest::newRow("expired twice") << QList<int>{int(Kind::Expired), int(Kind::Expired)} << false
                                       << u"登录已过期，请重新登录"_s << 2;
        QTest::newRow("sign-in closed") << QList<int>{int(Kind::Expired)} << true << QString() << 1;
    }

    void signsInOnceAndReadsAgain()
    {
        QFETCH(QList<int>, failures);
        QFETCH(bool, closeSignIn);
        QFETCH(QString, error);
        QFETCH(int, reads);
        SignInHarness s;
        s->build();
        s->signIn(kUser);
        s->douban->setWorks(records(30));
        for (int kind : failures)
            s->douban->worksFailures.append(sessionError(Kind(kind)));
        AuthorWorksView view(s->state.get(), group());
        view.setViewActive(true);
        // The sign-in opens only once the first read has failed, so the test waits for its model
        // before it cancels or submits a password.
        QTRY_VERIFY(s.model()); // the shared sign-in opened
        if (closeSignIn)
            s.model()->cancel();
        else
            s.submitPassword();
        QTRY_VERIFY(!view.isLoading());

        QCOMPARE(readStarts(*s->log).size(), reads);
        QCOMPARE(s->log->count(u"douban.beginLogin"_s), 1); // never a second sign-in
        QCOMPARE(view.errorMessage().value_or(QString()), error);
        QCOMPARE(s->bannerText(), error);
        // Twenty works, the first page of 30, appear only when the second read succeeded. The
        // error text alone cannot decide this, since it is also empty when the sign-in was closed.
        QCOMPARE(view.works().size(), error.isEmpty() && !closeSignIn ? 20 : 0);
    }

    void furtherPageFailureKeepsTheWorks()
    {
        Page p;
        p.h.douban->setWorks(records(45));
        AuthorWorksView &view = p.open();
        QTRY_VERIFY(!view.isLoading());
        const QString diagnostic = u"请求被拒绝\n状态 418\n地址 https://m.douban.com/x"_s;
        // The text has several lines and must reach both the page and the banner unchanged. Just
        // one failure is queued, so the same read succeeds when it is tried again.
        p.h.douban->worksFailures.append(std::make_exception_ptr(AppError(diagnostic)));
        TestSupport::await(view.load(false));
        QCOMPARE(view.errorMessage(), diagnostic);
        QCOMPARE(p.h.bannerText(), diagnostic);
        QCOMPARE(view.works().size(), 20);
        QVERIFY(view.hasMore());
        // A failed read returned no records, so the start stays at 20 and the retry asks for the
        // same page. The log therefore holds 20 twice.
        QCOMPARE(view.nextStart(), 20);
        TestSupport::await(view.load(false)); // appearing again loads the same start
        QCOMPARE(readStarts(*p.h.log), (QList<qint64>{0, 20, 20}));
        QCOMPARE(view.works().size(), 40);
        QVERIFY(!view.errorMessage());
    }

    void loadsDuringALoadAreRefused()
    {
        Page p;
        p.h.douban->setWorks(records(45));
        AuthorWorksView &view = p.open();
        QTRY_VERIFY(!view.isLoading());
        p.h.douban->worksGate.emplace();
        // The coroutine runs at once up to the closed gate, which is why isLoadingMore() is
        // already true on the next line. The task is kept so that it can be awaited after the gate
        // has opened.
        QCoro::Task<> more = view.load(false);
        QVERIFY(view.isLoadingMore());
        // Both calls must return while the gate is still closed. Were either one to start a read,
        // its await would block here, because the gate is opened only afterwards.
        TestSupport::await(view.load(false));
        TestSupport::await(view.load(true)); // a first page too, while a further one loads
        p.h.douban->worksGate->open();
        TestSupport::await(std::move(more));
        QCOMPARE(readStarts(*p.h.log), (QList<qint64>{0, 20}));
        QCOMPARE(view.works().size(), 40);
    }

    void connectionWatcher()
    {
        Page p;
        p.h.douban->setWorks(records(45));
        AuthorWorksView &view = p.open();
        QTRY_VERIFY(!view.isLoading());
        QVERIFY(view.hasMore());

        // With 25 records still unread, only the session decides here: expired or connecting
        // withdraws the offer, and connected brings it back without a new read.
        p.h.douban->change({DoubanSessionState::Kind::Expired, std::nullopt});
        QVERIFY(!view.hasMore());
        p.h.douban->change({DoubanSessionState::Kind::Connecting, std::nullopt});
        QVERIFY(!view.hasMore());
        p.h.douban->change(DoubanSessionState::connected());
        QVERIFY(view.hasMore());

        p.loadAll();
        QCOMPARE(view.works().size(), 45);
        // The default state followed by connected repeats the reconnect after everything was read.
        // hasMore() must then follow the next start, 45 of 45, and not the connection alone.
        p.h.douban->change({});
        p.h.douban->change(DoubanSessionState::connected());
        QVERIFY(!view.hasMore()); // all shown: connecting offers nothing more
    }

    void connectionWatcherFollowsTheRecordsReturned()
    {
        Page p;
        // Of 25 records only 20 make works. A watcher that compared works shown with the total
        // would see 20 of 25 and offer more after each reconnect; the next start of 25 shows that
        // nothing is left.
        QList<std::optional<AuthorWork>> douban = records(25);
        for (int i = 20; i < 25; ++i)
            douban[i].reset(); // the last records make no work
        p.h.douban->setWorks(douban);
        AuthorWorksView &view = p.open();
        QTRY_VERIFY(!view.isLoading());
        p.loadAll();
        QCOMPARE(view.works().size(), 20);
        QCOMPARE(view.nextStart(), 25);
        p.h.douban->change({});
        p.h.douban->change(DoubanSessionState::connected());
        QVERIFY(!view.hasMore()); // every record was read: no endless footer
    }

    void resultAfterLeavingIsDropped_data()
    {
        QTest::addColumn<bool>("further");
        QTest::newRow("first page") << false;
        QTest::newRow("further page") << true;
    }

    void resultAfterLeavingIsDropped()
    {
        QFETCH(bool, further);
        Page p;
        p.h.douban->setWorks(records(45));
        AuthorWorksView &view = p.open();
        QTRY_VERIFY(!view.isLoading());
        // The gate is put in place after the first page has landed, so it holds back only the
        // reads started below and lets the view leave while one is under way.
        p.h.douban->worksGate.emplace();
        if (further) {
            QCoro::Task<> more = view.load(false);
            view.setViewActive(false);
            p.h.douban->worksGate->open();
            TestSupport::await(std::move(more));
            QCOMPARE(view.works().size(), 20);
        } else {
            view.setViewActive(false);
            view.setViewActive(true); // a new first-page load, then leaving again
            view.setViewActive(false);
            p.h.douban->worksGate->open();
            QTRY_VERIFY(!view.isLoading());
            // The 20 works from the first visit are gone too: coming back starts over with an
            // empty list, and the late answer must not fill it. In the other branch the works
            // already shown stay.
            QVERIFY(view.works().isEmpty());
        }
        // Dropping a result must still clear both loading flags. A flag left set would show a page
        // that loads forever, and loads during a load are refused.
        QVERIFY(!view.isLoading());
        QVERIFY(!view.isLoadingMore());
        QVERIFY(!view.errorMessage());
        QCOMPARE(p.h.bannerText(), QString());
    }

    void pageGoingAwayDuringALoad()
    {
        Page p;
        p.h.douban->setWorks(records(45));
        // Set before open(), so the very first read is the one that is waiting when the view is
        // destroyed. The pause after the gate opens gives the event loop time to deliver the
        // answer.
        p.h.douban->worksGate.emplace();
        p.open();
        p.view.reset();
        p.h.douban->worksGate->open();
        QTest::qWait(50); // the read ends with nobody to tell
        QCOMPARE(p.h.bannerText(), QString());
    }

    void isWorkOwned_data()
    {
        QTest::addColumn<QString>("book");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("owned");
        // The rows fix how titles are compared: blanks are ignored wherever they stand, the
        // ideographic one included, and so are letter case and accents. The rest must match as a
        // whole, so owning 围城 does not cover 围城记.
        QTest::newRow("a blank inside") << u"围城"_s << u"围 城"_s << true;
        QTest::newRow("an ideographic space") << u"围城"_s << u"围　城"_s << true;
        QTest::newRow("blanks in the book's title") << u" 围\t城 "_s << u"围城"_s << true;
        QTest::newRow("letter case") << u"Ulysses"_s << u"ulysses"_s << true;
        QTest::newRow("an accent") << u"Ulysses"_s << u"Ulyssès"_s << true;
        QTest::newRow("another title") << u"围城"_s << u"围城记"_s << false;
        QTest::newRow("no books") << QString() << u"围城"_s << false;
    }

    void isWorkOwned()
    {
        QFETCH(QString, book);
        QFETCH(QString, title);
        QFETCH(bool, owned);
        Page p;
        if (!book.isEmpty())
            p.h.seedShelf(kUser, {{book, 0}});
        AuthorWorksView view(p.h.state.get(), group());
        // The spy is attached before the books are loaded, so it sees the signal their arrival
        // causes. The view is not activated, which leaves the explicit loadBooks() as the only
        // trigger. With no book seeded, no signal is expected.
        QSignalSpy ownership(&view, &AuthorWorksView::ownershipChanged);
        TestSupport::await(p.h.state->loadBooks());
        QCOMPARE(view.isWorkOwned(work(1, title)), owned);
        QCOMPARE(ownership.count() > 0, !book.isEmpty());
    }

    void appearingLoadsTheBooksOnlyWhenNoneAreThere()
    {
        Page p;
        p.h.seedShelf(kUser, {{u"围城"_s, 0}});
        p.h.douban->setWorks(records(3));
        AuthorWorksView &view = p.open();
        QTRY_VERIFY(!view.isLoading());
        QTRY_COMPARE(p.h.state->books().size(), 1);
        QCOMPARE(p.h.requests("GET", u"/api/book"_s), 1);
        view.setViewActive(false);
        view.setViewActive(true);
        QTRY_VERIFY(!view.isLoading());
        // Gives an unwanted second shelf request time to be sent; without the pause the count
        // below could pass too early.
        QTest::qWait(50);
        QCOMPARE(p.h.requests("GET", u"/api/book"_s), 1);
    }

    void addToShelf_data()
    {
        QTest::addColumn<QString>("outcome");
        QTest::newRow("success") << u"success"_s;
        QTest::newRow("failure") << u"failure"_s;
        QTest::newRow("cancelled") << u"cancelled"_s;
    }

    void addToShelf()
    {
        QFETCH(QString, outcome);
        Page p;
        p.h.douban->book.title = u"三体"_s;
        ManualScheduler timers;
        AuthorWorksView view(p.h.state.get(), group());
        // Installed before the first toast, so its automatic closing waits in the list until the
        // test fires it, and no test has to wait for real seconds.
        view.setNotificationScheduler(timers.scheduler());
        AppNotificationCenter *toasts = view.notifications();
        const AuthorWork added = work(2567698, u"三体"_s);
        // Holds one failure, so only the first read of the book fails and the retry further down
        // succeeds.
        if (outcome == u"failure"_s)
            p.h.douban->readFailures = {std::make_exception_ptr(AppError(u"豆瓣暂时不可用"_s))};
        if (outcome == u"cancelled"_s)
            p.h.douban->readFailures = {std::make_exception_ptr(CancelledError())};

        QSignalSpy changes(&view, &AuthorWorksView::changed);
        std::optional<AppNotificationItem> loading;
        bool addingWhileLoading = false;
        // The toast is copied at the moment it is inserted, because by the time addToShelf() can
        // be checked it may already have changed or gone. The same moment proves that the subject
        // id is marked as being added before the toast appears.
        connect(toasts, &AppNotificationCenter::itemInserted, this, [&](const QUuid &id) {
            loading = *toasts->item(id);
            addingWhileLoading = view.addingSubjectIDs().contains(added.subjectId);
        });
        QCoro::Task<> adding = view.addToShelf(added);
        QVERIFY(loading);
        QVERIFY(addingWhileLoading);
        QCOMPARE(loading->phase, AppNotificationPhase::Loading);
        QCOMPARE(loading->title, u"正在添加《三体》"_s);
        QCOMPARE(loading->message, u"正在获取图书信息并加入藏书…"_s);
        if (outcome == u"success"_s) { // the save waits for the backend: a second call is refused
            QVERIFY(view.addingSubjectIDs().contains(added.subjectId));
            TestSupport::await(view.addToShelf(added));
        }
        TestSupport::await(std::move(adding));
        // In the success case addToShelf() was called twice for the same work. A single book read
        // shows that the second call was turned away.
        QCOMPARE(p.h.log->count(u"douban.fetchBookDetail(2567698,-)"_s), 1);
        QVERIFY(view.addingSubjectIDs().isEmpty());
        QVERIFY(changes.count() >= 2);

        if (outcome == u"success"_s) {
            QCOMPARE(toasts->items().size(), 1);
            QCOMPARE(toasts->items().first().phase, AppNotificationPhase::Success);
            QCOMPARE(toasts->items().first().title, u"添加成功"_s);
            QCOMPARE(toasts->items().first().message, u"《三体》已加入藏书"_s);
            QCOMPARE(timers.pendingDelays(), QList<qint64>{3000});
            // The title matches no book on the shelf, so the answer can come only from the subject
            // id remembered when the work was added.
            QVERIFY(view.isWorkOwned(work(2567698, u"另一个名字"_s))); // added here: owned
            QCOMPARE(p.h.backend.shelf(kUser).size(), 1);
            timers.fireAll();
            QVERIFY(toasts->items().isEmpty());
        } else if (outcome == u"failure"_s) {
            QCOMPARE(toasts->items().size(), 1);
            const AppNotificationItem failed = toasts->items().first();
            // The failure reuses the id of the loading toast, so one toast changes in place and no
            // second one appears. The failure stays for 6000 ms, twice as long as a success.
            QCOMPARE(failed.id, loading->id);
            QCOMPARE(failed.phase, AppNotificationPhase::Failure);
            QCOMPARE(failed.title, u"添加失败"_s);
            QCOMPARE(failed.message, u"豆瓣暂时不可用"_s);
            QCOMPARE(timers.pendingDelays(), QList<qint64>{6000});
            QVERIFY(!view.isWorkOwned(added));
            QCOMPARE(p.h.bannerText(), QString()); // toasts only
            // Retry: the same toast turns back into the loading one, then succeeds.
            failed.retry();
            QCOMPARE(toasts->items().first().id, loading->id);
            QCOMPARE(toasts->items().first().phase, AppNotificationPhase::Loading);
            QTRY_COMPARE(toasts->items().first().phase, AppNotificationPhase::Success);
            QVERIFY(view.isWorkOwned(added));
        } else {
            // A cancelled read is not a failure: the loading toast is removed, no message takes
            // its place and the work stays unowned.
            QVERIFY(toasts->items().isEmpty());
            QVERIFY(!view.isWorkOwned(added));
        }
    }

    void retryAfterTheToastWasClosedShowsNone()
    {
        Page p;
        ManualScheduler timers;
        AuthorWorksView view(p.h.state.get(), group());
        view.setNotificationScheduler(timers.scheduler());
        // One failure for the first attempt and one for the retry. Their texts differ, so the last
        // check can tell which attempt the toast reports.
        p.h.douban->readFailures = {std::make_exception_ptr(AppError(u"失败一"_s)),
                                    std::make_exception_ptr(AppError(u"失败二"_s))};
        TestSupport::await(view.addToShelf(work(9, u"活着"_s)));
        const AppNotificationItem failed = view.notifications()->items().first();
        view.notifications()->dismiss(failed.id);
        QVERIFY(view.notifications()->items().isEmpty());
        failed.retry(); // shows a new loading toast, whose failure then replaces it
        // Waits for the adding to end and for the failure toast together. The emptiness check
        // stands before first(), which must not be called on an empty list.
        QTRY_VERIFY(view.addingSubjectIDs().isEmpty() && !view.notifications()->items().isEmpty()
                    && view.notifications()->items().first().phase == AppNotificationPhase::Failure);
        QCOMPARE(view.notifications()->items().first().message, u"失败二"_s);
    }

    void displayedIntro_data()
    {
        QTest::addColumn<std::optional<QString>>("profileIntro");
        QTest::addColumn<std::optional<QString>>("authorIntro");
        QTest::addColumn<std::optional<QString>>("shown");
        const auto none = std::optional<QString>();
        // Tags go, a style element goes with its content, and the two non-breaking blanks shrink
        // to one, leaving 生于 1920年 without the line break at its end.
        QTest::newRow("entities and a style")
            << std::optional<QString>(u"<p>生于&nbsp;&nbsp;1920年</p>\n<style>p { color: red }</style>"_s) << none
            << std::optional<QString>(u"生于 1920年"_s);
        QTest::newRow("script, any case") << std::optional<QString>(u"A<SCRIPT>alert(1)</Script> B"_s) << none
                                          << std::optional<QString>(u"A B"_s);
        // Text that cleans down to nothing gives an empty string, not an absent one; only the last
        // row, with no introduction on either side, expects no value.
        QTest::newRow("only tags and blanks") << std::optional<QString>(u"<p> </p>\u3000<br/>"_s) << none
                                              << std::optional<QString>(u""_s);
        QTest::newRow("other entities stay") << std::optional<QString>(u"a &amp; b"_s) << none
                                             << std::optional<QString>(u"a &amp; b"_s);
        // Without an introduction in the Douban profile the group's own is shown, and it goes
        // through the same cleaning.
        QTest::newRow("the author's own") << none << std::optional<QString>(u"<b>作家</b>。"_s)
                                          << std::optional<QString>(u"作家。"_s);
        QTest::newRow("none") << none << none << none;
    }

    void displayedIntro()
    {
        QFETCH(std::optional<QString>, profileIntro);
        QFETCH(std::optional<QString>, authorIntro);
        QFETCH(std::optional<QString>, shown);
        Page p;
        p.h.douban->worksAuthor.intro = profileIntro;
        p.h.douban->setWorks(records(1));
        CategoryGroup g = group();
        g.authorIntro = authorIntro;
        AuthorWorksView &view = p.open(g);
        QTRY_VERIFY(!view.isLoading());
        QCOMPARE(view.displayedIntro(), shown);
    }

    void homePageLink_data()
    {
        QTest::addColumn<std::optional<QString>>("url");
        QTest::addColumn<QString>("opened");
        QTest::newRow("https") << std::optional<QString>(u"https://www.douban.com/personage/1/"_s)
                               << u"https://www.douban.com/personage/1/"_s;
        // The scheme is compared without regard to case, and the resulting link carries it in
        // lower case.
        QTest::newRow("http, upper-case scheme") << std::optional<QString>(u"HTTP://book.douban.com/a"_s)
                                                 << u"http://book.douban.com/a"_s;
        // From here on no row may give a link: other schemes, a blank before the scheme, a missing
        // host, a line break or no scheme at all. The input is refused as it stands and is not
        // repaired.
        QTest::newRow("javascript") << std::optional<QString>(u"javascript:alert(document.cookie)"_s) << QString();
        QTest::newRow("javascript, mixed case") << std::optional<QString>(u"JavaScript:alert(1)"_s) << QString();
        QTest::newRow("file") << std::optional<QString>(u"file:///etc/passwd"_s) << QString();
        QTest::newRow("data") << std::optional<QString>(u"data:text/html,<script>alert(1)</script>"_s) << QString();
        QTest::newRow("ftp") << std::optional<QString>(u"ftp://example.com/"_s) << QString();
        QTest::newRow("blank before the scheme") << std::optional<QString>(u" javascript:alert(1)"_s) << QString();
        QTest::newRow("http without a host") << std::optional<QString>(u"http:///path"_s) << QString();
        QTest::newRow("a line break inside") << std::optional<QString>(u"https://a.test/\njavascript:x"_s)
                                             << QString();
        QTest::newRow("no scheme") << std::optional<QString>(u"www.douban.com"_s) << QString();
        QTest::newRow("absent") << std::optional<QString>() << QString();
    }

    void homePageLink()
    {
        QFETCH(std::optional<QString>, url);
        QFETCH(QString, opened);
        const std::optional<QUrl> link = AuthorText::homePage(url);
        // An absent link is turned into an empty string, so the rows can express "no link" in the
        // same column as a real address.
        QCOMPARE(link ? link->toString() : QString(), opened);
    }
};

QTEST_MAIN(TestAuthorWorksView)
#include "tst_authorworksview.moc"
