// The reading session: its timer, pause and resume, and the save of the time read.

#include "state/AppState.h"

#include "core/AppError.h"
#include "core/Async.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

const QString kStaleSaveText = u"服务器地址已更改，请重新保存阅读时间"_s;

// base + whole seconds (truncated), saturating instead of overflowing.
qint64 savedTotal(qint64 base, double accumulated)
{
    // double(max) rounds up to 2^63, one more than a qint64 can hold, so the >= below also stops
    // the values whose cast would be undefined. A time of 59.9 adds 59.
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    const double whole = std::trunc(accumulated);
    const qint64 added = whole >= double(max) ? max : qint64(whole);
    qint64 total = 0;
    // finishReading passes at least one second, so the sum can only overflow upwards, and the
    // largest value is the right one to stop at.
    if (__builtin_add_overflow(base, added, &total))
        return max;
    return total;
}

} // namespace

QDateTime AppState::now() const
{
    return m_clock();
}

void AppState::startReading(const UserBook &book)
{
    // A paused session blocks a new start as much as a running one, even for another book, so
    // unsaved time is not replaced.
    if (m_readingSession)
        return;
    // Reading time only grows: the base is the largest total known for the book, so a
    // copy that a sheet kept from before the last save cannot overwrite saved time.
    UserBook base = book;
    const auto entry = std::find_if(m_books.cbegin(), m_books.cend(),
                                    [&](const UserBook &candidate) { return candidate.id == book.id; });
    // The list's entry supplies the book's other fields; only the time is compared with the
    // caller's copy.
    if (entry != m_books.cend()) {
        base = *entry;
        base.readingSeconds = std::max(entry->readingSeconds, book.readingSeconds);
    }
    // The map also covers a book that is not in m_books or whose entry is older. With 100 in the
    // copy, 160 in the list and 220 last saved, the base is 220.
    base.readingSeconds = std::max(base.readingSeconds, m_savedReadingSeconds.value(book.id, 0));

    // The fresh id lets a late save of an earlier session be told apart, even for the same book.
    // With startedAt set to now, the timer runs at once.
    const ReadingSession session{QUuid::createUuid(), base, 0, now(), false, std::nullopt};
    setReadingSession(session);
    m_readingStatusItem->ensureStatusItem();
    m_readingStatusItem->update(session);
    m_readingStatusItem->startTimer();
    m_readingWindow->show(session);
}

// Discards the session with its time and saves nothing; finishReading gets here once the total is
// stored and the reload has ended.
void AppState::closeReadingSession()
{
    setReadingSession(std::nullopt);
    m_readingStatusItem->hide();
    m_readingWindow->finish();
}

void AppState::stopReading()
{
    if (!m_readingSession || !m_readingSession->isRunning())
        return;
    ReadingSession session = *m_readingSession;
    // The open interval must be added before startedAt is cleared, or it would be lost: 90 seconds
    // closed and 30 open give 120.
    session.accumulated = session.elapsedSeconds(now());
    session.startedAt.reset();
    setReadingSession(session);
    m_readingStatusItem->update(session);
    m_readingWindow->setCloseButtonEnabled(true);
}

void AppState::resumeReading()
{
    // While a save runs its total is already fixed, so time read after a resume would not be part
    // of it.
    if (!m_readingSession || m_readingSession->isRunning() || m_readingSession->isSaving)
        return;
    ReadingSession session = *m_readingSession;
    // A new interval opens here and accumulated stays as it is, so the pause itself is not
    // counted.
    session.startedAt = now();
    session.errorMessage.reset();
    setReadingSession(session);
    m_readingStatusItem->update(session);
    m_readingWindow->show(session);
}

void AppState::showReadingWindow()
{
    if (m_readingSession)
        m_readingWindow->show(*m_readingSession);
}

void AppState::recordSavedReadingSeconds(const QString &bookID, qint64 total)
{
    // Kept apart from the book list, so startReading finds the total even when the list has no
    // such entry.
    m_savedReadingSeconds.insert(bookID, total);
    QList<UserBook> books = m_books;
    for (UserBook &entry : books) {
        if (entry.id == bookID)
            entry.readingSeconds = total;
    }
    setBooks(std::move(books));
}

// Returns a session from saving to paused, keeping accumulated and the book's base. A retry
// therefore sends the same total again instead of adding the time twice: base 600 and 90 seconds
// read give 690 each time.
void AppState::pauseAfterSave(const QUuid &sessionID, std::optional<QString> errorMessage)
{
    if (!m_readingSession || m_readingSession->id != sessionID)
        return;
    ReadingSession session = *m_readingSession;
    session.isSaving = false;
    session.startedAt.reset();
    session.errorMessage = std::move(errorMessage);
    setReadingSession(session);
    m_readingStatusItem->update(session);
    m_readingWindow->setCloseButtonEnabled(true);
}

// The id and token are taken by value and the client is a local, so all of them live in the
// coroutine's frame until the answer arrives.
QCoro::Task<qint64> AppState::storeReadingSeconds(QString bookID, qint64 total, CancellationToken token)
{
    APIClient client = makeClient(true);
    client.setCancellation(std::move(token));
    co_return co_await client.updateReadingSeconds(bookID, total);
}

QCoro::Task<> AppState::finishReading(CancellationToken token)
{
    if (!m_readingSession || m_readingSession->isSaving)
        co_return;
    // Both are taken before the first suspension: afterwards they tell whether this object still
    // exists and whether the answer belongs to the settings in use.
    const Liveness live(this, m_lifetime);
    const RequestContext context = requestContext();

    ReadingSession session = *m_readingSession;
    session.accumulated = session.elapsedSeconds(now());
    session.startedAt.reset();
    // Written as a negation so that a NaN is turned away too; savedTotal could not convert one.
    if (!(session.accumulated >= 1.0))
        co_return; // under one second: nothing is saved, a running session keeps running

    // Published before the first co_await, so a second finish or a resume during the save is
    // refused.
    session.isSaving = true;
    session.errorMessage.reset();
    setReadingSession(session);
    m_readingStatusItem->update(session);
    m_readingWindow->setCloseButtonEnabled(false);

    // Copies, because m_readingSession can be closed or replaced while the save is under way.
    const QUuid sessionID = session.id;
    const QString bookID = session.book.id;
    const qint64 total = savedTotal(session.book.readingSeconds, session.accumulated);
    const auto isCurrent = [&] { return m_readingSession && m_readingSession->id == sessionID; };

    const LinkedCancellation cancellation({token, m_lifetime});
    // A failure comes back as a value, so the paths below can take the session out of its saving
    // state.
    TaskOutcome<qint64> saved = co_await capture(storeReadingSeconds(bookID, total, cancellation.token()));
    // Must come before any member is used, isCurrent included, because the object may have been
    // destroyed during the wait.
    if (!live)
        co_return;

    if (saved.failed()) {
        // Whether fresh or stale, the session leaves the saving state with its time; a
        // cancellation is never shown.
        pauseAfterSave(sessionID, saved.isCancellation() ? std::nullopt
                                                         : std::optional<QString>(errorMessage(saved.error())));
        co_return;
    }
    // The total was confirmed under the earlier settings, so it is not recorded among the books of
    // the present ones.
    if (requestContext() != context) {
        pauseAfterSave(sessionID, kStaleSaveText);
        co_return;
    }
    // The confirmed total lands at once, so a failed reload cannot lose it.
    recordSavedReadingSeconds(bookID, saved.take());
    // The total belongs to the book and is recorded in any case; the remaining steps concern only
    // the session that was saved.
    if (!isCurrent())
        co_return;

    co_await loadBooks(std::nullopt, token);
    if (!live)
        co_return;
    // The reload suspended again, so the session and the context are both checked anew before
    // anything is closed.
    if (!isCurrent())
        co_return;
    if (requestContext() != context) {
        pauseAfterSave(sessionID, kStaleSaveText);
        co_return;
    }
    closeReadingSession();
}
