// Saving Douban books: the read through the Douban session, one sign-in and one more
// read when the session is missing or expired, the save, the shelf and the banner.

#include "DoubanSignInFixture.h"

#include <QTest>

using namespace AppFixture;
using namespace Qt::StringLiterals;

namespace {

const QString kSubject = u"2567698"_s;
const QString kExpired = u"登录已过期，请重新登录"_s;

// Builds the exception through the factory of its kind, so a data row can name a failure by enum
// value alone. RequestRejected leaves the switch and takes the final return, which also gives a
// value outside the enumerators a result.
std::exception_ptr sessionError(DoubanSessionError::Kind kind)
{
    switch (kind) {
    case DoubanSessionError::Kind::NotConnected: return std::make_exception_ptr(DoubanSessionError::notConnected());
    case DoubanSessionError::Kind::Expired: return std::make_exception_ptr(DoubanSessionError::expired());
    case DoubanSessionError::Kind::InvalidResponse:
        return std::make_exception_ptr(DoubanSessionError::invalidResponse());
    case DoubanSessionError::Kind::MissingProfile: return std::make_exception_ptr(DoubanSessionError::missingProfile());
    case DoubanSessionError::Kind::RequestRejected: break;
    }
    return std::make_exception_ptr(DoubanSessionError::requestRejected({}));
}

// Parses the body of the latest POST to /api/book. A body that is not a JSON object gives an empty
// object, so the value checks in the tests fail rather than the parsing.
QJsonObject savedBody(const Harness &h)
{
    return QJsonDocument::fromJson(h.lastRequest("POST", u"/api/book"_s).body).object();
}

// The result of a task that yields a book detail.
struct DetailOutcome {
    // Set last, after either detail or error, so a test that sees it true can read the other two.
    bool done = false;
    std::optional<BookDetail> detail;
    std::exception_ptr error;
};

// Takes both parameters by value because the coroutine frame must own them: the caller returns at
// the first suspension, while the task is still waiting. A failure is stored as a pointer and does
// not escape into the outer task, which nobody awaits.
QCoro::Task<> recordDetail(QCoro::Task<BookDetail> task, std::shared_ptr<DetailOutcome> outcome)
{
    try {
        outcome->detail = co_await std::move(task);
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
}

// Starts the task without waiting for it, so a test can act while the save is held up by the
// sign-in. QCoro tasks run at once up to their first suspension and go on after the returned Task
// object is dropped; the shared outcome is what the tests poll with QTRY_VERIFY.
std::shared_ptr<DetailOutcome> startedDetail(QCoro::Task<BookDetail> task)
{
    auto outcome = std::make_shared<DetailOutcome>();
    recordDetail(std::move(task), outcome);
    return outcome;
}

} // namespace

// Each test builds its own SignInHarness, so no state carries over between rows. On it, "s."
// reaches the sign-in model and its password step, while "s->" reaches the application harness
// with the state, the Douban service, the backend and the log.
class TestSaveDoubanBook : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void savesTheBookOfASubject_data()
    {
        QTest::addColumn<bool>("addToShelf");
        QTest::newRow("on the shelf") << true;
        QTest::newRow("saved only") << false;
    }

    void savesTheBookOfASubject()
    {
        QFETCH(bool, addToShelf);
        SignInHarness s;
        s->build();
        s->signIn(u"reader-1"_s);
        // Drops whatever build() and signIn() logged, since the check below compares the whole log
        // and allows exactly one read.
        s->log->clear();

        const BookDetail detail = TestSupport::await(
            s->state->fetchDoubanBook(kSubject, u"9787536692930"_s, addToShelf, true));
        QCOMPARE(*s->log, (QStringList{u"douban.fetchBookDetail(2567698,9787536692930)"_s}));
        // Saved to the backend in every case, with the Douban subject id.
        const QJsonObject body = savedBody(*s);
        QCOMPARE(body.value("subjectId"_L1).toString(), kSubject);
        QCOMPARE(body.value("addToShelf"_L1).toBool(), addToShelf);
        QCOMPARE(s->lastRequest("POST", u"/api/book"_s).header("x-user-id"), QByteArray("reader-1"));

        // The Douban detail with the backend's identity and owned flag.
        const QString savedID = s->backend.catalogueIds().last();
        QCOMPARE(detail.id, savedID);
        QCOMPARE(detail.title, u"三体"_s);
        QCOMPARE(detail.owned, addToShelf);
        QCOMPARE(s->backend.shelfEntry(u"reader-1"_s, savedID).has_value(), addToShelf);
        // The list is reloaded only for the shelf, before the result comes back.
        QCOMPARE(s->requests("GET", u"/api/book"_s), addToShelf ? 1 : 0);
        QCOMPARE(s->state->books().size(), addToShelf ? 1 : 0);
        QVERIFY(!s.model());
        QVERIFY(!s->state->activeErrorMessage());
    }

    void signsInOnceAndReadsAgain_data()
    {
        QTest::addColumn<int>("firstFailure");
        QTest::newRow("no session") << int(DoubanSessionError::Kind::NotConnected);
        QTest::newRow("session expired") << int(DoubanSessionError::Kind::Expired);
    }

    void signsInOnceAndReadsAgain()
    {
        QFETCH(int, firstFailure);
        SignInHarness s;
        s->build();
        s->signIn(u"reader-1"_s);
        // One entry fails one read: the first call throws it, and the read after the sign-in finds
        // none left and succeeds.
        s->douban->readFailures = {sessionError(DoubanSessionError::Kind(firstFailure))};

        const auto saving = startedDetail(s->state->fetchDoubanBook(kSubject, std::nullopt, true, true));
        QTRY_VERIFY(s.model()); // the shared sign-in opened
        QVERIFY(!saving->done);
        QCOMPARE(s->requests("POST", u"/api/book"_s), 0);
        s.submitPassword();
        QTRY_VERIFY(saving->done);
        QVERIFY(!saving->error);

        // Read again after the sign-in (its own reload included), then saved to the
        // account signed in now.
        QCOMPARE(s->log->count(u"douban.fetchBookDetail(2567698,-)"_s), 2);
        // The last read must stand after the feed was configured for account 1001. A repeat made
        // before the account switch would sit earlier in the log.
        QVERIFY(s->log->lastIndexOf(u"douban.fetchBookDetail(2567698,-)"_s) > s->log->indexOf(u"feed.configure(1001)"_s));
        QCOMPARE(s->lastRequest("POST", u"/api/book"_s).header("x-user-id"), QByteArray("1001"));
        QCOMPARE(saving->detail->id, s->backend.catalogueIds().last());
        QCOMPARE(s->requests("GET", u"/api/book"_s), 2); // the sign-in's and the shelf's
        QVERIFY(!s->state->activeErrorMessage());
    }

    void closingTheSignInFailsAsCancelled()
    {
        SignInHarness s;
        s->build();
        s->douban->readFailures = {sessionError(DoubanSessionError::Kind::NotConnected)};
        const auto saving = startedDetail(s->state->fetchDoubanBook(kSubject, std::nullopt, true, true));
        QTRY_VERIFY(s.model());

        // Closing ends the wait with CancelledError in place of the NotConnected failure that
        // opened the sign-in, and neither a second read nor a save follows.
        s.model()->cancel();
        QTRY_VERIFY(saving->done);
        QVERIFY(TestSupport::holds<CancelledError>(saving->error));
        QCOMPARE(s->log->count(u"douban.fetchBookDetail(2567698,-)"_s), 1);
        QCOMPARE(s->requests("POST", u"/api/book"_s), 0);
        QVERIFY(!s->state->activeErrorMessage()); // reporting on, still silent
    }

    void cancelledAfterTheSignInReadsNoMore()
    {
        SignInHarness s;
        s->build();
        s->douban->readFailures = {sessionError(DoubanSessionError::Kind::Expired)};
        CancellationToken token;
        const auto saving = startedDetail(s->state->fetchDoubanBook(kSubject, std::nullopt, false, true, token));
        const auto other = started(s->state->loginWithDouban()); // keeps the attempt open
        QTRY_VERIFY(s.model());

        // Cancelled while the sign-in is still open. This caller ends without waiting for the
        // password, but the attempt is shared and stays up for loginWithDouban().
        token.cancel();
        QTRY_VERIFY(saving->done);
        QVERIFY(TestSupport::holds<CancelledError>(saving->error));
        QVERIFY(s.model()); // the other caller still waits
        s.submitPassword();
        QTRY_VERIFY(other->succeeded());
        // Still 1 after the sign-in has succeeded, so the cancelled caller did not resume and read
        // again.
        QCOMPARE(s->log->count(u"douban.fetchBookDetail(2567698,-)"_s), 1);
        QCOMPARE(s->requests("POST", u"/api/book"_s), 0);
        QVERIFY(!s->state->activeErrorMessage());
    }

    void aSecondRefusalIsTheAnswer()
    {
        SignInHarness s;
        s->build();
        // The first entry opens the sign-in and the second answers the read made after it. The
        // kinds differ so that the text below tells which one is passed on: the later one,
        // Expired.
        s->douban->readFailures = {sessionError(DoubanSessionError::Kind::NotConnected),
                                   sessionError(DoubanSessionError::Kind::Expired)};
        const auto saving = startedDetail(s->state->fetchDoubanBook(kSubject, std::nullopt, true, true));
        QTRY_VERIFY(s.model());
        s.submitPassword();
        QTRY_VERIFY(saving->done);

        QCOMPARE(TestSupport::messageOf(saving->error), kExpired);
        QCOMPARE(s->state->activeErrorMessage()->text, kExpired);
        QCOMPARE(s->log->count(u"douban.beginLogin"_s), 1); // no second sign-in
        QVERIFY(!s.model());
        QCOMPARE(s->requests("POST", u"/api/book"_s), 0);
    }

    // Which failures reach the banner, by the reporting flag.
    void reportRule_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<bool>("reportsErrors");
        // Empty stands for a cancellation, which must stay off the banner whichever way the flag
        // is set.
        QTest::addColumn<QString>("message");

        for (const bool reports : {true, false}) {
            const char *suffix = reports ? " reported" : " silent";
            QTest::addRow("Douban answer unreadable%s", suffix) << u"read"_s << reports << u"返回了无法识别的数据"_s;
            QTest::addRow("transport cancelled%s", suffix) << u"cancelledRead"_s << reports << QString();
            QTest::addRow("address without scheme%s", suffix) << u"address"_s << reports << u"API 地址无效，请在设置中检查"_s;
            QTest::addRow("save refused%s", suffix) << u"save"_s << reports << u"书名不能为空"_s;
        }
    }

    void reportRule()
    {
        QFETCH(QString, failure);
        QFETCH(bool, reportsErrors);
        QFETCH(QString, message);

        SignInHarness s;
        s->build();
        s->signIn(u"reader-1"_s);
        if (failure == u"read"_s)
            s->douban->readFailures = {sessionError(DoubanSessionError::Kind::InvalidResponse)};
        if (failure == u"cancelledRead"_s)
            s->douban->readFailures = {std::make_exception_ptr(CancelledError())};
        if (failure == u"address"_s)
            s->defaults->setValue(AppState::kAPIBaseURLKey, u"corvanta.test/api"_s);
        // The backend refuses the next POST with 400 and a text of its own; the row expects that
        // same text on the exception and, when reported, on the banner.
        if (failure == u"save"_s)
            s->backend.failNext("POST", u"/api/book"_s, 400, u"书名不能为空"_s);

        const std::exception_ptr error =
            TestSupport::failureOf(s->state->fetchDoubanBook(kSubject, std::nullopt, true, reportsErrors));
        QVERIFY(error);
        if (!message.isEmpty())
            QCOMPARE(TestSupport::messageOf(error), message);
        // Both conditions count: "read" gives true with reporting on and false with it off, while
        // "cancelledRead" gives false either way because its message is empty.
        const bool shown = reportsErrors && !message.isEmpty();
        QCOMPARE(s->state->activeErrorMessage().has_value(), shown);
        if (shown)
            QCOMPARE(s->state->activeErrorMessage()->text, message);
        QVERIFY(!s.model()); // none of these asks for a sign-in
        QCOMPARE(s->requests("GET", u"/api/book"_s), 0);
    }

    // ---- by ISBN ------------------------------------------------------------------------

    void lookupSavesTheMatchedSubject()
    {
        SignInHarness s;
        s->build();
        s->signIn(u"reader-1"_s);
        // Differs from kSubject, so the id in the saved body has to come from the lookup's answer.
        s->douban->lookupSubjectID = u"1007305"_s;

        const BookDetail detail =
            TestSupport::await(s->state->lookupDoubanBook(u"9787536692930"_s, false, true));
        QVERIFY(s->log->contains(u"douban.lookupBook(9787536692930)"_s));
        QCOMPARE(savedBody(*s).value("subjectId"_L1).toString(), u"1007305"_s);
        QCOMPARE(detail.id, s->backend.catalogueIds().last());
        QVERIFY(!detail.owned);
        QCOMPARE(s->requests("GET", u"/api/book"_s), 0);
    }

    void lookupSignsInOnceAndAlwaysReports()
    {
        SignInHarness s;
        s->build();
        // lookupBook draws on the same list of failures as fetchBookDetail. Expired opens the
        // sign-in and InvalidResponse ends the second lookup; the last argument of the call is
        // false, yet the error still reaches the banner.
        s->douban->readFailures = {sessionError(DoubanSessionError::Kind::Expired),
                                   sessionError(DoubanSessionError::Kind::InvalidResponse)};
        const auto saving = startedDetail(s->state->lookupDoubanBook(u"9787536692930"_s, true, false));
        QTRY_VERIFY(s.model());
        s.submitPassword();
        QTRY_VERIFY(saving->done);
        QCOMPARE(TestSupport::messageOf(saving->error), u"返回了无法识别的数据"_s);
        QCOMPARE(s->state->activeErrorMessage()->text, u"返回了无法识别的数据"_s);
        QCOMPARE(s->log->count(u"douban.lookupBook(9787536692930)"_s), 2);
    }

    void stateGoingAwayWhileWaitingForTheSignIn()
    {
        SignInHarness s;
        s->build();
        s->douban->readFailures = {sessionError(DoubanSessionError::Kind::NotConnected)};
        const auto saving = startedDetail(s->state->fetchDoubanBook(kSubject, std::nullopt, true, true));
        QTRY_VERIFY(s.model());
        // Destroys the state while its coroutine waits for the sign-in. The wait must end with
        // CancelledError, or done would stay false and the check below would time out. The outcome
        // is owned outside the state, so it can still be read.
        s->state.reset();
        QTRY_VERIFY(saving->done);
        QVERIFY(TestSupport::holds<CancelledError>(saving->error));
    }
};

QTEST_MAIN(TestSaveDoubanBook)
#include "tst_savedoubanbook.moc"
