// The authors page's list: which groups it keeps, one load at a time, failures of a
// first load and of a reload, the appearance steps, and the name filter.
#include "../state/AppStateFixture.h"
#include "authors/AuthorText.h"
#include "authors/AuthorsList.h"

#include <QJsonArray>
#include <QSignalSpy>

using namespace AppFixture;
using namespace Qt::StringLiterals;

namespace {

// Tests seed collected authors and sign in under this one id, so the seeded authors belong to the
// reader whose list is loaded.
const QString kUser = u"reader-1"_s;
// The path alone picks out the request for delays, failures and counts; the query string that the
// list adds is checked separately in the first test.
const QString kCategories = u"/api/userBook/categories"_s;

// Wraps the payload in the success shape the client unpacks: an empty array becomes
// {"code":200,"data":[]}.
QByteArray envelope(const QJsonValue &data)
{
    return QJsonDocument(QJsonObject{{u"code"_s, 200}, {u"data"_s, data}}).toJson(QJsonDocument::Compact);
}

// Keeps the order of the groups, so one comparison checks both which groups were kept and how they
// are ordered.
QStringList namesOf(const QList<CategoryGroup> &groups)
{
    QStringList names;
    for (const CategoryGroup &group : groups)
        names.append(group.name);
    return names;
}

FakeBackend::Author collected(const QString &personageID, const QString &name)
{
    FakeBackend::Author author;
    author.externalId = personageID;
    author.name = name;
    return author;
}

} // namespace

// Each test builds its own harness with a fake backend, so requests and failures set up in one
// test cannot leak into another. Functions ending in _data supply the rows for the test of the
// same name.
class TestAuthorsList : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before each test function and each data row, so a value set in the
    // developer's shell does not reach the harness.
    void init() { qunsetenv("CORVANTA_API_BASE_URL"); }

    // Feeds a hand-written answer through a real load. The second group has no author key and is
    // dropped. The third uses the author_id spelling with an empty value and is kept despite its
    // zero books. The last has a numeric id, which must not fail the answer.
    void keepsGroupsWithAnAuthorIdInTheBackendsOrder()
    {
        Harness h;
        h.build();
        h.signIn(kUser);
        const QJsonArray groups{
            QJsonObject{{u"id"_s, u"g1"_s}, {u"name"_s, u"余华"_s}, {u"book_count"_s, 2}, {u"authorId"_s, u"101"_s}},
            QJsonObject{{u"id"_s, u"g2"_s}, {u"name"_s, u"无人"_s}, {u"book_count"_s, 1}},
            QJsonObject{{u"id"_s, u"g3"_s}, {u"name"_s, u"阿城"_s}, {u"book_count"_s, 0}, {u"author_id"_s, u""_s}},
            QJsonObject{{u"id"_s, 4}, {u"name"_s, u"Borges"_s}, {u"book_count"_s, 1}, {u"authorId"_s, u"7"_s}},
        };
        // Replaces the answer to the next matching request only, so it has to be in place before
        // the load starts.
        h.backend.interceptNext("GET", kCategories, FakeResponse::json(envelope(groups)));
        AuthorsList list(h.state.get());

        TestSupport::await(list.load());

        // Not sorted; an empty author id is still an author id.
        QCOMPARE(namesOf(list.authors()), (QStringList{u"余华"_s, u"阿城"_s, u"Borges"_s}));
        // Index 1 is the third group of the answer, because the one before it was dropped.
        QCOMPARE(list.authors().at(1).authorId, u""_s);
        QCOMPARE(list.content(), AuthorsList::Content::Listed);
        const RecordedRequest request = h.lastRequest("GET", kCategories);
        // The raw target is compared, so the order of the query parameters matters as well as
        // their values.
        QCOMPARE(request.target, QByteArray("/api/userBook/categories?type=author&mode=authors"));
    }

    // An answer that holds groups but no authors counts as a successful, empty list, not as a
    // failure.
    void onlyGroupsWithoutAuthorsIsEmpty()
    {
        Harness h;
        h.build();
        h.signIn(kUser);
        const QJsonArray groups{QJsonObject{{u"id"_s, u"g2"_s}, {u"name"_s, u"无人"_s}, {u"book_count"_s, 1}}};
        h.backend.interceptNext("GET", kCategories, FakeResponse::json(envelope(groups)));
        AuthorsList list(h.state.get());
        TestSupport::await(list.load());
        QVERIFY(list.authors().isEmpty());
        QCOMPARE(list.content(), AuthorsList::Content::Empty);
    }

    // The delay keeps the first request in flight while a second load and a revision change
    // arrive. Both must be dropped rather than queued, so the request count stays at 1.
    void oneLoadAtATimeOnADelayedBackend()
    {
        Harness h;
        h.backend.addCollectedAuthor(kUser, collected(u"101"_s, u"余华"_s));
        h.build();
        h.signIn(kUser);
        h.backend.delayNext("GET", kCategories, 300);
        AuthorsList list(h.state.get());

        // A QCoro task starts running when it is called, so the loading state can be checked
        // before anything is awaited.
        QCoro::Task<> first = list.load();
        QVERIFY(list.isLoading());
        QCOMPARE(list.content(), AuthorsList::Content::Loading);
        TestSupport::await(list.load()); // returns at once, queues nothing
        h.state->setAuthorCollectionRevision(1); // the search window added an author
        QVERIFY(list.isLoading());
        TestSupport::await(std::move(first));

        // Gives a wrongly queued second load time to reach the backend before the requests are
        // counted.
        QTest::qWait(100);
        QCOMPARE(h.requests("GET", kCategories), 1);
        QCOMPARE(namesOf(list.authors()), QStringList{u"余华"_s});
        QVERIFY(!list.isLoading());

        // A revision change with nothing running reloads once.
        h.state->setAuthorCollectionRevision(2);
        // The reload is started by the state change and hands the test no task to await, so the
        // count is polled.
        QTRY_COMPARE(h.requests("GET", kCategories), 2);
        // Waits for the reload to end before the list and the harness go out of scope.
        QTRY_VERIFY(!list.isLoading());
    }

    // Runs three loads on one list: a failure with nothing to show, a retry that succeeds, and a
    // failure with authors already listed. Only the first replaces the content with the failed
    // state.
    void failedFirstLoadAndFailedReload()
    {
        Harness h;
        h.backend.addCollectedAuthor(kUser, collected(u"101"_s, u"余华"_s));
        h.build();
        h.signIn(kUser);
        AuthorsList list(h.state.get());

        // Fails one request only, which is why the retry below succeeds without further setup.
        h.backend.failNext("GET", kCategories, 500, u"作家列表暂时不可用"_s);
        TestSupport::await(list.load());
        QCOMPARE(list.content(), AuthorsList::Content::Failed);
        QCOMPARE(list.errorMessage().value_or(QString()), u"作家列表暂时不可用"_s);
        QCOMPARE(h.bannerText(), u"作家列表暂时不可用"_s);

        // A new load clears the text at once: the panel gives way to the progress.
        QCoro::Task<> retry = list.load();
        QCOMPARE(list.content(), AuthorsList::Content::Loading);
        QVERIFY(!list.errorMessage());
        TestSupport::await(std::move(retry));
        QCOMPARE(list.content(), AuthorsList::Content::Listed);

        // A failed reload keeps the list; its text is set but the grid stays.
        h.backend.failNext("GET", kCategories, 500, u"刷新失败"_s);
        QCoro::Task<> reload = list.load();
        // With authors already listed, a running load is reported as reloading, while the content
        // state stays on the list.
        QVERIFY(list.isReloading());
        TestSupport::await(std::move(reload));
        QCOMPARE(list.content(), AuthorsList::Content::Listed);
        QVERIFY(!list.isReloading());
        QCOMPARE(namesOf(list.authors()), QStringList{u"余华"_s});
        QCOMPARE(list.errorMessage().value_or(QString()), u"刷新失败"_s);
        QCOMPARE(h.bannerText(), u"刷新失败"_s);
    }

    // Each row leaves out one required field and keeps the others valid, so the rejection can only
    // come from that field.
    void unrecognisedAnswer_data()
    {
        QTest::addColumn<QJsonObject>("group");
        QTest::newRow("no name") << QJsonObject{{u"id"_s, u"g"_s}, {u"book_count"_s, 1}, {u"authorId"_s, u"1"_s}};
        QTest::newRow("no book_count") << QJsonObject{{u"id"_s, u"g"_s}, {u"name"_s, u"余华"_s}, {u"authorId"_s, u"1"_s}};
    }

    // The first load fills the list from the backend, so the later rejection has something on
    // screen to preserve.
    void unrecognisedAnswer()
    {
        QFETCH(QJsonObject, group);
        Harness h;
        h.backend.addCollectedAuthor(kUser, collected(u"101"_s, u"余华"_s));
        h.build();
        h.signIn(kUser);
        AuthorsList list(h.state.get());
        TestSupport::await(list.load());

        // The valid group comes first to show that nothing is taken from a partly bad answer: its
        // author must not appear in the final list.
        const QJsonArray groups{QJsonObject{{u"id"_s, u"ok"_s}, {u"name"_s, u"阿城"_s}, {u"book_count"_s, 1},
                                            {u"authorId"_s, u"2"_s}},
                                group};
        h.backend.interceptNext("GET", kCategories, FakeResponse::json(envelope(groups)));
        TestSupport::await(list.load());
        // The whole answer fails; the grid on screen stays.
        QCOMPARE(list.errorMessage().value_or(QString()), u"服务器返回了无法识别的数据"_s);
        QCOMPARE(h.bannerText(), u"服务器返回了无法识别的数据"_s);
        QCOMPARE(namesOf(list.authors()), QStringList{u"余华"_s});
    }

    // The bad address must be caught before anything is sent. It goes into the options because the
    // harness is constructed from them.
    void invalidAddress()
    {
        Harness::Options options;
        options.storedBaseURL = u"not an address"_s;
        Harness h(options);
        h.build();
        h.signIn(kUser);
        AuthorsList list(h.state.get());
        TestSupport::await(list.load());
        QCOMPARE(list.content(), AuthorsList::Content::Failed);
        QCOMPARE(list.errorMessage().value_or(QString()), u"API 地址无效，请在设置中检查"_s);
        QCOMPARE(h.bannerText(), u"API 地址无效，请在设置中检查"_s);
        // Counts the requests to every path, so signing in must not have reached the server
        // either.
        QCOMPARE(h.backend.server().requests().size(), 0);
    }

    // Appearing loads only while the list has no authors, then refreshes subscriptions every time.
    // Two appearances therefore give one request and two synchronizations.
    void appearanceLoadsWhenEmptyThenRefreshesSubscriptions()
    {
        Harness h;
        h.backend.addCollectedAuthor(kUser, collected(u"101"_s, u"余华"_s));
        h.build();
        h.signIn(kUser);
        AuthorsList list(h.state.get());
        h.log->clear();
        // Read after sign-in, so that only the refreshes caused by appearing are counted.
        const int before = h.feed->synchronizations;

        TestSupport::await(list.appear(CancellationToken()));
        QCOMPARE(h.requests("GET", kCategories), 1);
        QCOMPARE(h.feed->synchronizations, before + 1);

        // Back from an author's works: no load, one more refresh.
        TestSupport::await(list.appear(CancellationToken()));
        QCOMPARE(h.requests("GET", kCategories), 1);
        QCOMPARE(h.feed->synchronizations, before + 2);
    }

    // A cancelled appearance ends quietly: the list returns to empty instead of failed, no banner
    // shows, and the subscription refresh that would follow the load is skipped.
    void leavingDuringTheLoadSetsNoText()
    {
        Harness h;
        h.backend.addCollectedAuthor(kUser, collected(u"101"_s, u"余华"_s));
        h.build();
        h.signIn(kUser);
        h.backend.delayNext("GET", kCategories, 400);
        AuthorsList list(h.state.get());
        const int before = h.feed->synchronizations;
        CancellationToken appearance;

        QCoro::Task<> task = list.appear(appearance);
        // The 50 ms wait is well inside the 400 ms delay, so the cancellation arrives while the
        // request is still in flight.
        QTest::qWait(50);
        appearance.cancel();
        TestSupport::await(std::move(task));
        QVERIFY(!list.isLoading());
        QVERIFY(!list.errorMessage());
        QCOMPARE(list.content(), AuthorsList::Content::Empty);
        QCOMPARE(h.bannerText(), QString());
        QCOMPARE(h.feed->synchronizations, before);
    }

    // Changing the search text updates the content state at once and without a request. Text made
    // only of whitespace counts as no search.
    void noMatchAndBack()
    {
        Harness h;
        h.backend.addCollectedAuthor(kUser, collected(u"101"_s, u"余华"_s));
        h.build();
        h.signIn(kUser);
        AuthorsList list(h.state.get());
        TestSupport::await(list.load());
        list.setSearchText(u"鲁迅"_s);
        QCOMPARE(list.content(), AuthorsList::Content::NoMatch);
        list.setSearchText(u" \n"_s);
        QCOMPARE(list.content(), AuthorsList::Content::Listed);
        QCOMPARE(h.requests("GET", kCategories), 1);
    }

    // Matching trims the search text, ignores case and accents, and looks for the rest as one
    // substring of the name.
    void filter_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("shown");
        // Repeats the names built in filter() in the same order; the two lists must change
        // together or the rows that show everyone fail.
        const QStringList all{u"Lü Xun"_s, u"LU Yao"_s, u"Anli"_s, u"An Li"_s, u"余华"_s, u"Émile Zola"_s};
        QTest::newRow("blank shows all") << u"  \n "_s << all;
        QTest::newRow("empty shows all") << QString() << all;
        QTest::newRow("accents and case ignored") << u"lu"_s << QStringList{u"Lü Xun"_s, u"LU Yao"_s};
        QTest::newRow("accent in the search") << u"LÜ"_s << QStringList{u"Lü Xun"_s, u"LU Yao"_s};
        // The inner space is part of the search, so "an li" finds "An Li" but not "Anli".
        QTest::newRow("one piece, not words") << u"an li"_s << QStringList{u"An Li"_s};
        QTest::newRow("blanks around the name") << u" 余华 "_s << QStringList{u"余华"_s};
        QTest::newRow("inside a word") << u"mile"_s << QStringList{u"Émile Zola"_s};
        QTest::newRow("nobody") << u"鲁迅"_s << QStringList{};
    }

    void filter()
    {
        QFETCH(QString, search);
        QFETCH(QStringList, shown);
        QList<CategoryGroup> authors;
        for (const QString &name : {u"Lü Xun"_s, u"LU Yao"_s, u"Anli"_s, u"An Li"_s, u"余华"_s, u"Émile Zola"_s}) {
            CategoryGroup group;
            group.id = name;
            group.name = name;
            // All the groups share one author id, so only the name can decide which of them are
            // shown.
            group.authorId = u"1"_s;
            authors.append(group);
        }
        QCOMPARE(namesOf(AuthorText::filterAuthors(authors, search)), shown);
    }

    // A first character is what a reader sees as one, which may span several UTF-16 units.
    void firstCharacter_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("first");
        QTest::newRow("han") << u"余华"_s << u"余"_s;
        // A person, a zero-width joiner and a laptop make one visible symbol of five UTF-16 units;
        // taking only the first unit would split a surrogate pair.
        QTest::newRow("emoji") << u"\U0001F9D1\u200D\U0001F4BB 程序员"_s << u"\U0001F9D1\u200D\U0001F4BB"_s;
        // The letter and its combining accent are two code points that must stay together.
        QTest::newRow("combined letter") << u"e\u0301mile"_s << u"e\u0301"_s;
        QTest::newRow("empty") << QString() << QString();
    }

    void firstCharacter()
    {
        QFETCH(QString, name);
        QFETCH(QString, first);
        QCOMPARE(AuthorText::firstCharacter(name), first);
    }
};

// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_MAIN(TestAuthorsList)
#include "tst_authorslist.moc"
