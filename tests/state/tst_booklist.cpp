/*
 * Checks how AppState's book list behaves around asynchronous requests: loading, toggling the read
 * flag, deleting one or several books, and destroying the state while requests run. A test
 * typically seeds a shelf on the fake backend, signs in, starts an operation and compares list,
 * signals, banner and requests. Operations are coroutine tasks that start at the call, so a test
 * can hold a task, wait for its request to arrive, change account, server or token, and only then
 * await the end. Delays and replies are queued on the backend before the call they are meant for.
 */
#include "AppStateFixture.h"

#include <QJsonArray>
#include <QSignalSpy>

using namespace AppFixture;
using namespace TestSupport;
using namespace Qt::StringLiterals;

namespace {

const QString kUser = u"reader-1"_s;

// Keeps order and duplicates, so a comparison also checks position and count.
QStringList idsOf(const QList<UserBook> &books)
{
    QStringList ids;
    for (const UserBook &book : books)
        ids.append(book.id);
    return ids;
}

QStringList titlesOf(const QList<UserBook> &books)
{
    QStringList titles;
    for (const UserBook &book : books)
        titles.append(book.title);
    return titles;
}

// Wraps data in the success form used for replies that take the place of the backend's own answer.
QByteArray envelope(const QJsonValue &data)
{
    return QJsonDocument(QJsonObject{{u"code"_s, 200}, {u"data"_s, data}}).toJson(QJsonDocument::Compact);
}

QJsonObject bookJson(const QString &id, const QString &title)
{
    return QJsonObject{{u"id"_s, id}, {u"title"_s, title}};
}

// A body that is not a JSON object gives an empty one, so a missing field reads as false or as an
// empty string.
QJsonObject bodyOf(const RecordedRequest &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

} // namespace

class TestBookList : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A set variable would outrank the address the harness stores and send the requests elsewhere.
    // These tests never set it themselves, so there is no cleanup().
    void init() { qunsetenv("CORVANTA_API_BASE_URL"); }

    // ---- loading ----------------------------------------------------------------------

    void loadReplacesTheList()
    {
        Harness h;
        h.seedShelf(kUser, {{u"活着"_s, 0}, {u"围城"_s, 60}});
        h.build();
        h.signIn(kUser);
        // Watching starts ahead of the load, so both edges count: one signal when loading begins
        // and one when it ends.
        QSignalSpy loading(h.state.get(), &AppState::isLoadingBooksChanged);

        TestSupport::await(h.state->loadBooks());
        QCOMPARE(titlesOf(h.state->books()), (QStringList{u"活着"_s, u"围城"_s}));
        QCOMPARE(h.state->books().at(1).readingSeconds, 60);
        QCOMPARE(loading.count(), 2);
        QVERIFY(!h.state->isLoadingBooks());
        QCOMPARE(h.backend.server().lastRequest().header("x-user-id"), kUser.toUtf8());

        // The keyword reaches the server as typed, blanks included.
        TestSupport::await(h.state->loadBooks(u" 围 "_s));
        QCOMPARE(h.backend.server().lastRequest().queryValue(u"keyword"_s), u" 围 "_s);
    }

    void newestOfTwoOverlappingLoadsWins_data()
    {
        QTest::addColumn<bool>("firstAnswersLast");
        QTest::newRow("first answers last") << true;
        QTest::newRow("first answers first") << false;
    }

    // The load started last decides, whatever order the answers come in. With delays of 400 and 0
    // ms the older answer arrives after the newer one; with 50 and 300 ms it arrives first. In
    // both cases it is dropped, so the one-book list it carries never shows.
    void newestOfTwoOverlappingLoadsWins()
    {
        QFETCH(bool, firstAnswersLast);
        Harness h;
        h.seedShelf(kUser, {{u"第一本"_s, 0}});
        h.build();
        h.signIn(kUser);

        h.backend.delayNext("GET", u"/api/book"_s, firstAnswersLast ? 400 : 50);
        auto first = h.state->loadBooks();
        // The first answer is computed when its request arrives: before the second book.
        QTRY_COMPARE(h.requests("GET", u"/api/book"_s), 1);
        h.seedShelf(kUser, {{u"第二本"_s, 0}});
        h.backend.delayNext("GET", u"/api/book"_s, firstAnswersLast ? 0 : 300);
        auto second = h.state->loadBooks();
        QVERIFY(h.state->isLoadingBooks());

        // Both loads are running by now, so the loading flag is already up. What remains is one
        // change of the list and one drop of the flag; a second signal would mean that the older
        // load had an effect.
        QSignalSpy booksChanged(h.state.get(), &AppState::booksChanged);
        QSignalSpy loadingChanged(h.state.get(), &AppState::isLoadingBooksChanged);
        if (firstAnswersLast) {
            TestSupport::await(std::move(second));
            // The flag follows the newest load alone and falls here although the older request is
            // still waiting for its answer.
            QVERIFY(!h.state->isLoadingBooks());
            TestSupport::await(std::move(first));
        } else {
            TestSupport::await(std::move(first));
            QVERIFY(h.state->isLoadingBooks()); // the newest load still runs
            QVERIFY(h.state->books().isEmpty());
            TestSupport::await(std::move(second));
        }
        QCOMPARE(titlesOf(h.state->books()), (QStringList{u"第一本"_s, u"第二本"_s}));
        QVERIFY(!h.state->isLoadingBooks());
        QCOMPARE(booksChanged.count(), 1);
        QCOMPARE(loadingChanged.count(), 1);
    }

    void failedLoadShowsItsTextAndKeepsTheList()
    {
        Harness h;
        h.seedShelf(kUser, {{u"活着"_s, 0}});
        h.build();
        h.signIn(kUser);
        TestSupport::await(h.state->loadBooks());

        h.backend.failNext("GET", u"/api/book"_s, 500, u"服务器开小差了"_s);
        TestSupport::await(h.state->loadBooks());
        QCOMPARE(h.bannerText(), u"服务器开小差了"_s);
        QCOMPARE(titlesOf(h.state->books()), QStringList{u"活着"_s});
        QVERIFY(!h.state->isLoadingBooks());
    }

    void undecodableListFailsAsAWhole()
    {
        // The second entry has no title. One entry that cannot be decoded fails the whole load, so
        // the good first one is not shown either, and the banner gets a text.
        Harness h;
        h.build();
        h.signIn(kUser);
        h.backend.interceptNext("GET", u"/api/book"_s,
                                FakeResponse::json(envelope(QJsonArray{bookJson(u"1"_s, u"好"_s),
                                                                       QJsonObject{{u"id"_s, u"2"_s}}})));
        TestSupport::await(h.state->loadBooks());
        QVERIFY(h.state->books().isEmpty());
        QVERIFY(!h.bannerText().isEmpty());
    }

    void invalidAddressIsShownByTheLoad()
    {
        // The stored text has no scheme, so no client can be made. The load handles that failure
        // itself: awaiting it does not throw, and the loading flag does not stay up.
        Harness::Options options;
        options.storedBaseURL = u"no-scheme.test"_s;
        Harness h(options);
        h.build();
        TestSupport::await(h.state->loadBooks());
        QCOMPARE(h.bannerText(), u"API 地址无效，请在设置中检查"_s);
        QVERIFY(!h.state->isLoadingBooks());
    }

    void cancelledLoadIsSilent()
    {
        Harness h;
        h.build();
        h.signIn(kUser);
        h.backend.interceptNext("GET", u"/api/book"_s, FakeResponse::neverAnswer());
        CancellationToken token;
        auto load = h.state->loadBooks(std::nullopt, token);
        // Waiting for the arrival makes sure the token cancels a running request. The backend
        // never answers it, so cancellation is what ends the task.
        QTRY_COMPARE(h.requests("GET", u"/api/book"_s), 1);
        token.cancel();
        TestSupport::await(std::move(load));
        QVERIFY(!h.state->activeErrorMessage());
        QVERIFY(!h.state->isLoadingBooks());
    }

    // A late answer, success or failure, after sign-out and a sign-in as someone else.
    void lateOutcomeAfterAccountChangeIsDropped_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("fails");
        for (const char *operation : {"load", "toggle", "delete", "deleteList"}) {
            QTest::addRow("%s answers", operation) << QString::fromLatin1(operation) << false;
            QTest::addRow("%s fails", operation) << QString::fromLatin1(operation) << true;
        }
    }

    void lateOutcomeAfterAccountChangeIsDropped()
    {
        QFETCH(QString, operation);
        QFETCH(bool, fails);

        Harness h;
        const QStringList ids = h.seedShelf(kUser, {{u"活着"_s, 0}});
        // The second reader owns the same book, so a late toggle or deletion would find a matching
        // id in the new list. Without this entry, a wrongly applied answer could pass unnoticed.
        h.backend.putOnShelf(u"reader-2"_s, ids.first(), false, 0);
        h.build();
        h.signIn(kUser);
        TestSupport::await(h.state->loadBooks());
        const UserBook book = h.state->books().first();

        const QByteArray method = operation == "load"_L1 ? "GET" : operation == "toggle"_L1 ? "PATCH" : "DELETE";
        const QString path = operation == "load"_L1 ? u"/api/book"_s : u"/api/userBook"_s;
        if (fails)
            h.backend.interceptNext(method, path,
                                    FakeResponse::json(R"({"code":500,"msg":"迟到的失败"})", 500).withDelay(300));
        else
            h.backend.delayNext(method, path, 300);

        // Two variables are needed because deleteBooks() yields the set of failed ids while the
        // other operations yield nothing.
        QCoro::Task<> pending;
        QCoro::Task<QSet<QString>> pendingList;
        if (operation == "load"_L1)
            pending = h.state->loadBooks();
        else if (operation == "toggle"_L1)
            pending = h.state->toggleRead(book);
        else if (operation == "delete"_L1)
            pending = h.state->deleteBook(book);
        else
            pendingList = h.state->deleteBooks({book});
        // The old request must have used up the queued delay or failure before the account
        // changes; otherwise the load for reader-2 could take it. The 300 ms leave room for the
        // switch and the reload.
        QTRY_COMPARE(h.requests(method, path), 1);

        h.state->logout();
        h.signIn(u"reader-2"_s);
        TestSupport::await(h.state->loadBooks());
        const QList<UserBook> after = h.state->books();
        QCOMPARE(after.size(), 1);

        QSignalSpy booksChanged(h.state.get(), &AppState::booksChanged);
        QSignalSpy loadingChanged(h.state.get(), &AppState::isLoadingBooksChanged);
        // A failure that comes in after the account change is not counted either: the set is empty
        // in the failing row too.
        if (operation == "deleteList"_L1)
            QCOMPARE(TestSupport::await(std::move(pendingList)), QSet<QString>());
        else
            TestSupport::await(std::move(pending));
        QCOMPARE(h.state->books(), after);
        QCOMPARE(booksChanged.count(), 0);
        QCOMPARE(loadingChanged.count(), 0);
        QVERIFY(!h.state->activeErrorMessage());
    }

    // ---- read flag --------------------------------------------------------------------

    void toggleWritesTheReturnedFlag_data()
    {
        // listFlag is what the list holds, copyFlag what the caller's copy says and returned what
        // the server answers. The request carries the opposite of copyFlag, and the list takes the
        // value returned.
        QTest::addColumn<bool>("listFlag");
        QTest::addColumn<bool>("copyFlag");
        QTest::addColumn<bool>("returned");

        QTest::newRow("flip to read") << false << false << true;
        QTest::newRow("stale copy, already flipped in the list") << true << false << true;
        QTest::newRow("backend keeps its own value") << false << false << false;
        QTest::newRow("backend answers other than sent") << false << true << true;
    }

    void toggleWritesTheReturnedFlag()
    {
        QFETCH(bool, listFlag);
        QFETCH(bool, copyFlag);
        QFETCH(bool, returned);

        Harness h;
        const QStringList ids = h.seedShelf(kUser, {{u"活着"_s, 42}, {u"围城"_s, 0}});
        // Overwrites the seeded entry, so the loaded list starts with listFlag while the copy
        // changed below may disagree with it.
        h.backend.putOnShelf(kUser, ids.first(), listFlag, 42);
        h.build();
        h.signIn(kUser);
        TestSupport::await(h.state->loadBooks());
        UserBook copy = h.state->books().first();
        copy.isRead = copyFlag;

        h.backend.interceptNext("PATCH", u"/api/userBook"_s,
                                FakeResponse::json(envelope(QJsonObject{{u"isRead"_s, returned}})));
        const QList<UserBook> before = h.state->books();
        TestSupport::await(h.state->toggleRead(copy));

        const RecordedRequest request = h.backend.server().lastRequest();
        // In the stale row the list holds true and the copy false, so true is sent and the list
        // stays true. Flipping the list's own flag would have turned it to false.
        QCOMPARE(bodyOf(request).value("isRead"_L1).toBool(), !copyFlag);
        QCOMPARE(bodyOf(request).value("bookId"_L1).toString(), ids.first());
        QList<UserBook> expected = before;
        // The reply holds nothing but the flag, so the other fields, such as the 42 seconds, must
        // survive; replacing the whole entry would lose them.
        expected[0].isRead = returned;
        QCOMPARE(h.state->books(), expected);
    }

    void toggleOfABookNoLongerListed()
    {
        Harness h;
        const QStringList ids = h.seedShelf(kUser, {{u"活着"_s, 0}});
        h.build();
        h.signIn(kUser);
        QSignalSpy booksChanged(h.state.get(), &AppState::booksChanged);
        // The list was never loaded, so there is no entry to update. The request is sent all the
        // same and the backend records the flag, but the list announces nothing.
        TestSupport::await(h.state->toggleRead(makeBook(ids.first(), u"活着"_s)));
        QVERIFY(h.backend.shelfEntry(kUser, ids.first())->isRead);
        QCOMPARE(booksChanged.count(), 0);
    }

    void failedToggleShowsTheClientsReport()
    {
        Harness h;
        const QStringList ids = h.seedShelf(kUser, {{u"活着"_s, 0}});
        h.build();
        h.signIn(kUser);
        TestSupport::await(h.state->loadBooks());
        const QList<UserBook> before = h.state->books();
        h.backend.failNext("PATCH", u"/api/userBook"_s, 500, u"修改失败"_s);
        TestSupport::await(h.state->toggleRead(before.first()));
        QCOMPARE(h.state->books(), before);
        QCOMPARE(h.bannerText(), u"修改失败"_s);
    }

    void toggleDuringAServerChangeIsDropped_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::newRow("answer") << false;
        QTest::newRow("failure") << true;
    }

    void toggleDuringAServerChangeIsDropped()
    {
        // The user stays the same and only the server address changes, so nothing resets the list.
        // The answer must be matched against the current address as well as the account; even a
        // success is dropped and the old flag stays.
        QFETCH(bool, fails);
        Harness h;
        h.seedShelf(kUser, {{u"活着"_s, 0}});
        h.build();
        h.signIn(kUser);
        TestSupport::await(h.state->loadBooks());
        const QList<UserBook> before = h.state->books();
        if (fails)
            h.backend.interceptNext("PATCH", u"/api/userBook"_s,
                                    FakeResponse::json(R"({"code":500,"msg":"失败"})", 500).withDelay(300));
        else
            h.backend.delayNext("PATCH", u"/api/userBook"_s, 300);
        auto toggle = h.state->toggleRead(before.first());
        QTRY_COMPARE(h.requests("PATCH", u"/api/userBook"_s), 1);
        // Writing the setting directly sends no notice to the state, so it has to read the address
        // again when the answer comes in.
        h.defaults->setValue(AppState::kAPIBaseURLKey, u"http://127.0.0.1:1"_s);
        TestSupport::await(std::move(toggle));
        QCOMPARE(h.state->books(), before);
        QVERIFY(!h.state->activeErrorMessage());
    }

    // ---- deletion ---------------------------------------------------------------------

    void deleteRemovesEveryEntryOfTheBook()
    {
        Harness h;
        const QStringList ids = h.seedShelf(kUser, {{u"活着"_s, 0}, {u"围城"_s, 0}});
        h.build();
        h.signIn(kUser);
        // The reply lists the first book twice. Deletion goes by id and takes out both entries
        // with a single request, leaving the one in the middle.
        h.backend.interceptNext("GET", u"/api/book"_s,
                                FakeResponse::json(envelope(QJsonArray{bookJson(ids.at(0), u"活着"_s),
                                                                       bookJson(ids.at(1), u"围城"_s),
                                                                       bookJson(ids.at(0), u"活着"_s)})));
        TestSupport::await(h.state->loadBooks());
        QCOMPARE(h.state->books().size(), 3);

        TestSupport::await(h.state->deleteBook(h.state->books().first()));
        QCOMPARE(idsOf(h.state->books()), QStringList{ids.at(1)});
        QVERIFY(!h.backend.shelfEntry(kUser, ids.at(0)));
        QCOMPARE(h.requests("GET", u"/api/book"_s), 1); // no reload
    }

    void failedDeleteKeepsTheBook()
    {
        Harness h;
        h.seedShelf(kUser, {{u"活着"_s, 0}});
        h.build();
        h.signIn(kUser);
        TestSupport::await(h.state->loadBooks());
        const QList<UserBook> before = h.state->books();
        h.backend.failNext("DELETE", u"/api/userBook"_s, 500, u"删除失败"_s);
        TestSupport::await(h.state->deleteBook(before.first()));
        QCOMPARE(h.state->books(), before);
        QCOMPARE(h.bannerText(), u"删除失败"_s);
    }

    void deleteListOfThreeWhereTheSecondFails()
    {
        Harness h;
        const QStringList ids = h.seedShelf(kUser, {{u"一"_s, 0}, {u"二"_s, 0}, {u"三"_s, 0}});
        h.build();
        h.signIn(kUser);
        TestSupport::await(h.state->loadBooks());
        const QList<UserBook> books = h.state->books();

        // Announced before it is answered: the second DELETE is the one that fails.
        int deletes = 0;
        // The counter rises for DELETE requests alone. At the second one the failure is queued
        // just in time to answer that same request; the third raises the counter to 3 and goes
        // through.
        connect(&h.backend.server(), &FakeHttpServer::requestReceived, this, [&](const RecordedRequest &request) {
            if (request.method == "DELETE" && ++deletes == 2)
                h.backend.failNext("DELETE", u"/api/userBook"_s, 500, u"第二本删除失败"_s);
        });
        const QSet<QString> failed = TestSupport::await(h.state->deleteBooks(books));

        // One failure does not stop the run: the first and third books are gone from list and
        // backend, and the second is both reported and still listed.
        QCOMPARE(failed, QSet<QString>{ids.at(1)});
        QCOMPARE(idsOf(h.state->books()), QStringList{ids.at(1)});
        QCOMPARE(h.bannerText(), u"第二本删除失败"_s);
        QCOMPARE(h.requests("DELETE", u"/api/userBook"_s), 3);
        QCOMPARE(h.backend.shelf(kUser).size(), 1);
        QCOMPARE(h.backend.shelf(kUser).first().bookId, ids.at(1));
    }

    void deleteListStopsWhenTheAccountChanges()
    {
        Harness h;
        const QStringList ids = h.seedShelf(kUser, {{u"一"_s, 0}, {u"二"_s, 0}, {u"三"_s, 0}});
        h.build();
        h.signIn(kUser);
        TestSupport::await(h.state->loadBooks());
        const QList<UserBook> books = h.state->books();

        // Order matters: the first DELETE takes the failure and the second the delay. Two requests
        // on record therefore mean that the first has failed and the second is still open when the
        // account changes.
        h.backend.failNext("DELETE", u"/api/userBook"_s, 500, u"失败"_s);
        h.backend.delayNext("DELETE", u"/api/userBook"_s, 300);
        auto deletion = h.state->deleteBooks(books);
        QTRY_COMPARE(h.requests("DELETE", u"/api/userBook"_s), 2);
        h.signIn(u"reader-2"_s);

        // A failure from before the change stays in the result. The second book, still open at the
        // change, is not added.
        QCOMPARE(TestSupport::await(std::move(deletion)), QSet<QString>{ids.at(0)});
        QCOMPARE(h.requests("DELETE", u"/api/userBook"_s), 2); // the third is never tried
        QVERIFY(h.state->books().isEmpty());
    }

    void deleteListEndsQuietlyOnCancellation()
    {
        Harness h;
        h.seedShelf(kUser, {{u"一"_s, 0}, {u"二"_s, 0}});
        h.build();
        h.signIn(kUser);
        TestSupport::await(h.state->loadBooks());
        const QList<UserBook> books = h.state->books();

        // Cancelling ends the whole run: the open book does not count as failed, the second is not
        // tried, and the list stays as it was.
        h.backend.interceptNext("DELETE", u"/api/userBook"_s, FakeResponse::neverAnswer());
        CancellationToken token;
        auto deletion = h.state->deleteBooks(books, token);
        QTRY_COMPARE(h.requests("DELETE", u"/api/userBook"_s), 1);
        token.cancel();
        QCOMPARE(TestSupport::await(std::move(deletion)), QSet<QString>());
        QCOMPARE(h.requests("DELETE", u"/api/userBook"_s), 1);
        QCOMPARE(h.state->books(), books);
        QVERIFY(!h.state->activeErrorMessage());
    }

    void deleteListEdgeCases()
    {
        Harness h;
        h.build();
        h.signIn(kUser);
        // An empty list returns at once without a request.
        QCOMPARE(TestSupport::await(h.state->deleteBooks({})), QSet<QString>());
        QCOMPARE(h.backend.server().requestCount(), 0);

        // An unusable address fails every book in turn, each shown.
        h.defaults->setValue(AppState::kAPIBaseURLKey, u"no-scheme"_s);
        // Each book fails on its own and shows a new message, so the same text twice gives two
        // signals, and both ids are returned.
        QSignalSpy banner(h.state.get(), &AppState::activeErrorMessageChanged);
        const QSet<QString> failed =
            TestSupport::await(h.state->deleteBooks({makeBook(u"a"_s, u"甲"_s), makeBook(u"b"_s, u"乙"_s)}));
        QCOMPARE(failed, (QSet<QString>{u"a"_s, u"b"_s}));
        QCOMPARE(banner.count(), 2);
        QCOMPARE(h.bannerText(), u"API 地址无效，请在设置中检查"_s);
    }

    // ---- lifetime ---------------------------------------------------------------------

    void stateDestroyedWhileRequestsRun()
    {
        Harness h;
        h.build();
        h.signIn(kUser);
        h.backend.interceptNext("GET", u"/api/book"_s, FakeResponse::neverAnswer());
        h.backend.interceptNext("PATCH", u"/api/userBook"_s, FakeResponse::neverAnswer());
        auto load = h.state->loadBooks();
        auto toggle = h.state->toggleRead(makeBook(u"a"_s, u"甲"_s));
        // Both requests must be open before the state goes, or the reset would not hit them in
        // flight.
        QTRY_COMPARE(h.backend.server().requestCount(), 2);
        h.state.reset(); // aborts both; nothing of the state is touched afterwards
        // The tasks outlive the state and must still come to an end. A coroutine that resumes here
        // has to notice that its state is gone before it writes a list, a flag or a banner.
        TestSupport::await(std::move(load));
        TestSupport::await(std::move(toggle));
    }
};

QTEST_GUILESS_MAIN(TestBookList)
#include "tst_booklist.moc"
