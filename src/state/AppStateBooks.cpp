// The book list: loading it, and the read flag and removal of the reader's books.

#include "state/AppState.h"

#include "core/AppError.h"
#include "core/Async.h"

#include <algorithm>

// Runs the book list's requests against the backend and brings m_books in line with the answers.
// Each operation that changes the list notes the request context before it waits, and drops an
// answer that arrives after this object is gone or the context has changed. Changes go through
// setBooks() with a whole new list, and only after the backend has answered. Loads also carry an
// id, so that of several overlapping ones only the newest counts.
QCoro::Task<QList<UserBook>> AppState::fetchBookList(std::optional<QString> keyword, CancellationToken token)
{
    APIClient client = makeClient(false);
    client.setCancellation(std::move(token));
    co_return co_await client.fetchBooks(keyword);
}

QCoro::Task<> AppState::loadBooks(std::optional<QString> keyword, CancellationToken token)
{
    const Liveness live(this, m_lifetime);
    const RequestContext context = requestContext();
    const QUuid loadID = QUuid::createUuid();
    m_activeBooksLoadID = loadID; // supersedes any load still running
    setIsLoadingBooks(true);

    const LinkedCancellation cancellation({token, m_lifetime});
    TaskOutcome<QList<UserBook>> outcome = co_await capture(fetchBookList(keyword, cancellation.token()));
    // The object may have been destroyed during the wait, so no member is read before this check.
    if (!live)
        co_return;
    if (outcome.succeeded() && m_activeBooksLoadID == loadID && requestContext() == context && !token.isCancelled())
        setBooks(outcome.take());
    const bool active = m_activeBooksLoadID == loadID;
    if (outcome.failed() && active && requestContext() == context && !outcome.isCancellation())
        showAPIError(errorMessage(outcome.error()));
    // A load overtaken by a newer one leaves the loading flag to it. The newest load clears the
    // flag even when its answer was dropped, or the flag would stay on.
    if (active) {
        m_activeBooksLoadID.reset();
        setIsLoadingBooks(false);
    }
}

QCoro::Task<> AppState::toggleRead(UserBook book)
{
    QCoro::Task<std::optional<bool>> send = sendReadToggle(std::move(book));
    co_await std::move(send);
}

// Yields the flag the backend reports, or nullopt on failure or a changed context. An unread book
// asks for true; if the backend answers false, the result is false and the entry stays unread.
QCoro::Task<std::optional<bool>> AppState::sendReadToggle(UserBook book)
{
    const Liveness live(this, m_lifetime);
    const RequestContext context = requestContext();
    try {
        const APIClient client = makeClient(true);
        const bool isRead = co_await client.setRead(book.id, !book.isRead);
        if (!live || requestContext() != context)
            co_return std::nullopt;
        // Not optimistic: the flag the backend reports is what lands.
        const auto it = std::find_if(m_books.cbegin(), m_books.cend(),
                                     [&](const UserBook &entry) { return entry.id == book.id; });
        if (it != m_books.cend() && it->isRead != isRead) {
            QList<UserBook> books = m_books;
            // The iterator belongs to m_books, not to the copy, so its position is carried over as
            // an index.
            books[it - m_books.cbegin()].isRead = isRead;
            setBooks(std::move(books));
        }
        co_return isRead;
    } catch (...) {
        // The client's error reporting shows the failure.
    }
    co_return std::nullopt;
}

void AppState::removeBooks(const QString &bookID)
{
    QList<UserBook> books = m_books;
    books.removeIf([&](const UserBook &entry) { return entry.id == bookID; });
    setBooks(std::move(books));
}

QCoro::Task<> AppState::deleteBook(UserBook book)
{
    const Liveness live(this, m_lifetime);
    const RequestContext context = requestContext();
    try {
        const APIClient client = makeClient(true);
        co_await client.deleteBook(book.id);
        if (!live || requestContext() != context)
            co_return;
        removeBooks(book.id);
    } catch (...) {
        // The client's error reporting shows the failure.
    }
}

QCoro::Task<> AppState::deleteOnBackend(QString bookID, CancellationToken token)
{
    APIClient client = makeClient(true);
    client.setCancellation(std::move(token));
    co_await client.deleteBook(bookID);
}

// Deletes one book after another and returns the ids that failed. With a, b and c where b fails, a
// and c leave the list and {b} is returned. Books not reached after a cancellation are not in the
// set.
QCoro::Task<QSet<QString>> AppState::deleteBooks(QList<UserBook> books, CancellationToken token)
{
    const Liveness live(this, m_lifetime);
    const RequestContext context = requestContext();
    const LinkedCancellation cancellation({token, m_lifetime});
    QSet<QString> failed;
    for (const UserBook &book : books) {
        if (!live || requestContext() != context || token.isCancelled())
            break;
        const TaskOutcome<> outcome = co_await capture(deleteOnBackend(book.id, cancellation.token()));
        // The caller's token is not checked here: a deletion that went through still has to leave
        // the list.
        if (!live || requestContext() != context)
            break;
        if (outcome.succeeded()) {
            removeBooks(book.id);
            continue;
        }
        if (outcome.isCancellation())
            break;
        failed.insert(book.id);
    }
    co_return failed;
}
