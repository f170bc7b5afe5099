#pragma once

// An AppState whose Douban sign-ins run the real sign-in model and accounts client
// against a scripted accounts service on 127.0.0.1, with the recording Douban session
// fake and the in-memory backend. Header-only.

#include "../signin/AccountsFixture.h"
#include "AppStateFixture.h"
#include "core/Async.h"
#include "douban/DoubanSessionError.h"

#include <QSignalSpy>

namespace AppFixture {

// What a task ended with; `done` once it has.
struct Outcome {
    bool done = false;
    TaskOutcome<> result;

    bool succeeded() const { return done && result.succeeded(); }
    bool cancelled() const { return done && TestSupport::holds<CancelledError>(result.error()); }
};

inline QCoro::Task<> recordInto(QCoro::Task<> task, std::shared_ptr<Outcome> outcome)
{
    outcome->result = co_await capture(std::move(task));
    outcome->done = true;
}

// Starts `task` and returns its outcome, filled in when it ends.
inline std::shared_ptr<Outcome> started(QCoro::Task<> task)
{
    auto outcome = std::make_shared<Outcome>();
    recordInto(std::move(task), outcome);
    return outcome;
}

class SignInHarness {
public:
    explicit SignInHarness(Harness::Options options = {})
    {
        if (!accounts.listen())
            throw std::runtime_error("the fake accounts service cannot listen");
        AccountsFixture::serveLoginPage(accounts);
        accounts.route("POST", AccountsFixture::actionPath(u"basic"_s), AccountsFixture::signedIn());
        options.loginClient = [server = &accounts] {
            return std::make_unique<DoubanLoginClient>(AccountsFixture::hostsFor(*server));
        };
        h.emplace(std::move(options));
    }
    ~SignInHarness()
    {
        h.reset();
        // Finished attempts go with deleteLater; their clients close their connections
        // before the accounts service goes away.
        QTest::qWait(20);
    }

    Harness &operator*() { return *h; }
    Harness *operator->() { return &*h; }

    // The open attempt's model; null while none is open.
    DoubanLoginModel *model() const
    {
        DoubanLoginPort *login = h->state->doubanLogin();
        return login ? login->model() : nullptr;
    }

    // The reader signs in with account and password in the open attempt.
    void submitPassword()
    {
        DoubanLoginModel *login = model();
        QVERIFY(login);
        login->select(DoubanLoginModel::Mode::Password);
        login->setAccount(u"reader@example.com"_s);
        login->setPassword(u"secret-password"_s);
        login->submit();
    }

    int passwordRequests() const { return accounts.requestCount("POST", AccountsFixture::actionPath(u"basic"_s)); }
    int backendSignIns() const { return h->requests("POST", u"/api/auth/douban"_s); }

    FakeHttpServer accounts; // outlives the harness: the attempts' connections end first
    std::optional<Harness> h;
};

} // namespace AppFixture
