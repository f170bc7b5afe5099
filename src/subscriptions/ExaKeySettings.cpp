/*
 * Runs one keychain action at a time and publishes its outcome as state. begin raises the busy
 * flag, the run coroutine awaits the store, and finish lowers the flag, sets status and error text
 * and signals the change. An action can outlive the object, because run is static and holds the
 * store by shared pointer and the object by QPointer.
 */
#include "subscriptions/ExaKeySettings.h"

#include "core/AppError.h"

ExaKeySettings::ExaKeySettings(std::shared_ptr<const ExaKeyStore> store, QObject *parent)
    : QObject(parent)
    , m_store(std::move(store))
{
}

bool ExaKeySettings::begin()
{
    // A request made during a running action is dropped, not queued.
    if (m_busy)
        return false;
    m_busy = true;
    Q_EMIT changed();
    return true;
}

void ExaKeySettings::finish(Status status, QString errorText)
{
    m_busy = false;
    m_status = status;
    m_errorText = std::move(errorText);
    Q_EMIT changed();
}

void ExaKeySettings::refresh()
{
    if (begin())
        run(this, m_store, Action::Refresh, QString());
}

bool ExaKeySettings::save(const QString &typed)
{
    if (m_busy)
        return false;
    QString key;
    try {
        // Checked before the busy flag is raised: a refused key changes only the error text.
        key = ExaKeyStore::acceptedKey(typed);
    } catch (const AppError &refused) {
        m_errorText = refused.message();
        Q_EMIT changed();
        return false;
    }
    begin();
    // The task is dropped on purpose: QCoro starts it at once and it runs to its end unawaited.
    run(this, m_store, Action::Save, std::move(key));
    return true;
}

void ExaKeySettings::remove()
{
    if (begin())
        run(this, m_store, Action::Remove, QString());
}

QCoro::Task<> ExaKeySettings::run(QPointer<ExaKeySettings> self, std::shared_ptr<const ExaKeyStore> store,
                                  Action action, QString key)
{
    // Read before the first suspension, while the object still exists; a failed action hands this
    // status back unchanged.
    const Status before = self->m_status;
    Status after = before;
    QString failure;
    try {
        switch (action) {
        case Action::Refresh: {
            const std::optional<QString> stored = co_await store->read();
            after = stored && !stored->isEmpty() ? Status::Stored : Status::NotStored;
            break;
        }
        case Action::Save:
            co_await store->save(key);
            after = Status::Stored;
            break;
        case Action::Remove:
            co_await store->remove();
            after = Status::NotStored;
            break;
        }
    } catch (...) {
        failure = errorMessage(std::current_exception());
    }
    key.clear();
    // The object may have been destroyed during the await. The keychain work is done all the same;
    // only the report is left out.
    if (!self)
        co_return;
    self->finish(after, failure);
    if (action == Action::Save && failure.isEmpty())
        Q_EMIT self->saved();
}
