#pragma once

// A sign-in attempt over the fake accounts service, for the tests of the sign-in
// screens: the model, its owner's callbacks and a settable clock.

#include "AccountsFixture.h"
#include "FakeHttpServer.h"
#include "core/AppError.h"
#include "signin/DoubanLoginModel.h"

#include <QDateTime>
#include <QFile>
#include <QEventLoop>
#include <QList>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace SignInScreensFixture {

// What the owner of the model saw, and how its hand-over behaves.
struct Owner {
    int handOvers = 0;
    bool holdHandOver = false;               // the hand-over waits while this is set
    std::optional<QString> failHandOverWith; // then fails with this text
    QList<std::exception_ptr> finishes;
};

inline QCoro::Task<> handOver(std::shared_ptr<Owner> owner, QList<QNetworkCookie>)
{
    ++owner->handOvers;
    do {
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    } while (owner->holdHandOver);
    if (owner->failHandOverWith)
        throw AppError(*owner->failHandOverWith);
}

struct Attempt {
    std::shared_ptr<Owner> owner = std::make_shared<Owner>();
    std::shared_ptr<QDateTime> now =
        std::make_shared<QDateTime>(QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC));
    std::unique_ptr<DoubanLoginModel> model;

    Attempt(const DoubanAccountsHosts &hosts, std::chrono::milliseconds pollInterval = std::chrono::milliseconds(5))
    {
        DoubanLoginModel::Options options;
        options.qrPollInterval = pollInterval;
        const auto clock = now;
        options.clock = [clock] { return *clock; };
        const auto seen = owner;
        model = std::make_unique<DoubanLoginModel>(
            std::make_unique<DoubanLoginClient>(hosts),
            [seen](QList<QNetworkCookie> cookies) { return handOver(seen, std::move(cookies)); },
            [seen](std::exception_ptr error) { seen->finishes << error; }, options);
    }

    ~Attempt()
    {
        if (model)
            model->cancel();
    }

    std::function<QDateTime()> clock() const
    {
        const auto clock = now;
        return [clock] { return *clock; };
    }
};

// A script that talks to the page's channel transport directly, with the channel
// library of its own, as a hostile page could: it posts `name` with `body` (a script
// expression) to the bridge's endpoint, passing by the bridge script's own checks.
inline QString rawChannelPost(const QString &name, const QString &body)
{
    QFile library(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    library.open(QIODevice::ReadOnly);
    return QString::fromUtf8(library.readAll())
           + QStringLiteral("\nnew QWebChannel(qt.webChannelTransport, function (channel) {"
                            "  channel.objects.corvantaBridge.post('%1', %2);"
                            "  window.__rawPosted = true;"
                            "}); true")
                 .arg(name, body);
}

// Runs the event loop until `done` holds or the time is up.
inline bool runUntil(const std::function<bool()> &done, int timeoutMs = 20'000)
{
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    check.start(2);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

} // namespace SignInScreensFixture
