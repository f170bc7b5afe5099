/*
 * Holds the list of toasts and announces each change by id. An action calls showLoading(), keeps
 * the returned id and passes it to showSuccess() or showFailure(), which change the item and then
 * schedule its removal. m_dismissTasks keeps at most one cancel function per id, and a change of
 * phase cancels the old one first, so an earlier delay cannot remove a toast that is loading
 * again.
 */
#include "ui/AppNotificationCenter.h"

#include <QPointer>
#include <QTimerEvent>

AppNotificationCenter::AppNotificationCenter(QObject *parent, Scheduler scheduler)
    : QObject(parent), m_scheduler(std::move(scheduler))
{
    if (!m_scheduler) {
        // QObject timers run on the monotonic clock and die with the centre.
        m_scheduler = [this](std::chrono::milliseconds delay, std::function<void()> fire) -> std::function<void()> {
            const int timerId = startTimer(delay, Qt::PreciseTimer);
            m_timers.insert(timerId, std::move(fire));
            // Does nothing once the timer has fired, because timerEvent() has then already taken
            // the entry out of m_timers.
            return [this, timerId] {
                if (m_timers.remove(timerId))
                    killTimer(timerId);
            };
        };
    }
}

AppNotificationCenter::~AppNotificationCenter()
{
    // Cancelled in the destructor's body, while m_timers, which the built-in cancel functions use,
    // still exists. The map is moved out first, so the loop does not depend on the member.
    const auto tasks = std::exchange(m_dismissTasks, {});
    for (const auto &cancel : tasks)
        cancel();
}

const AppNotificationItem *AppNotificationCenter::item(const QUuid &id) const
{
    for (const auto &item : m_items) {
        // The pointer leads into m_items and is good only until the list changes: look the item up
        // again instead of keeping it.
        if (item.id == id)
            return &item;
    }
    return nullptr;
}

QUuid AppNotificationCenter::showLoading(const QString &key, const QString &title, const QString &message)
{
    for (auto &item : m_items) {
        if (item.key == key) {
            // Copied before the signal, since a slot may change the list and leave `item`
            // dangling.
            const QUuid id = item.id;
            cancelDismiss(id);
            item.phase = AppNotificationPhase::Loading;
            item.title = title;
            item.message = message;
            item.retry = nullptr;
            Q_EMIT itemChanged(id);
            return id;
        }
    }
    AppNotificationItem item;
    item.id = QUuid::createUuid();
    item.key = key;
    item.title = title;
    item.message = message;
    m_items.append(item);
    Q_EMIT itemInserted(item.id);
    return item.id;
}

void AppNotificationCenter::showSuccess(const QUuid &id, const QString &title, const QString &message)
{
    // If the toast was closed meanwhile, update() finds no item, and the scheduled dismiss later
    // removes nothing and emits nothing.
    update(id, AppNotificationPhase::Success, title, message, nullptr);
    scheduleDismiss(id, kSuccessDelay);
}

void AppNotificationCenter::showFailure(const QUuid &id, const QString &title, const QString &message,
                                        std::function<void()> retry)
{
    update(id, AppNotificationPhase::Failure, title, message, std::move(retry));
    scheduleDismiss(id, kFailureDelay);
}

void AppNotificationCenter::dismiss(const QUuid &id)
{
    cancelDismiss(id);
    const auto removed = m_items.removeIf([&](const AppNotificationItem &item) { return item.id == id; });
    // Emitted after the removal, so item(id) is already null in the slots. A second dismiss of the
    // same id is silent.
    if (removed > 0)
        Q_EMIT itemRemoved(id);
}

void AppNotificationCenter::update(const QUuid &id, AppNotificationPhase phase, const QString &title,
                                   const QString &message, std::function<void()> retry)
{
    cancelDismiss(id);
    for (auto &item : m_items) {
        if (item.id == id) {
            item.phase = phase;
            item.title = title;
            item.message = message;
            item.retry = std::move(retry);
            Q_EMIT itemChanged(id);
            // Leaves the loop at once, as a slot may have changed the list.
            return;
        }
    }
}

void AppNotificationCenter::scheduleDismiss(const QUuid &id, std::chrono::milliseconds delay)
{
    cancelDismiss(id);
    // A scheduler passed in from outside may still fire after the centre is gone.
    QPointer self(this);
    m_dismissTasks.insert(id, m_scheduler(delay, [self, id] {
        if (!self)
            return;
        // The task is over: forget it before removing, so dismiss cancels nothing.
        self->m_dismissTasks.remove(id);
        self->dismiss(id);
    }));
}

void AppNotificationCenter::cancelDismiss(const QUuid &id)
{
    // For an id without a task, take() gives an empty function.
    if (const auto cancel = m_dismissTasks.take(id))
        cancel();
}

void AppNotificationCenter::timerEvent(QTimerEvent *event)
{
    // Qt timers repeat, so the timer is killed on its first firing to make it a single shot.
    const auto fire = m_timers.take(event->timerId());
    killTimer(event->timerId());
    if (fire)
        fire();
}
