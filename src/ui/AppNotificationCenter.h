#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <chrono>
#include <functional>

enum class AppNotificationPhase { Loading, Success, Failure };

// One toast. `key` names the caller's action: at most one item per key.
struct AppNotificationItem {
    QUuid id;
    QString key;
    AppNotificationPhase phase = AppNotificationPhase::Loading;
    QString title;
    QString message;             // empty: no second line
    std::function<void()> retry; // only in the failure phase
};

// The toasts of one page: a loading card per running action that turns into a
// success card (gone after 3 s) or a failure card (gone after 6 s, optionally with
// a retry). GUI thread only; the page owns the centre.
class AppNotificationCenter : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kSuccessDelay{3000};
    static constexpr std::chrono::milliseconds kFailureDelay{6000};

    // Starts a timed call of `fire`; the returned function cancels it. Tests give
    // their own to run the delays without waiting.
    using Scheduler = std::function<std::function<void()>(std::chrono::milliseconds delay, std::function<void()> fire)>;

    explicit AppNotificationCenter(QObject *parent = nullptr, Scheduler scheduler = {});
    ~AppNotificationCenter() override;

    const QList<AppNotificationItem> &items() const { return m_items; }
    const AppNotificationItem *item(const QUuid &id) const;

    // The toast for `key` in the loading phase: the existing one (same id and place,
    // its pending removal and retry cleared) or a new one at the end.
    QUuid showLoading(const QString &key, const QString &title, const QString &message = {});
    void showSuccess(const QUuid &id, const QString &title, const QString &message = {});
    void showFailure(const QUuid &id, const QString &title, const QString &message = {},
                     std::function<void()> retry = {});
    // Removes the toast at once.
    void dismiss(const QUuid &id);

    bool hasPendingDismiss(const QUuid &id) const { return m_dismissTasks.contains(id); }

Q_SIGNALS:
    void itemInserted(const QUuid &id);
    void itemChanged(const QUuid &id);
    void itemRemoved(const QUuid &id);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void update(const QUuid &id, AppNotificationPhase phase, const QString &title, const QString &message,
                std::function<void()> retry);
    void scheduleDismiss(const QUuid &id, std::chrono::milliseconds delay);
    void cancelDismiss(const QUuid &id);

    QList<AppNotificationItem> m_items;
    QHash<QUuid, std::function<void()>> m_dismissTasks; // id -> cancel
    Scheduler m_scheduler;
    QHash<int, std::function<void()>> m_timers; // the built-in scheduler's timers
};
