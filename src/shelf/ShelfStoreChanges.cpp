// The shelf's changes: one at a time, each sent to the server and ended by a reload.

#include "shelf/ShelfStore.h"

#include "core/AppError.h"
#include "core/Async.h"

#include <utility>

namespace {

// Client, name and ids are taken by value so that the coroutine's frame owns them across the wait;
// references could outlive what the caller passed.
QCoro::Task<> createOnBackend(APIClient client, QString name, QStringList bookIDs)
{
    co_await client.createShelfGroup(name, bookIDs);
}

} // namespace

bool ShelfStore::beginMutation(ShelfMutation mutation)
{
    // No wait lies between this test and setting the mutation below, so two changes cannot both
    // pass on the store's thread. A refusal leaves the error line and the kept shelf alone.
    // Whoever gets true must see that the mutation is cleared on every path where the store still
    // lives, or all later changes are refused.
    if (m_pendingMutation)
        return false;
    // Until a load after the change lands, the kept shelf may be the one before it.
    if (m_keep)
        m_keep->markStale();
    setErrorMessage(std::nullopt);
    setPendingMutation(mutation);
    return true;
}

QCoro::Task<> ShelfStore::runBackendMutation(ShelfMutation mutation,
                                             std::function<QCoro::Task<>(const APIClient &)> request,
                                             bool closesOpenedGroup)
{
    const Liveness live(this, m_lifetime);
    if (!beginMutation(mutation))
        co_return;
    std::optional<APIClient> client;
    try {
        // Nothing has been sent if this throws, so the change ends here without a reload.
        client = m_appState->makeClient(true);
    } catch (const AppError &error) {
        setErrorMessage(error.message());
        setPendingMutation(std::nullopt);
        co_return;
    }
    // A change the reader started runs to its end even when the page goes away; only
    // what it does to the page afterwards is guarded.
    const TaskOutcome<> outcome = co_await capture(request(*client));
    if (!live)
        co_return;
    if (outcome.failed()) {
        // The leading :: is needed because the member errorMessage() hides the free function of
        // that name.
        setErrorMessage(::errorMessage(outcome.error()));
        setPendingMutation(std::nullopt);
        // The shelf stays as it was, unless the book list changed meanwhile.
        reloadIfBookIDsMoved();
        co_return;
    }
    // The sheet closes only after success, and before the reload, so a failed change leaves it
    // open with its error line.
    if (closesOpenedGroup)
        setOpenedGroup(std::nullopt);
    QCoro::Task<> ending = reloadAndEndMutation();
    co_await std::move(ending);
}

QCoro::Task<> ShelfStore::runMutation(ShelfMutation mutation, std::function<QCoro::Task<>()> change)
{
    const Liveness live(this, m_lifetime);
    if (!beginMutation(mutation))
        co_return;
    QCoro::Task<> changing = change();
    // No outcome is examined here, so the reload follows whatever AppState made of the change.
    co_await std::move(changing);
    if (!live)
        co_return;
    QCoro::Task<> ending = reloadAndEndMutation();
    co_await std::move(ending);
}

QCoro::Task<> ShelfStore::reloadAndEndMutation()
{
    const Liveness live(this, m_lifetime);
    // The mutation stays pending during the load, so the next change cannot start from the shelf
    // as it was before this one.
    QCoro::Task<> load = loadShelf();
    co_await std::move(load);
    if (!live)
        co_return;
    setPendingMutation(std::nullopt);
    reloadIfBookIDsMoved();
}

QCoro::Task<> ShelfStore::createGroup(BookPair books, QString name)
{
    const Liveness live(this, m_lifetime);
    // The dragged book goes first, then the one it was dropped on.
    const QStringList bookIDs{books.first, books.second};
    QCoro::Task<> run = runBackendMutation(
        ShelfMutation::Creating,
        [name, bookIDs](const APIClient &client) { return createOnBackend(client, name, bookIDs); }, false);
    co_await std::move(run);
    if (!live)
        co_return;
    // Reached after success, failure and refusal alike, so proposeGroup() can accept a new pair
    // again.
    setCreatingGroupBooks(std::nullopt);
}

QCoro::Task<> ShelfStore::move(QString bookID, std::optional<QString> groupID)
{
    // No group id means taking the book out of its group; the same request serves both directions.
    const ShelfMutation mutation = groupID ? ShelfMutation::AddingBook : ShelfMutation::RemovingBook;
    QCoro::Task<> run = runBackendMutation(
        mutation, [bookID, groupID](const APIClient &client) { return client.moveShelfBook(bookID, groupID); }, false);
    co_await std::move(run);
}

QCoro::Task<> ShelfStore::rename(ShelfGroup group, QString name)
{
    QCoro::Task<> run = runBackendMutation(
        ShelfMutation::Renaming,
        [id = group.id, name](const APIClient &client) { return client.renameShelfGroup(id, name); }, false);
    co_await std::move(run);
}

QCoro::Task<> ShelfStore::deleteGroup(ShelfGroup group)
{
    QCoro::Task<> run = runBackendMutation(
        ShelfMutation::Dissolving, [id = group.id](const APIClient &client) { return client.deleteShelfGroup(id); },
        true);
    co_await std::move(run);
}

QCoro::Task<> ShelfStore::deleteBook(UserBook book)
{
    // runMutation() calls the lambda before its first wait, so `this` is still there when it is
    // used.
    QCoro::Task<> run = runMutation(ShelfMutation::DeletingBook, [this, book] { return m_appState->deleteBook(book); });
    co_await std::move(run);
}

QCoro::Task<> ShelfStore::toggleRead(UserBook book)
{
    QCoro::Task<> run = runMutation(ShelfMutation::UpdatingRead, [this, book] { return m_appState->toggleRead(book); });
    co_await std::move(run);
}

QCoro::Task<> ShelfStore::deleteSelection()
{
    const Liveness live(this, m_lifetime);
    // Selected ids are matched against the snapshot: with a, b and c selected and only a and c
    // still on the shelf, two books are sent.
    QList<UserBook> books;
    if (m_snapshot) {
        for (const UserBook &book : std::as_const(m_snapshot->books)) {
            if (m_selectedBookIDs.contains(book.id))
                books.append(book);
        }
    }
    // The empty test comes first, because beginMutation() would already clear the error line and
    // mark the kept shelf stale.
    if (books.isEmpty() || !beginMutation(ShelfMutation::DeletingSelection))
        co_return;
    setIsDeletingSelection(true);
    // Every confirmed removal is sent, even when the page goes away meanwhile.
    QCoro::Task<QSet<QString>> removal = m_appState->deleteBooks(books);
    const QSet<QString> failed = co_await std::move(removal);
    if (!live)
        co_return;
    // The ids given back become the selection: if three books were sent and only b comes back, b
    // alone stays selected for another try. The mode is read after the wait, so leaving it
    // meanwhile is respected.
    setSelection(m_isSelecting, failed);
    setIsDeletingSelection(false);
    if (failed.isEmpty())
        endSelection();
    // The reload also follows a partial failure, since the other books may be gone from the
    // server.
    QCoro::Task<> ending = reloadAndEndMutation();
    co_await std::move(ending);
}
