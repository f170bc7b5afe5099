/*
 * Drives the reading session of AppState through start, pause, resume and finish, and checks which
 * reading time is kept, sent and shown. ReaderFixture supplies a signed-in reader with one loaded
 * book and an empty log. Session time comes from a clock the tests advance by hand, so it is
 * exact, while backend delays pass in real time and are awaited. Finishing sends the book's total
 * plus the seconds read and then reloads the list; later tests change the address, the account or
 * the token while one of these requests is under way.
 */
#include "AppStateFixture.h"

#include <QJsonArray>
#include <QSignalSpy>

using namespace AppFixture;
using namespace TestSupport;
using namespace Qt::StringLiterals;

namespace {

const QString kUser = u"reader-1"_s;
// Expected when the save itself went through but the server address changed before finishing was
// complete.
const QString kStaleSaveText = u"服务器地址已更改，请重新保存阅读时间"_s;

// The total has to travel as JSON text. A number in its place gives the marker, so the comparison
// fails even when the value is right.
QString sentTotal(const RecordedRequest &request)
{
    const QJsonValue value = QJsonDocument::fromJson(request.body).object().value("readingSeconds"_L1);
    return value.isString() ? value.toString() : u"<not text>"_s;
}

QByteArray envelope(const QJsonValue &data)
{
    return QJsonDocument(QJsonObject{{u"code"_s, 200}, {u"data"_s, data}}).toJson(QJsonDocument::Compact);
}

// A signed-in reader whose shelf holds one book with `seconds` read so far, loaded.
struct ReaderFixture {
    // The shelf is filled before the list is loaded, because listed() takes the first entry and
    // needs one to be there. The log is cleared last, so a test sees only the entries of its own
    // session.
    explicit ReaderFixture(qint64 seconds = 1000, Harness::Options options = {})
        : h(options)
    {
        bookID = h.seedShelf(kUser, {{u"三体"_s, seconds}}).first();
        h.build();
        h.signIn(kUser);
        TestSupport::await(h.state->loadBooks());
        h.log->clear();
    }

    UserBook listed() const { return h.state->books().first(); }
    int saves() const { return h.requests("PATCH", u"/api/userBook"_s); }
    // The fixture's own load counts as well: 1 means the list was not reloaded, 2 means it was
    // reloaded once.
    int loads() const { return h.requests("GET", u"/api/book"_s); }
    // Dereferences the optional, so a session must exist. Tests that compare with an earlier state
    // take a copy first.
    const ReadingSession &session() const { return *h.state->readingSession(); }

    Harness h;
    QString bookID;
};

} // namespace

class TestReadingSession : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before every test and data row. This variable alone can make the address invalid, as
    // invalidAddressFailsTheSave shows, so a value from the shell or from an aborted test must not
    // reach the next harness.
    void init() { qunsetenv("CORVANTA_API_BASE_URL"); }

    // ---- start, pause, resume ----------------------------------------------------------

    void startShowsTheTimer()
    {
        ReaderFixture f;
        f.h.state->startReading(f.listed());

        QVERIFY(f.h.state->readingSession());
        QCOMPARE(f.session().book, f.listed());
        QCOMPARE(f.session().accumulated, 0.0);
        QCOMPARE(f.session().startedAt, f.h.clock.current);
        QVERIFY(f.session().isRunning());
        QVERIFY(!f.session().isSaving);
        // The log must match as a whole, so an additional or reordered call fails as well as a
        // missing one.
        QCOMPARE(*f.h.log, (QStringList{u"status.ensure"_s, u"status.update"_s, u"status.startTimer"_s,
                                        u"window.show"_s}));
        QCOMPARE(f.h.readingWindow->closeButtonEnabled, false);
    }

    void startIsIgnoredWhileASessionExists_data()
    {
        QTest::addColumn<QString>("phase");
        QTest::newRow("running") << u"running"_s;
        QTest::newRow("paused") << u"paused"_s;
        QTest::newRow("saving") << u"saving"_s;
    }

    void startIsIgnoredWhileASessionExists()
    {
        QFETCH(QString, phase);
        ReaderFixture f;
        f.h.state->startReading(f.listed());
        f.h.clock.advance(5);
        // The phases build on each other: the running row skips this stop, the paused row ends
        // with it, and the saving row begins its save from the paused session.
        if (phase != "running"_L1)
            f.h.state->stopReading();
        // Holds the unfinished task beyond the block that starts it, so that it can be awaited at
        // the end.
        std::optional<QCoro::Task<>> saving;
        if (phase == "saving"_L1) {
            f.h.backend.delayNext("PATCH", u"/api/userBook"_s, 200);
            saving = f.h.state->finishReading();
            // Checked right after the call: finishReading() must mark the session as saving before
            // it first suspends.
            QVERIFY(f.session().isSaving);
        }
        const ReadingSession before = f.session();
        QSignalSpy changed(f.h.state.get(), &AppState::readingSessionChanged);
        f.h.state->startReading(makeBook(u"other"_s, u"别的书"_s));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(f.session(), before);
        // The delayed save has to end while the fixture it works on still exists.
        if (saving)
            TestSupport::await(std::move(*saving));
    }

    void pauseAndResume()
    {
        ReaderFixture f;
        QSignalSpy changed(f.h.state.get(), &AppState::readingSessionChanged);
        f.h.state->stopReading(); // no session
        f.h.state->resumeReading();
        QCOMPARE(changed.count(), 0);

        f.h.state->startReading(f.listed());
        f.h.state->resumeReading(); // running already
        // The one change is the start; resuming a running session must not signal.
        QCOMPARE(changed.count(), 1);

        f.h.clock.advance(12.5);
        f.h.log->clear();
        f.h.state->stopReading();
        QCOMPARE(f.session().accumulated, 12.5);
        QVERIFY(!f.session().isRunning());
        QCOMPARE(*f.h.log, (QStringList{u"status.update"_s, u"window.closeOn"_s}));
        f.h.state->stopReading(); // paused already
        QCOMPARE(changed.count(), 2);

        f.h.clock.advance(100); // paused time does not count
        f.h.log->clear();
        f.h.state->resumeReading();
        QCOMPARE(f.session().startedAt, f.h.clock.current);
        QCOMPARE(*f.h.log, (QStringList{u"status.update"_s, u"window.show"_s}));
        QCOMPARE(f.h.readingWindow->closeButtonEnabled, false);
        f.h.clock.advance(2.5);
        // 12.5 s before the pause and 2.5 s after it give 15.0, and the 100 s in between are left
        // out.
        QCOMPARE(f.session().elapsedSeconds(f.h.clock.current), 15.0);
    }

    // ---- finishing --------------------------------------------------------------------

    void savedTotal_data()
    {
        QTest::addColumn<QList<double>>("intervals"); // running intervals, paused between
        QTest::addColumn<bool>("pausedAtEnd");
        QTest::addColumn<QString>("sent"); // empty: nothing is saved

        // 1000 + 90.7 is 1090.7, and the fraction is cut off, not rounded up to 1091.
        QTest::newRow("90.7 s running") << QList<double>{90.7} << false << u"1090"_s;
        QTest::newRow("59.9 s, paused") << QList<double>{59.9} << true << u"1059"_s;
        // Less than one whole second would not change the total, so no request is expected.
        QTest::newRow("0.6 s") << QList<double>{0.6} << false << QString();
        QTest::newRow("0.6 s, paused") << QList<double>{0.6} << true << QString();
        QTest::newRow("exactly 1 s") << QList<double>{1.0} << false << u"1001"_s;
        // 30.5 + 29.6 is 60.1, which gives 1060. Cutting each interval to whole seconds first
        // would give 30 + 29 and only 1059, so fractions must be carried across a pause.
        QTest::newRow("two intervals") << QList<double>{30.5, 29.6} << false << u"1060"_s;
    }

    void savedTotal()
    {
        QFETCH(QList<double>, intervals);
        QFETCH(bool, pausedAtEnd);
        QFETCH(QString, sent);

        ReaderFixture f(1000);
        f.h.state->startReading(f.listed());
        for (qsizetype i = 0; i < intervals.size(); ++i) {
            if (i > 0) {
                f.h.state->stopReading();
                // Time passes during the pause too. If it counted, the two intervals would end at
                // 1067 instead of 1060.
                f.h.clock.advance(7);
                f.h.state->resumeReading();
            }
            f.h.clock.advance(intervals.at(i));
        }
        if (pausedAtEnd)
            f.h.state->stopReading();
        const ReadingSession before = f.session();
        // Created just before finishing, so a count of zero shows that the saving state was not
        // even published for a moment.
        QSignalSpy changed(f.h.state.get(), &AppState::readingSessionChanged);

        TestSupport::await(f.h.state->finishReading());

        if (sent.isEmpty()) {
            // Silent: the session goes on as if nothing had happened.
            QCOMPARE(f.saves(), 0);
            QCOMPARE(changed.count(), 0);
            QCOMPARE(f.session(), before);
            return;
        }
        QCOMPARE(f.saves(), 1);
        QCOMPARE(sentTotal(f.h.lastRequest("PATCH", u"/api/userBook"_s)), sent);
        QCOMPARE(f.h.backend.shelfEntry(kUser, f.bookID)->readingSeconds, sent.toLongLong());
    }

    void successfulSaveEndsTheSession()
    {
        ReaderFixture f(1000);
        f.h.state->startReading(f.listed());
        f.h.clock.advance(59.9);
        f.h.log->clear();
        QList<ReadingSession> seen;
        // The last signal comes when the session is already gone, so an empty session is recorded
        // in its place instead of dereferencing nothing.
        connect(f.h.state.get(), &AppState::readingSessionChanged, this,
                [&] { seen.append(f.h.state->readingSession().value_or(ReadingSession{})); });

        TestSupport::await(f.h.state->finishReading());

        QVERIFY(!f.h.state->readingSession());
        // Saving was published first: paused, with every second read.
        QVERIFY(!seen.isEmpty());
        QVERIFY(seen.first().isSaving);
        QVERIFY(!seen.first().isRunning());
        // The session keeps the fraction although only 59 whole seconds are sent.
        QCOMPARE(seen.first().accumulated, 59.9);
        QCOMPARE(f.loads(), 2); // the list was reloaded
        QCOMPARE(f.listed().readingSeconds, 1059);
        const QStringList expected{u"status.update"_s, u"window.closeOff"_s, u"status.hide"_s, u"window.finish"_s};
        QCOMPARE(*f.h.log, expected);
        QVERIFY(!f.h.state->activeErrorMessage());
    }

    void failedSaveKeepsTheSessionPaused()
    {
        ReaderFixture f(1000);
        f.h.state->startReading(f.listed());
        f.h.clock.advance(59.9);
        f.h.backend.failNext("PATCH", u"/api/userBook"_s, 500, u"保存失败"_s);

        TestSupport::await(f.h.state->finishReading());

        QVERIFY(f.h.state->readingSession());
        QVERIFY(!f.session().isSaving);
        QVERIFY(!f.session().isRunning());
        QCOMPARE(f.session().accumulated, 59.9);
        QCOMPARE(f.session().errorMessage, u"保存失败"_s);
        QCOMPARE(f.h.readingWindow->closeButtonEnabled, true);
        QCOMPARE(f.h.bannerText(), u"保存失败"_s);
        // A failed save must not reload the list, so only the fixture's load is counted.
        QCOMPARE(f.loads(), 1);

        f.h.state->resumeReading();
        QVERIFY(!f.session().errorMessage);
        // 59.9 + 10.5 is 70.4, so the second save sends 1070. Had the failed save cut the kept
        // time to 59, the sum would be 69.5 and the total 1069.
        f.h.clock.advance(10.5);
        TestSupport::await(f.h.state->finishReading());
        QVERIFY(!f.h.state->readingSession());
        QCOMPARE(sentTotal(f.h.lastRequest("PATCH", u"/api/userBook"_s)), u"1070"_s);
    }

    void invalidAddressFailsTheSave()
    {
        ReaderFixture f(1000);
        f.h.state->startReading(f.listed());
        f.h.clock.advance(5);
        qputenv("CORVANTA_API_BASE_URL", QByteArray());
        TestSupport::await(f.h.state->finishReading());
        // Removed before the checks, because a failing check leaves the function at once and would
        // skip this line.
        qunsetenv("CORVANTA_API_BASE_URL");
        QCOMPARE(f.session().errorMessage, u"API 地址无效，请在设置中检查"_s);
        QVERIFY(!f.session().isSaving);
        QCOMPARE(f.h.bannerText(), u"API 地址无效，请在设置中检查"_s);
    }

    void finishIsIgnoredWhileSaving()
    {
        ReaderFixture f;
        f.h.state->startReading(f.listed());
        f.h.clock.advance(5);
        f.h.backend.delayNext("PATCH", u"/api/userBook"_s, 200);
        auto first = f.h.state->finishReading();
        // Returns while the first save is still delayed. It must neither send a second request nor
        // disturb the first.
        TestSupport::await(f.h.state->finishReading());
        f.h.state->resumeReading();
        f.h.state->stopReading();
        QVERIFY(f.session().isSaving);
        TestSupport::await(std::move(first));
        QCOMPARE(f.saves(), 1);
        QVERIFY(!f.h.state->readingSession());
    }

    // ---- reading time is never lost ----------------------------------------------------

    // The reload after a save fails: the confirmed total is in the list at once, and the
    // next session, even when started from a copy kept from before, builds on it.
    void confirmedTotalSurvivesAFailedReload_data()
    {
        QTest::addColumn<std::optional<qint64>>("answered"); // none: the backend echoes the total
        QTest::addColumn<bool>("listed");                    // the book is in the list
        QTest::addColumn<qint64>("confirmed");

        QTest::newRow("echoed total") << std::optional<qint64>() << true << qint64(1059);
        // The backend's answer wins over the local sum: 1000 + 59 would be 1059, but 2000 is what
        // must be kept.
        QTest::newRow("backend's own total") << std::optional<qint64>(2000) << true << qint64(2000);
        QTest::newRow("book not in the list") << std::optional<qint64>() << false << qint64(1059);
    }

    void confirmedTotalSurvivesAFailedReload()
    {
        QFETCH(std::optional<qint64>, answered);
        QFETCH(bool, listed);
        QFETCH(qint64, confirmed);

        ReaderFixture f(1000);
        const UserBook staleCopy = f.listed();
        if (!listed) {
            // Only this one answer is empty. The book stays on the backend's shelf, so saving it
            // still works.
            f.h.backend.interceptNext("GET", u"/api/book"_s, FakeResponse::json(envelope(QJsonArray())));
            TestSupport::await(f.h.state->loadBooks());
            QVERIFY(f.h.state->books().isEmpty());
        }

        f.h.state->startReading(staleCopy);
        f.h.clock.advance(59.9);
        if (answered)
            f.h.backend.interceptNext(
                "PATCH", u"/api/userBook"_s,
                FakeResponse::json(envelope(QJsonObject{{u"readingSeconds"_s, QString::number(*answered)}})));
        // Set after the load above, which would otherwise use up the failure. The next list
        // request is then the reload that follows the save.
        f.h.backend.failNext("GET", u"/api/book"_s, 500, u"列表加载失败"_s);
        TestSupport::await(f.h.state->finishReading());

        QVERIFY(!f.h.state->readingSession());
        QCOMPARE(f.h.bannerText(), u"列表加载失败"_s);
        if (listed)
            QCOMPARE(f.listed().readingSeconds, confirmed);

        // A sheet still holds the copy from before the save.
        f.h.state->startReading(staleCopy);
        QCOMPARE(f.session().book.readingSeconds, confirmed);
        f.h.clock.advance(10);
        TestSupport::await(f.h.state->finishReading());
        // Ten more seconds on the confirmed total give 1069 or 2010. Building on the stale copy
        // would send 1010 and lose the first session's time.
        QCOMPARE(f.h.backend.shelfEntry(kUser, f.bookID)->readingSeconds, confirmed + 10);
    }

    void newSessionStartsFromTheListedEntry()
    {
        ReaderFixture f(1000);
        const UserBook staleCopy = f.listed();
        // Changes the backend directly, so the copy taken before still says 1000 while the
        // reloaded list says 1500.
        f.h.backend.putOnShelf(kUser, f.bookID, false, 1500); // read elsewhere meanwhile
        TestSupport::await(f.h.state->loadBooks());
        f.h.state->startReading(staleCopy);
        QCOMPARE(f.session().book, f.listed());
        QCOMPARE(f.session().book.readingSeconds, 1500);
    }

    // ---- saves whose outcome no longer fits ---------------------------------------------

    void staleOutcomeLeavesTheSavingState_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("expectedText");
        QTest::newRow("save succeeded") << false << kStaleSaveText;
        QTest::newRow("save failed") << true << u"保存失败"_s;
    }

    void staleOutcomeLeavesTheSavingState()
    {
        QFETCH(bool, fails);
        QFETCH(QString, expectedText);

        ReaderFixture f(1000);
        f.h.state->startReading(f.listed());
        f.h.clock.advance(59.9);
        if (fails)
            f.h.backend.interceptNext("PATCH", u"/api/userBook"_s,
                                      FakeResponse::json(R"({"code":500,"msg":"保存失败"})", 500).withDelay(300));
        else
            f.h.backend.delayNext("PATCH", u"/api/userBook"_s, 300);
        auto finishing = f.h.state->finishReading();
        // The address may change only once the request has arrived. Changed earlier, the save
        // could go to the new address and there would be no stale outcome to test.
        QTRY_COMPARE(f.saves(), 1);
        const QString backendAddress = f.h.defaults->value(AppState::kAPIBaseURLKey).toString();
        f.h.defaults->setValue(AppState::kAPIBaseURLKey, u"http://127.0.0.1:1"_s);
        TestSupport::await(std::move(finishing));

        // The same session, paused with its time and a text, able to close and save again.
        QVERIFY(f.h.state->readingSession());
        QVERIFY(!f.session().isSaving);
        QVERIFY(!f.session().isRunning());
        QCOMPARE(f.session().accumulated, 59.9);
        // A failure keeps its own text, while a success that no longer fits gets the text asking
        // to save again.
        QCOMPARE(f.session().errorMessage, expectedText);
        QCOMPARE(f.h.readingWindow->closeButtonEnabled, true);
        QVERIFY(!f.h.state->activeErrorMessage());
        QCOMPARE(f.loads(), 1);
        QCOMPARE(f.listed().readingSeconds, 1000); // a stale answer writes nothing

        // Saving again sends the same total, never more.
        f.h.defaults->setValue(AppState::kAPIBaseURLKey, backendAddress);
        TestSupport::await(f.h.state->finishReading());
        QVERIFY(!f.h.state->readingSession());
        // In the first row the backend has stored 1059 already. Since the list and the session
        // still start from 1000, the repeated save sends 1059 again; adding 59.9 to the stored
        // total would have made it 1118.
        QCOMPARE(f.h.backend.shelfEntry(kUser, f.bookID)->readingSeconds, 1059);
    }

    void serverChangeDuringTheReloadLeavesTheSavingState()
    {
        ReaderFixture f(1000);
        f.h.state->startReading(f.listed());
        f.h.clock.advance(20);
        f.h.backend.delayNext("GET", u"/api/book"_s, 300);
        auto finishing = f.h.state->finishReading();
        // The second list request shows that the save has been answered and the reload is waiting,
        // so the address changes between the two steps.
        QTRY_COMPARE(f.loads(), 2);
        f.h.defaults->setValue(AppState::kAPIBaseURLKey, u"http://127.0.0.1:1"_s);
        TestSupport::await(std::move(finishing));
        QVERIFY(f.h.state->readingSession());
        QVERIFY(!f.session().isSaving);
        QCOMPARE(f.session().errorMessage, kStaleSaveText);
        // 1000 + 20, written to the list from the save's answer, since the delayed reload had not
        // come back by then.
        QCOMPARE(f.listed().readingSeconds, 1020); // the confirmed total landed before
    }

    void cancelledSaveShowsNoText()
    {
        ReaderFixture f(1000);
        f.h.state->startReading(f.listed());
        f.h.clock.advance(30);
        // With no answer ever coming, only the token can end the wait.
        f.h.backend.interceptNext("PATCH", u"/api/userBook"_s, FakeResponse::neverAnswer());
        CancellationToken token;
        auto finishing = f.h.state->finishReading(token);
        QTRY_COMPARE(f.saves(), 1);
        token.cancel();
        TestSupport::await(std::move(finishing));

        QVERIFY(f.h.state->readingSession());
        QVERIFY(!f.session().isSaving);
        QVERIFY(!f.session().errorMessage);
        // Cancelling costs no reading time: the 30 seconds stay in the paused session for another
        // save.
        QCOMPARE(f.session().accumulated, 30.0);
        QCOMPARE(f.h.readingWindow->closeButtonEnabled, true);
        QVERIFY(!f.h.state->activeErrorMessage());
    }

    void signOutDuringASave()
    {
        ReaderFixture f(1000);
        f.h.state->startReading(f.listed());
        f.h.clock.advance(30);
        f.h.backend.delayNext("PATCH", u"/api/userBook"_s, 300);
        auto finishing = f.h.state->finishReading();
        QTRY_COMPARE(f.saves(), 1);
        f.h.state->logout();
        QVERIFY(!f.h.state->readingSession());
        // Both spies are created after logout() has made its own changes, so they count only what
        // the late answer causes.
        QSignalSpy changed(f.h.state.get(), &AppState::readingSessionChanged);
        QSignalSpy booksChanged(f.h.state.get(), &AppState::booksChanged);
        TestSupport::await(std::move(finishing));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(booksChanged.count(), 0);
        QCOMPARE(f.loads(), 1); // not reloaded
        QVERIFY(!f.h.state->activeErrorMessage());
    }

    void accountSwitchDropsTheSessionUnsaved()
    {
        ReaderFixture f(1000);
        f.h.state->startReading(f.listed());
        f.h.clock.advance(300);
        f.h.signIn(u"reader-2"_s);
        QVERIFY(!f.h.state->readingSession());
        // The log runs on from the start of the session, so its last two entries are what the
        // account switch adds: the status is hidden and the window is closed.
        QCOMPARE(*f.h.log, (QStringList{u"status.ensure"_s, u"status.update"_s, u"status.startTimer"_s,
                                        u"window.show"_s, u"status.hide"_s, u"window.finish"_s}));
        QCOMPARE(f.saves(), 0);
    }
};

QTEST_GUILESS_MAIN(TestReadingSession)
#include "tst_readingsession.moc"
