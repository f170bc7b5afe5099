#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>

class AppState;
class ErrorBanner;
class QLabel;
class QPushButton;
class QWidget;

// The small window over the main window while quitting waits for a save: a progress
// line, and after a failure the error with "重试保存" and "取消".
class ReadingQuitSheet : public QDialog {
    Q_OBJECT
public:
    explicit ReadingQuitSheet(QWidget *parent);

    void showSaving();
    void showFailure(const QString &message);
    bool isSaving() const { return m_saving; }

    QLabel *progressLine() const { return m_progress; }
    ErrorBanner *errorBanner() const { return m_error; }
    QPushButton *cancelButton() const { return m_cancel; }

Q_SIGNALS:
    void retryRequested();

public Q_SLOTS:
    // Escape closes the sheet only when no save runs.
    void reject() override;

private:
    QWidget *m_progressRow;
    QLabel *m_progress;
    ErrorBanner *m_error;
    QPushButton *m_cancel;
    bool m_saving = false;
};

// Quitting never loses reading time: while a session holds a second or more that
// is not saved, quitting saves it first, as finishing would, and quits once the
// session has ended. A failed save leaves the application open with the error and
// "重试保存".
class ReadingQuitGuard : public QObject {
    Q_OBJECT
public:
    // `quit` ends the application (closing its windows); `host` is the window the
    // sheet stands over when no window is active.
    ReadingQuitGuard(AppState *appState, std::function<void()> quit, QWidget *host = nullptr,
                     QObject *parent = nullptr);
    ~ReadingQuitGuard() override;

    void setHost(QWidget *host) { m_host = host; }

    // A session with at least one second read that a quit would lose.
    bool holdsUnsavedTime() const;
    // Quits at once when nothing is unsaved, else after the save.
    void requestQuit();
    // True from a request that waits for a save until the save's outcome.
    bool isWaiting() const { return m_waiting; }
    ReadingQuitSheet *sheet() const { return m_sheet; }

private:
    void sessionChanged();

    QPointer<AppState> m_appState;
    std::function<void()> m_quit;
    QPointer<QWidget> m_host;
    QPointer<ReadingQuitSheet> m_sheet;
    bool m_waiting = false;
};

// One save of the unsaved reading time for an end that must come (asked from outside
// the application, or the session manager committing its data): it starts the save, or
// joins the one running, and emits `finished` once, when the save has an outcome (saved
// or not) or `bound` has passed, whichever comes first. Only the wait is bounded: a
// save still running then goes on. Nothing is shown and nothing is retried.
class BoundedReadingSave : public QObject {
    Q_OBJECT
public:
    BoundedReadingSave(AppState *appState, std::chrono::milliseconds bound, QObject *parent = nullptr);

    // Once; emits `finished` before it returns when nothing is unsaved or the save has
    // already ended.
    void start();
    bool isFinished() const { return m_finished; }

Q_SIGNALS:
    void finished();

private:
    void sessionChanged();
    void finish();

    QPointer<AppState> m_appState;
    std::chrono::milliseconds m_bound;
    QTimer m_limit;
    bool m_started = false;
    bool m_finished = false;
};
