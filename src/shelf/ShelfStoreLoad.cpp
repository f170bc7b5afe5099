// The shelf's loads: fetching the snapshot, working out its order off the GUI thread,
// showing it, and reloading when the application's book list changes.

#include "shelf/ShelfStore.h"

#include "shelf/ShelfSort.h"
#include "core/AppError.h"
#include "core/Async.h"
#include "core/OffThread.h"

#include <QMetaObject>
#include <QStandardPaths>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <tuple>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// A book whose group is not in the snapshot lies loose on the shelf: it is shown as a
// loose card, so dragging it and dropping on it treat it as one too.
void withoutMissingGroups(ShelfSnapshot &snapshot)
{
    QSet<QString> groupIDs;
    for (const ShelfGroup &group : std::as_const(snapshot.groups))
        groupIDs.insert(group.id);
    const auto loose = [&](const UserBook &book) { return book.groupId && !groupIDs.contains(*book.groupId); };
    // The answer's reader loosens them already: a list shared with the caller is only
    // copied when there is anything to change.
    const QList<UserBook> &books = std::as_const(snapshot.books);
    if (std::none_of(books.begin(), books.end(), loose))
        return;
    for (UserBook &book : snapshot.books) {
        if (loose(book))
            book.groupId.reset();
    }
}

// The members of each group of the snapshot, in snapshot order. Each group's list is
// made at its size at once, and the lists are filled in slices across the pool (tens
// of thousands of books copied into fresh memory).
QHash<QString, QList<UserBook>> booksByGroup(const ShelfSnapshot &snapshot)
{
    const QList<UserBook> &books = snapshot.books;
    const qsizetype groupCount = snapshot.groups.size();
    QHash<QString, qsizetype> groupIndex;
    groupIndex.reserve(groupCount);
    for (qsizetype g = 0; g < groupCount; ++g)
        groupIndex.insert(snapshot.groups.at(g).id, g);
    // The books of each group, group after group: where each group's run starts, then
    // the runs (a counting sort of the books by group, stable).
    std::vector<qsizetype> groupOf(size_t(books.size()), -1);
    std::vector<qsizetype> starts(size_t(groupCount) + 1, 0);
    QHash<QString, QList<UserBook>> result;
    for (qsizetype i = 0; i < books.size(); ++i) {
        const UserBook &book = books.at(i);
        if (!book.groupId)
            continue;
        const qsizetype group = groupIndex.value(*book.groupId, -1);
        if (group < 0) {
            // A group the snapshot lacks (its books are loosened before this).
            result[*book.groupId].append(book);
            continue;
        }
        groupOf[size_t(i)] = group;
        ++starts[size_t(group) + 1];
    }
    for (size_t g = 1; g < starts.size(); ++g)
        starts[g] += starts[g - 1];
    std::vector<qsizetype> runs(size_t(starts.back()));
    std::vector<qsizetype> next(starts.begin(), starts.end() - 1);
    for (qsizetype i = 0; i < books.size(); ++i) {
        if (const qsizetype group = groupOf[size_t(i)]; group >= 0)
            runs[size_t(next[size_t(group)]++)] = i;
    }
    std::vector<QList<UserBook>> lists(static_cast<size_t>(groupCount));
    const auto fill = [&](qsizetype first, qsizetype last) {
        for (qsizetype g = first; g < last; ++g) {
            QList<UserBook> &list = lists[size_t(g)];
            list.reserve(starts[size_t(g) + 1] - starts[size_t(g)]);
            for (qsizetype k = starts[size_t(g)]; k < starts[size_t(g) + 1]; ++k)
                list.append(books.at(runs[size_t(k)]));
        }
    };
    // Slices of whole groups of about a few thousand books each.
    constexpr qsizetype kSlice = 2048;
    QList<std::pair<qsizetype, qsizetype>> slices;
    for (qsizetype first = 0; first < groupCount;) {
        qsizetype last = first + 1;
        while (last < groupCount && starts[size_t(last) + 1] - starts[size_t(first)] <= kSlice)
            ++last;
        slices.append({first, last});
        first = last;
    }
    inParallel(slices.size(), [&](qsizetype slice) { fill(slices.at(slice).first, slices.at(slice).second); });
    for (qsizetype g = 0; g < groupCount; ++g) {
        if (!lists[size_t(g)].isEmpty())
            result.insert(snapshot.groups.at(g).id, std::move(lists[size_t(g)]));
    }
    return result;
}

// One request on a client made before the first suspension.
QCoro::Task<ShelfSnapshot> fetchSnapshot(AppState *appState, CancellationToken token)
{
    APIClient client = appState->makeClient(false);
    client.setCancellation(std::move(token));
    std::optional<ShelfSnapshot> snapshot;
    try {
        snapshot = co_await client.fetchShelf();
    } catch (const DecodingError &) {
        // An answer that is no shelf (a proxy's page, a broken envelope): the reader
        // learns that the server's answer was not understood, not where parsing stopped.
        throw APIClientError::invalidResponse();
    }
    co_return std::move(*snapshot);
}

} // namespace

// ---- the kept shelf -----------------------------------------------------------------------

ShelfKeep::ShelfKeep(AppState *appState, std::chrono::milliseconds freshness, QObject *parent)
    : QObject(parent), m_appState(appState), m_freshness(freshness)
{
    connect(appState, &AppState::accountChanged, this, &ShelfKeep::clear);
    // A book added or removed elsewhere, or a read flag set there, may be on the shelf.
    connect(appState, &AppState::booksChanged, this, &ShelfKeep::markStale);
}

ShelfKeep::~ShelfKeep()
{
    clear();
}

std::optional<ShelfKeep::Entry> ShelfKeep::entry() const
{
    if (m_entry && m_entry->context == m_appState->requestContext())
        return m_entry;
    return std::nullopt;
}

bool ShelfKeep::isFresh(const Entry &entry) const
{
    return !entry.stale && entry.loaded.isValid() && !entry.loaded.hasExpired(m_freshness.count());
}

void ShelfKeep::keep(Entry entry)
{
    // The shelf replaced may be the last hold on tens of thousands of books: freed on
    // the pool.
    backgroundPool()->start([old = std::exchange(m_entry, std::move(entry))] {});
}

std::optional<ShelfKeep::Entry> ShelfKeep::take()
{
    return std::exchange(m_entry, std::nullopt);
}

void ShelfKeep::markStale()
{
    if (m_entry)
        m_entry->stale = true;
}

void ShelfKeep::clear()
{
    if (m_entry)
        backgroundPool()->start([old = std::exchange(m_entry, std::nullopt)] {});
}

// ---- loads ----------------------------------------------------------------------------------

void ShelfStore::startRefresh()
{
    start(refresh());
}

void ShelfStore::show()
{
    std::optional<ShelfKeep::Entry> kept = m_keep ? m_keep->entry() : std::nullopt;
    if (!kept || m_snapshot) {
        startRefresh();
        return;
    }
    // Only a fresh kept shelf shows: one the book list or a change may have outdated
    // waits for the load like a first visit. Either way the page loads afresh.
    if (!m_keep->isFresh(*kept)) {
        startRefresh();
        return;
    }
    PreparedShelf prepared;
    prepared.displayItems = filterItems(kept->sorted, kept->groupBooks, m_searchText);
    prepared.searchText = m_searchText;
    prepared.snapshot = std::move(kept->snapshot);
    prepared.sorted = std::move(kept->sorted);
    prepared.groupBooks = std::move(kept->groupBooks);
    applySnapshot(std::move(prepared));
    m_snapshotLoaded = kept->loaded;
    startRefresh();
}

void ShelfStore::keepSnapshot(bool stale)
{
    if (!m_keep || !m_snapshot)
        return;
    m_keep->keep({m_appState->requestContext(), *m_snapshot, m_sortedItems, m_groupBooks, m_snapshotLoaded, stale});
}

QCoro::Task<> ShelfStore::refresh()
{
    const Liveness live(this, m_lifetime);
    setIsLoading(true);
    QCoro::Task<> books = m_appState->loadBooks(std::nullopt, m_lifetime);
    co_await std::move(books);
    if (!live)
        co_return;
    QCoro::Task<> shelf = loadShelf();
    co_await std::move(shelf);
    if (!live)
        co_return;
    setIsLoading(false);
    reloadIfBookIDsMoved();
}

QCoro::Task<> ShelfStore::loadShelf()
{
    const Liveness live(this, m_lifetime);
    const QUuid token = QUuid::createUuid();
    m_activeShelfLoadID = token;
    m_idsChangedWhileBusy = false;
    const QString userID = m_appState->userID();
    const QString baseURL = m_appState->apiBaseURL();
    const auto isCurrent = [&] {
        return m_activeShelfLoadID == token && m_appState->userID() == userID && m_appState->apiBaseURL() == baseURL;
    };

    TaskOutcome<ShelfSnapshot> outcome = co_await capture(fetchSnapshot(m_appState, m_lifetime));
    if (!live || !isCurrent())
        co_return;
    if (outcome.failed()) {
        if (outcome.isCancellation())
            co_return;
        const QString text = ::errorMessage(outcome.error());
        setErrorMessage(text);
        m_appState->showAPIError(text);
        co_return;
    }
    ShelfSnapshot snapshot = outcome.take();

    // Keys, order and lookups of thousands of books are worked out on the pool: the
    // event loop keeps running.
    ++m_preparingLoads;
    setIsPreparing(true);
    QFuture<PreparedShelf> preparing = prepareShelf(std::move(snapshot), m_searchText);
    PreparedShelf prepared = co_await preparing;
    if (!live)
        co_return;
    if (--m_preparingLoads == 0)
        setIsPreparing(false);
    if (!isCurrent())
        co_return;
    applySnapshot(std::move(prepared));
    m_snapshotLoaded.start();
    keepSnapshot(false);
}

QCoro::Task<> ShelfStore::presentSnapshot(ShelfSnapshot snapshot)
{
    const Liveness live(this, m_lifetime);
    QFuture<PreparedShelf> preparing = prepareShelf(std::move(snapshot), m_searchText);
    PreparedShelf prepared = co_await preparing;
    if (!live)
        co_return;
    applySnapshot(std::move(prepared));
    m_snapshotLoaded.start();
    keepSnapshot(false);
}

QString ShelfStore::sortKeyFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + u"/shelf-sort-keys"_s;
}

QFuture<ShelfStore::PreparedShelf> ShelfStore::prepareShelf(ShelfSnapshot snapshot, QString searchText)
{
    return QtConcurrent::run(backgroundPool(), [snapshot = std::move(snapshot), searchText = std::move(searchText),
                              keyFile = sortKeyFile()]() mutable {
        withoutMissingGroups(snapshot);
        QStringList titles = ShelfOrder::sortTitles(snapshot);
        // Keeping the keys for the next start waits for no one.
        bool rewriteKeyFile = false;
        QStringList keys = ShelfSort::keysNow(titles, keyFile, &rewriteKeyFile);
        if (rewriteKeyFile)
            backgroundPool()->start([titles, keyFile] { ShelfSort::keepKeys(titles, keyFile); });

        PreparedShelf prepared;
        // The members of the groups are gathered beside the sort.
        inParallel([&] { prepared.groupBooks = booksByGroup(snapshot); },
                   [&] {
                       prepared.sorted = ShelfOrder::sortedShelfItems(snapshot, keys);
                       // The rows by id are made on the pool meanwhile; the grid asks
                       // for them only when its cards fly.
                       prepared.sortedRows = ShelfItemRows::of(prepared.sorted);
                   });
        // Tens of thousands of texts take a while to free: not here.
        backgroundPool()->start([old = std::make_pair(std::move(titles), std::move(keys))] {});
        prepared.displayItems = filterItems(prepared.sorted, prepared.groupBooks, searchText);
        prepared.searchText = std::move(searchText);
        prepared.snapshot = std::move(snapshot);
        return prepared;
    });
}

void ShelfStore::applySnapshot(PreparedShelf prepared)
{
    std::optional<ShelfGroup> opened = m_openedGroup;
    if (opened) {
        const QList<ShelfGroup> &groups = prepared.snapshot.groups;
        const auto it = std::find_if(groups.cbegin(), groups.cend(),
                                     [&](const ShelfGroup &group) { return group.id == opened->id; });
        opened = it == groups.cend() ? std::nullopt : std::optional(*it);
    }
    // The selection keeps the books still on the shelf.
    QSet<QString> selected;
    if (!m_selectedBookIDs.isEmpty()) {
        for (const UserBook &book : std::as_const(prepared.snapshot.books)) {
            if (m_selectedBookIDs.contains(book.id))
                selected.insert(book.id);
        }
    }

    std::shared_ptr<const ShelfItemRows> sortedRows =
        prepared.sortedRows ? std::move(prepared.sortedRows) : ShelfItemRows::onDemand(prepared.sorted);
    // The shelf replaced here is freed on the pool: tens of thousands of books take
    // milliseconds to free.
    backgroundPool()->start(
        [old = std::make_tuple(std::exchange(m_snapshot, std::move(prepared.snapshot)),
                               std::exchange(m_sortedItems, std::move(prepared.sorted)),
                               std::exchange(m_sortedRows, std::move(sortedRows)),
                               std::exchange(m_groupBooks, std::move(prepared.groupBooks)))] {});
    m_displayItemsStale = true;
    Q_EMIT snapshotChanged();
    setSelection(m_isSelecting, std::move(selected));
    setOpenedGroup(opened);
    setErrorMessage(std::nullopt);
    if (prepared.searchText == m_searchText) {
        setDisplayItems(std::move(prepared.displayItems));
    } else {
        updateDisplayItems();
    }
}

void ShelfStore::onBooksChanged()
{
    const QList<UserBook> &books = m_appState->books();
    QStringList ids = bookIDsOf(books);
    if (ids != m_observedBookIDs) {
        m_observedBookIDs = std::move(ids);
        // A running change or refresh ends with a load of its own, and with another
        // when its load had already begun (even the first one).
        if (m_pendingMutation || m_isLoading) {
            m_idsChangedWhileBusy = true;
            return;
        }
        if (!m_snapshot)
            return;
        scheduleReload();
        return;
    }
    // The same books: a read flag set elsewhere (the book's detail sheet) is patched
    // into the snapshot without a request.
    if (!m_snapshot)
        return;
    QHash<QString, bool> flags;
    for (const UserBook &book : books)
        flags.insert(book.id, book.isRead);
    const auto differs = [&](const UserBook &book) {
        const auto it = flags.constFind(book.id);
        return it != flags.cend() && *it != book.isRead;
    };
    const auto patch = [&](UserBook &book) {
        if (differs(book))
            book.isRead = !book.isRead;
    };
    // The keep lets go first; it gets the patched shelf back, marked stale as the
    // change of the book list made it.
    if (m_keep)
        m_keep->take().reset();
    // The items share the snapshot's books: they are copied only when a flag changed.
    const QList<UserBook> &shown = std::as_const(m_snapshot->books);
    if (std::none_of(shown.cbegin(), shown.cend(), differs)) {
        keepSnapshot(true);
        return;
    }
    for (UserBook &book : m_snapshot->books)
        patch(book);
    // The items read the snapshot's books by place: the same places of the patched lists.
    const ShelfItem::SharedRecords records = ShelfItem::share(m_snapshot->books, m_snapshot->groups);
    for (ShelfItem &item : m_sortedItems)
        item = item.over(records);
    for (QList<UserBook> &members : m_groupBooks) {
        for (UserBook &book : members)
            patch(book);
    }
    m_displayItemsStale = true;
    Q_EMIT snapshotChanged();
    updateDisplayItems();
    keepSnapshot(true);
}

void ShelfStore::reloadIfBookIDsMoved()
{
    // The busy load's answer may predate a change of the book list that came after it
    // began: only a new load shows that change.
    if (m_idsChangedWhileBusy && !m_pendingMutation && !m_isLoading)
        scheduleReload();
}

void ShelfStore::scheduleReload()
{
    if (m_reloadScheduled)
        return;
    m_reloadScheduled = true;
    // Many changes in one turn of the event loop (a bulk removal) make one load.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_reloadScheduled = false;
            // A busy refresh or change reloads once it ends.
            if (m_pendingMutation || m_isLoading) {
                m_idsChangedWhileBusy = true;
                return;
            }
            start(loadShelf());
        },
        Qt::QueuedConnection);
}
