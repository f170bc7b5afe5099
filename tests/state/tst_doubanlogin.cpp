// The one Douban sign-in of the application: callers waiting together, leaving
// alone, the hand-over to the backend and the state going away mid-way.

#include "DoubanSignInFixture.h"
#include "FileSizeLimit.h"

#include <QSignalSpy>
#include <QTest>

using namespace AppFixture;
using namespace Qt::StringLiterals;

namespace {

// The tests compare both texts for equality with the dialog's message, so a change in the
// application's wording has to be repeated here.
const QString kUnreadableAnswer = u"服务器返回了无法识别的数据"_s;
const QString kInvalidAddress = u"API 地址无效，请在设置中检查"_s;

// The user id is filled in even when the provider user id is empty. The answer is then well-formed
// and successful, and only the missing provider user id can make the hand-over reject it.
QByteArray userAnswer(const QString &providerUserId)
{
    const QJsonObject user{{u"id"_s, u"user-9"_s}, {u"provider"_s, u"douban"_s},
                           {u"providerUserId"_s, providerUserId}, {u"name"_s, u"豆友"_s}};
    const QJsonObject envelope{{u"code"_s, 200}, {u"data"_s, QJsonObject{{u"user"_s, user}}}};
    return QJsonDocument(envelope).toJson(QJsonDocument::Compact);
}

} // namespace

// Each test builds its own harness, starts one or more callers and then plays the user through
// submitPassword() or the model's cancel(). Callers resume from the event loop, so their end is
// awaited with QTRY_VERIFY. A plain QVERIFY right after a call checks what has to hold before the
// loop runs again.
class TestDoubanLogin : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // ---- one attempt for everyone -----------------------------------------------------

    void callersShareOneAttempt()
    {
        SignInHarness s;
        s->seedShelf(u"1001"_s, {{u"三体"_s, 0}});
        s->build();
        s->log->clear();
        // Created after build(), so the count starts at zero: opening the attempt makes it 1 and
        // closing it makes it 2.
        QSignalSpy loginChanged(s->state.get(), &AppState::doubanLoginChanged);

        const auto first = started(s->state->loginWithDouban());
        // The event loop has not run since the first call, so the second caller must find the
        // attempt already registered.
        const auto second = started(s->state->loginWithDouban());
        QVERIFY(s.model());
        QCOMPARE(loginChanged.count(), 1); // one attempt opened
        QCOMPARE(s->log->count(u"douban.beginLogin"_s), 1);
        QCOMPARE(s->state->doubanConnectionState().kind, DoubanSessionState::Kind::Connecting);
        // The QPointer turns null only when the model object is destroyed. That is a separate
        // event from s.model() becoming null, which happens earlier, when the attempt closes.
        QPointer<DoubanLoginModel> model = s.model();

        s.submitPassword();
        QTRY_VERIFY(first->done);
        QTRY_VERIFY(second->done);
        QVERIFY(first->succeeded());
        QVERIFY(second->succeeded());
        QCOMPARE(s.passwordRequests(), 1);

        // The Douban cookies went to the session; the backend user is published and kept.
        QCOMPARE(s->douban->resolvedCookies.size(), 1);
        QVERIFY(std::any_of(s->douban->resolvedCookies.first().cbegin(), s->douban->resolvedCookies.first().cend(),
                            [](const QNetworkCookie &cookie) { return cookie.name() == "dbcl2"; }));
        QVERIFY(s->state->authUser());
        QCOMPARE(s->state->authUser()->providerUserId, u"1001"_s);
        QCOMPARE(s->state->userID(), u"1001"_s);
        QCOMPARE(s->defaults->value(AppState::kProviderUserIDKey).toString(), u"1001"_s);
        const QJsonDocument stored = QJsonDocument::fromJson(s->defaults->value(AppState::kAuthUserKey).toByteArray());
        QCOMPARE(AuthUser::fromJson(stored.object()).providerUserId, u"1001"_s);
        // Construction already configured the feed once, so the sign-in's entry is the last one,
        // not the first.
        QCOMPARE(s->feed->configured.last(), qMakePair(s->backend.baseUrl().toString(), u"1001"_s));

        // The backend sign-in carries no user header; the list was reloaded before the
        // callers resumed.
        QCOMPARE(s.backendSignIns(), 1);
        QVERIFY(!s->lastRequest("POST", u"/api/auth/douban"_s).hasHeader("x-user-id"));
        QCOMPARE(s->lastRequest("POST", u"/api/auth/douban"_s).body.contains("\"providerUserId\":\"1001\""), true);
        QCOMPARE(s->state->books().size(), 1);

        // The attempt is over: the dialog closes, the session leaves connecting.
        QVERIFY(!s.model());
        QCOMPARE(loginChanged.count(), 2);
        QCOMPARE(s->state->doubanConnectionState().kind, DoubanSessionState::Kind::Connected);
        QTRY_VERIFY(!model); // released from the event loop
        QVERIFY(s->log->indexOf(u"douban.resolveLogin"_s) < s->log->indexOf(u"feed.configure(1001)"_s));
        QVERIFY(!s->state->activeErrorMessage());
    }

    void callerJoiningTheHandOverGetsTheSameOutcome()
    {
        SignInHarness s;
        s->build();
        const auto first = started(s->state->loginWithDouban());
        // Set before the password is submitted. The delay leaves a window in which the backend has
        // the request but the attempt is still open for another caller to join.
        s->backend.delayNext("POST", u"/api/auth/douban"_s, 300);
        s.submitPassword();
        QTRY_COMPARE(s.backendSignIns(), 1); // answered only later
        // The Douban half is complete at this point and only the backend's answer is outstanding.
        QVERIFY(s.model()->authenticated());

        const auto late = started(s->state->loginWithDouban());
        QVERIFY(!late->done);
        QTRY_VERIFY(first->done);
        QTRY_VERIFY(late->done);
        QVERIFY(first->succeeded());
        QVERIFY(late->succeeded());
        // All three counts stay at 1: the late caller repeated neither the Douban sign-in nor the
        // backend request, and got its outcome from the attempt already under way.
        QCOMPARE(s->log->count(u"douban.beginLogin"_s), 1);
        QCOMPARE(s.passwordRequests(), 1);
        QCOMPARE(s.backendSignIns(), 1);
    }

    void aNewCallAfterTheEndOpensANewAttempt()
    {
        SignInHarness s;
        s->build();
        const auto first = started(s->state->loginWithDouban());
        s.model()->cancel();
        // The first caller has to be finished before the next call, so that the second one cannot
        // be taken for a caller joining the old attempt.
        QTRY_VERIFY(first->cancelled());

        const auto second = started(s->state->loginWithDouban());
        QVERIFY(s.model());
        // The log is not cleared in between, so 2 means one beginLogin for each of the two
        // attempts.
        QCOMPARE(s->log->count(u"douban.beginLogin"_s), 2);
        s.submitPassword();
        QTRY_VERIFY(second->succeeded());
    }

    // ---- cancellation ----------------------------------------------------------------

    void alreadyCancelledCallerRegistersNothing()
    {
        SignInHarness s;
        s->build();
        // The token is cancelled before any call, and the same token is used twice: once with no
        // attempt open and once with one open.
        CancellationToken cancelled;
        cancelled.cancel();

        const auto early = started(s->state->loginWithDouban(cancelled));
        QVERIFY(early->cancelled()); // at once
        QVERIFY(!s.model());
        QVERIFY(!s->log->contains(u"douban.beginLogin"_s));

        // With an attempt open, it stays open.
        const auto waiting = started(s->state->loginWithDouban());
        QPointer<DoubanLoginModel> model = s.model();
        const auto late = started(s->state->loginWithDouban(cancelled));
        QVERIFY(late->cancelled());
        QCOMPARE(s.model(), model.data());
        QVERIFY(model->isActive());
        QVERIFY(!waiting->done);
        // Ends the open attempt so that the waiting caller resumes while the harness still exists.
        s.model()->cancel();
        QTRY_VERIFY(waiting->cancelled());
    }

    void oneOfTwoCallersLeaves()
    {
        SignInHarness s;
        s->build();
        CancellationToken leaving;
        const auto staying = started(s->state->loginWithDouban());
        // Only this caller carries the token, so cancelling it must not reach the caller that
        // started the attempt.
        const auto left = started(s->state->loginWithDouban(leaving));
        QPointer<DoubanLoginModel> model = s.model();

        leaving.cancel();
        QTRY_VERIFY(left->done);
        QVERIFY(left->cancelled());
        QVERIFY(!staying->done);
        QCOMPARE(s.model(), model.data());
        QVERIFY(model->isActive());
        QCOMPARE(s->state->doubanConnectionState().kind, DoubanSessionState::Kind::Connecting);

        // The other caller still gets the sign-in.
        s.submitPassword();
        QTRY_VERIFY(staying->succeeded());
        QVERIFY(s->state->authUser());
    }

    void theOnlyCallerLeavingCancelsTheAttempt()
    {
        SignInHarness s;
        s->build();
        CancellationToken leaving;
        const auto only = started(s->state->loginWithDouban(leaving));
        QPointer<DoubanLoginModel> model = s.model();
        // Created after the attempt was opened, so the opening signal is not counted and the
        // single signal expected later is the closing one.
        QSignalSpy loginChanged(s->state.get(), &AppState::doubanLoginChanged);

        leaving.cancel();
        // Not inside cancel(): the attempt closes from the event loop.
        QCOMPARE(s.model(), model.data());
        QVERIFY(model->isActive());
        QCOMPARE(loginChanged.count(), 0);
        QCOMPARE(s->log->count(u"douban.cancelLogin"_s), 0);
        // Even the caller that cancelled has not resumed yet. Up to here the test has not returned
        // to the event loop since cancel().
        QVERIFY(!only->done);
        QTRY_VERIFY(!s.model());
        QCOMPARE(loginChanged.count(), 1);
        // The closed model may be destroyed already or may still be waiting for its release, and
        // both are accepted here. The wait further down insists on the destruction.
        QVERIFY(!model || !model->isActive());
        QCOMPARE(s->log->count(u"douban.cancelLogin"_s), 1);
        QCOMPARE(s->state->doubanConnectionState().kind, DoubanSessionState::Kind::Disconnected);
        QTRY_VERIFY(only->done);
        QVERIFY(only->cancelled());
        QTRY_VERIFY(!model);
        QCOMPARE(s.passwordRequests(), 0);
        QVERIFY(!s->state->activeErrorMessage());
    }

    void closingTheDialogCancelsEveryCaller()
    {
        SignInHarness s;
        s->build();
        const auto first = started(s->state->loginWithDouban());
        const auto second = started(s->state->loginWithDouban());
        // A third caller joins without a task the test could watch. Its outcome can be seen only
        // through the error banner.
        s->state->connectDouban();

        s.model()->cancel();
        // Closing through the dialog takes effect inside cancel(), unlike a token's cancellation,
        // which waits for the event loop.
        QVERIFY(!s.model());
        QTRY_VERIFY(first->done && second->done);
        QVERIFY(first->cancelled());
        QVERIFY(second->cancelled());
        // Lets the caller behind connectDouban() resume as well. Without the wait the banner check
        // could pass before that caller had a chance to set one.
        QTest::qWait(10);
        QVERIFY(!s->state->activeErrorMessage()); // connectDouban drops the cancellation
        QVERIFY(!s->state->authUser());
        QCOMPARE(s->log->count(u"douban.cancelLogin"_s), 1);
    }

    void connectDoubanSignsIn()
    {
        SignInHarness s;
        s->build();
        s->state->connectDouban();
        QVERIFY(s.model());
        s.submitPassword();
        QTRY_VERIFY(s->state->authUser());
        QTRY_VERIFY(!s.model());
        QVERIFY(!s->state->activeErrorMessage());
    }

    // On a full disk the sign-in holds for this run, and the reader hears that the
    // next start will not be signed in.
    void aSignInTheDiskRefusesIsShown()
    {
        SignInHarness s;
        s->build();
        // Writes the settings once while the disk still accepts them, so there are saved bytes to
        // compare with after the refused write.
        QVERIFY(SettingsFile::save(*s->defaults));
        const QByteArray saved = s->defaultsFile();
        const auto waiting = started(s->state->loginWithDouban());
        {
            // The limit object lives only in this block, which covers the whole sign-in and ends
            // before the file is read back.
            const FileSizeLimit full{16}; // not even the lock file is made
            s.submitPassword();
            QTRY_VERIFY(waiting->done);
        }
        QVERIFY(waiting->succeeded());
        QCOMPARE(s->state->authUser()->providerUserId, u"1001"_s);
        QCOMPARE(s->bannerText(), AppState::signInNotSavedText());
        // The file still holds the bytes from before the sign-in: the refused write neither cut it
        // short nor left part of the new account in it.
        QCOMPARE(s->defaultsFile(), saved);
    }

    void signingOutCancelsTheSignInFirst()
    {
        SignInHarness s;
        s->build();
        // An account is present before the attempt starts, so logout() has both an open attempt
        // and a signed-in user to deal with.
        s->signIn(u"p-old"_s);
        const auto first = started(s->state->loginWithDouban());
        const auto second = started(s->state->loginWithDouban());
        // Cleared after the attempt was opened, so the first entry is the first thing logout()
        // does. The attempt must be cancelled before the Douban session is disconnected.
        s->log->clear();

        s->state->logout();
        QVERIFY(!s.model());
        QCOMPARE(s->log->first(), u"douban.cancelLogin"_s);
        QVERIFY(s->log->contains(u"douban.disconnect"_s));
        QTRY_VERIFY(first->done && second->done);
        QVERIFY(first->cancelled());
        QVERIFY(second->cancelled());
        QVERIFY(!s->state->authUser());
    }

    // ---- a failed hand-over keeps everyone waiting -----------------------------------

    void failedHandOverKeepsTheCallersWaiting_data()
    {
        QTest::addColumn<QString>("baseURL"); // empty: the backend's
        QTest::addColumn<QByteArray>("backendAnswer"); // empty: the backend's own
        QTest::addColumn<bool>("douBanFails");
        QTest::addColumn<QString>("message");
        // Requests the failing hand-over sends: 0 when it stops before reaching the backend, 1
        // when the backend's own answer is the failure.
        QTest::addColumn<int>("backendSignIns");

        QTest::newRow("empty provider user id") << QString() << userAnswer(QString()) << false << kUnreadableAnswer << 1;
        QTest::newRow("address without scheme") << u"corvanta.test/api"_s << QByteArray() << false << kInvalidAddress
                                                << 0;
        QTest::newRow("Douban user unknown") << QString() << QByteArray() << true
                                             << u"无法从登录态中识别当前用户"_s << 0;
        // The expected message is the msg text of the answer, passed on unchanged to the dialog.
        QTest::newRow("backend refuses")
            << QString() << QByteArray(R"({"code":500,"msg":"服务器开小差了"})") << false << u"服务器开小差了"_s << 1;
    }

    void failedHandOverKeepsTheCallersWaiting()
    {
        QFETCH(QString, baseURL);
        QFETCH(QByteArray, backendAnswer);
        QFETCH(bool, douBanFails);
        QFETCH(QString, message);
        QFETCH(int, backendSignIns);

        SignInHarness s;
        s->build();
        if (!baseURL.isEmpty())
            s->defaults->setValue(AppState::kAPIBaseURLKey, baseURL);
        if (!backendAnswer.isEmpty()) {
            // The HTTP status follows the body: the refusal goes out with status 500, while the
            // answer without a provider user id goes out with 200 and can fail only on its
            // content.
            const int status = backendAnswer.contains("\"code\":500") ? 500 : 200;
            s->backend.interceptNext("POST", u"/api/auth/douban"_s, FakeResponse::json(backendAnswer, status));
        }
        if (douBanFails)
            s->douban->resolveFailure = std::make_exception_ptr(DoubanSessionError::missingProfile());
        const auto waiting = started(s->state->loginWithDouban());

        s.submitPassword();
        // No message yet counts as an empty string, so the comparison is repeated until the
        // hand-over has failed.
        QTRY_COMPARE(s.model()->errorMessage().value_or(QString()), message);
        QCOMPARE(s.backendSignIns(), backendSignIns);
        // Nothing is stored; the attempt stays open and signed in to Douban.
        QVERIFY(!s->state->authUser());
        QVERIFY(!s->defaults->contains(AppState::kAuthUserKey));
        QVERIFY(!s->defaults->contains(AppState::kProviderUserIDKey));
        QVERIFY(s->feed->configured.size() == 1); // only the construction's
        QVERIFY(s.model()->authenticated());
        QVERIFY(s.model()->isActive());
        // Gives a caller that was wrongly ended the time to resume, which the next check would
        // then notice.
        QTest::qWait(20);
        QVERIFY(!waiting->done);
        QVERIFY(!s->state->activeErrorMessage()); // the dialog's, not the banner's

        // The primary button runs the hand-over again, not the Douban sign-in.
        if (!baseURL.isEmpty())
            s->defaults->setValue(AppState::kAPIBaseURLKey, s->backend.baseUrl().toString());
        // Only the address has to be put back by hand. The row's other faults are left as they
        // are, and the second hand-over must succeed all the same.
        s.model()->submit();
        QTRY_VERIFY(waiting->done);
        QVERIFY(waiting->succeeded());
        QCOMPARE(s.passwordRequests(), 1);
        QCOMPARE(s->state->authUser()->providerUserId, u"1001"_s);
        QCOMPARE(s->defaults->value(AppState::kProviderUserIDKey).toString(), u"1001"_s);
    }

    void signingInAsSomeoneElseResetsTheAccountFirst()
    {
        SignInHarness s;
        // The two shelves differ in size, so the number of books logged tells the states apart: 1
        // for the old account, 0 after the reset and 2 for the new account.
        s->seedShelf(u"p-old"_s, {{u"旧书"_s, 0}});
        s->seedShelf(u"1001"_s, {{u"三体"_s, 0}, {u"球状闪电"_s, 0}});
        s->build();
        s->signIn(u"p-old"_s);
        TestSupport::await(s->state->loadBooks());
        QCOMPARE(s->state->books().size(), 1);
        // Book changes go into the same log as the feed calls, which makes their order comparable.
        connect(s->state.get(), &AppState::booksChanged, this,
                [&s] { s->log->append(u"books(%1)"_s.arg(s->state->books().size())); });

        const auto waiting = started(s->state->loginWithDouban());
        s.submitPassword();
        QTRY_VERIFY(waiting->succeeded());
        const QStringList &log = *s->log;
        // indexOf() gives -1 for a missing entry, and -1 would pass the comparison below, so the
        // reset's presence is checked first.
        QVERIFY(log.indexOf(u"books(0)"_s) >= 0);
        QVERIFY(log.indexOf(u"books(0)"_s) < log.indexOf(u"feed.configure(1001)"_s));
        QVERIFY(log.indexOf(u"feed.configure(1001)"_s) < log.indexOf(u"books(2)"_s));
        QCOMPARE(s->state->books().size(), 2);
    }

    // ---- the state going away --------------------------------------------------------

    void destroyingTheStateMidSignIn_data()
    {
        // The second column matters only when the first is true, since without a hand-over there
        // is nothing that could fail.
        QTest::addColumn<bool>("handingOver");
        QTest::addColumn<bool>("handOverFailed");
        QTest::newRow("dialog open") << false << false;
        QTest::newRow("hand-over running") << true << false;
        QTest::newRow("hand-over failed") << true << true;
    }

    void destroyingTheStateMidSignIn()
    {
        QFETCH(bool, handingOver);
        QFETCH(bool, handOverFailed);
        SignInHarness s;
        s->build();
        const auto first = started(s->state->loginWithDouban());
        const auto second = started(s->state->loginWithDouban());
        s->state->connectDouban();
        QPointer<DoubanLoginModel> model = s.model();
        if (handingOver) {
            // The answer without a provider user id leaves the dialog open with an error. The one
            // that never comes keeps the hand-over suspended while the state is destroyed.
            s->backend.interceptNext("POST", u"/api/auth/douban"_s,
                                     handOverFailed ? FakeResponse::json(userAnswer(QString()))
                                                    : FakeResponse::neverAnswer());
            s.submitPassword();
            QTRY_COMPARE(s.backendSignIns(), 1);
            // The request is counted before its answer has been handled, so the test also waits
            // for the message. Otherwise this row could repeat the case of a running hand-over.
            if (handOverFailed)
                QTRY_COMPARE(model->errorMessage().value_or(QString()), kUnreadableAnswer);
        }

        s->state.reset();
        // Checked without returning to the event loop: the model must be destroyed together with
        // the state, not released later.
        QVERIFY(!model);
        // The callers resume after the state is gone and must end as cancelled, not stay
        // suspended.
        QTRY_VERIFY(first->done && second->done);
        QVERIFY(first->cancelled());
        QVERIFY(second->cancelled());
        QTest::qWait(20); // connectDouban's caller resumes too, touching nothing
    }
};

QTEST_MAIN(TestDoubanLogin)
#include "tst_doubanlogin.moc"
