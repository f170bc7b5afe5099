/*
 * Holds back the end of the program until reading time has been saved. ReadingQuitGuard does it
 * with a sheet: requestQuit starts or joins a save, and sessionChanged then either calls the quit
 * callback or shows the error with a retry. BoundedReadingSave does it without any window and
 * under a time limit, emitting finished once whatever the outcome. Both decide by holdsUnsavedTime
 * whether to wait at all, and both learn the result from readingSessionChanged.
 */
#include "reading/ReadingQuitGuard.h"

#include "core/Async.h"
#include "state/AppState.h"
#include "ui/AppTheme.h"
#include "ui/Controls.h"
#include "ui/Labels.h"
#include "ui/StatusBanner.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// A session with at least one second read, or one being saved.
bool holdsUnsavedTime(const AppState *appState)
{
    if (!appState || !appState->readingSession())
        return false;
    const ReadingSession &session = *appState->readingSession();
    // A running save counts whatever its length. Otherwise 0.9 seconds is dropped and 1.0 is kept.
    return session.isSaving || session.elapsedSeconds(appState->now()) >= 1.0;
}

} // namespace

// ---- ReadingQuitSheet --------------------------------------------------------------

ReadingQuitSheet::ReadingQuitSheet(QWidget *parent) : QDialog(parent)
{
    setObjectName(u"readingQuitSheet"_s);
    setWindowTitle(u"退出青岚阁"_s);
    // Window modality blocks the parent window, so without a parent the sheet blocks the whole
    // application instead.
    setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    setMinimumWidth(360);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 18, 22, 18);
    layout->setSpacing(14);

    m_progressRow = new QWidget(this);
    auto *row = new QHBoxLayout(m_progressRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(new Spinner(16, m_progressRow));
    m_progress = makePlainLabel(u"正在保存阅读时间，完成后退出…"_s, m_progressRow);
    m_progress->setObjectName(u"quitProgress"_s);
    row->addWidget(m_progress, 1);
    layout->addWidget(m_progressRow);

    m_error = new ErrorBanner(QString(), u"重试保存"_s, [this] { Q_EMIT retryRequested(); }, this);
    m_error->setObjectName(u"quitError"_s);
    layout->addWidget(m_error);

    m_cancel = new QPushButton(u"取消"_s, this);
    m_cancel->setObjectName(u"quitCancel"_s);
    connect(m_cancel, &QPushButton::clicked, this, &ReadingQuitSheet::reject);
    layout->addWidget(m_cancel, 0, Qt::AlignRight);
}

void ReadingQuitSheet::showSaving()
{
    m_saving = true;
    m_progressRow->show();
    m_error->hide();
    m_cancel->hide();
    adjustSize();
}

void ReadingQuitSheet::showFailure(const QString &message)
{
    m_saving = false;
    m_progressRow->hide();
    m_error->setMessage(message);
    m_error->show();
    m_cancel->show();
    adjustSize();
}

void ReadingQuitSheet::reject()
{
    // Escape and the window's close button arrive here as well as the cancel button, so hiding
    // that button alone would not keep the sheet open during a save.
    if (!m_saving)
        QDialog::reject();
}

// ---- ReadingQuitGuard --------------------------------------------------------------

ReadingQuitGuard::ReadingQuitGuard(AppState *appState, std::function<void()> quit, QWidget *host, QObject *parent)
    : QObject(parent), m_appState(appState), m_quit(std::move(quit)), m_host(host)
{
    if (m_appState)
        connect(m_appState, &AppState::readingSessionChanged, this, &ReadingQuitGuard::sessionChanged);
}

ReadingQuitGuard::~ReadingQuitGuard()
{
    // The sheet's parent is a window or nothing, not this guard, so it is deleted here. Deleting
    // null does nothing.
    delete m_sheet;
}

bool ReadingQuitGuard::holdsUnsavedTime() const
{
    // The leading colons select the free function, which the member of the same name hides.
    return ::holdsUnsavedTime(m_appState);
}

void ReadingQuitGuard::requestQuit()
{
    // A second request during a save is dropped, as the first will already lead to quitting or to
    // the error.
    if (m_waiting)
        return;
    if (!holdsUnsavedTime()) {
        // Under a second: nothing to save. Paused, the reading window lets itself close.
        if (m_appState)
            m_appState->stopReading();
        m_quit();
        return;
    }
    // Must be set before finishReading, because sessionChanged ignores every signal that comes
    // while this is false.
    m_waiting = true;
    // After a failure the sheet is still there and is used again, so retryRequested is connected
    // only once per sheet.
    if (!m_sheet) {
        QWidget *over = QApplication::activeWindow();
        if (!over || !over->isVisible())
            over = m_host;
        m_sheet = new ReadingQuitSheet(over);
        // Retrying is simply a new request: sessionChanged has cleared m_waiting by then, so it
        // passes the check at the top.
        connect(m_sheet, &ReadingQuitSheet::retryRequested, this, &ReadingQuitGuard::requestQuit);
    }
    m_sheet->showSaving();
    m_sheet->show();
    // A save already running is joined; otherwise this starts one.
    if (!m_appState->readingSession()->isSaving)
        settle(m_appState->finishReading());
}

void ReadingQuitGuard::sessionChanged()
{
    if (!m_waiting || !m_appState)
        return;
    const std::optional<ReadingSession> &session = m_appState->readingSession();
    if (session && session->isSaving)
        return;
    // Cleared for both outcomes, so that after a failure the retry or a later quit request is
    // accepted.
    m_waiting = false;
    if (session) {
        // The save failed (or was cancelled): stay open with the error and the retry.
        if (m_sheet)
            m_sheet->showFailure(session->errorMessage.value_or(u"阅读时间未能保存"_s));
        return;
    }
    if (m_sheet) {
        m_sheet->hide();
        m_sheet->deleteLater();
    }
    // From the event loop: the session has just ended inside AppState's own code.
    QTimer::singleShot(0, this, [this] { m_quit(); });
}

// ---- BoundedReadingSave ------------------------------------------------------------

BoundedReadingSave::BoundedReadingSave(AppState *appState, std::chrono::milliseconds bound, QObject *parent)
    : QObject(parent), m_appState(appState), m_bound(bound)
{
    m_limit.setSingleShot(true);
    connect(&m_limit, &QTimer::timeout, this, &BoundedReadingSave::finish);
}

void BoundedReadingSave::start()
{
    if (m_started)
        return;
    m_started = true;
    if (!holdsUnsavedTime(m_appState)) {
        // With nothing to save, finished is emitted before start returns, so callers must connect
        // to it first.
        finish();
        return;
    }
    // Connected before the save starts, so no change of the session is missed.
    connect(m_appState, &AppState::readingSessionChanged, this, &BoundedReadingSave::sessionChanged);
    m_limit.start(m_bound);
    if (!m_appState->readingSession()->isSaving)
        settle(m_appState->finishReading());
    // Checks the state at once: if the session is gone or not marked as saving when finishReading
    // returns, waiting ends here instead of at the time limit.
    sessionChanged();
}

void BoundedReadingSave::sessionChanged()
{
    // Saved (the session has ended) or not (it is paused again with its time).
    if (!m_appState || !m_appState->readingSession() || !m_appState->readingSession()->isSaving)
        finish();
}

void BoundedReadingSave::finish()
{
    if (m_finished)
        return;
    // The time limit and a session change can both lead here. Setting the flag before the signal
    // means finished goes out once, even if a receiver causes another call. Reaching the limit
    // only ends the waiting; the save itself is not cancelled here.
    m_finished = true;
    m_limit.stop();
    if (m_appState)
        disconnect(m_appState, nullptr, this, nullptr);
    Q_EMIT finished();
}
