/*
 * Passes profile requests to the web engine module and queues handlers that come before the
 * profile exists, until announceCreated runs them.
 */
#include "web/WebProfile.h"

#include "web/WebEngine.h"
#include "web/WebEngineModule.h"

#include <QList>
#include <QPointer>

namespace {

struct Waiter {
    QPointer<QObject> context;
    std::function<void(QWebEngineProfile *)> handler;
};

QList<Waiter> &waiters()
{
    static QList<Waiter> list;
    return list;
}

} // namespace

namespace WebProfile {

QWebEngineProfile *shared()
{
    WebEngine *engine = WebEngineModule::engine();
    return engine ? engine->sharedProfile() : nullptr;
}

bool exists()
{
    // isLoaded() is tested first, since engine() would open the module.
    return WebEngineModule::isLoaded() && WebEngineModule::engine()->profileExists();
}

void whenCreated(QObject *context, std::function<void(QWebEngineProfile *)> handler)
{
    if (exists()) {
        handler(shared());
        return;
    }
    waiters().append({context, std::move(handler)});
}

void announceCreated(QWebEngineProfile *profile)
{
    // The queue is emptied before any handler runs, so a handler that calls whenCreated cannot
    // change the list being walked.
    const QList<Waiter> pending = std::exchange(waiters(), {});
    for (const Waiter &waiter : pending)
        if (waiter.context)
            waiter.handler(profile);
}

} // namespace WebProfile
