#include "shelf/ShelfStore.h"

#include "shelf/ShelfGroupNaming.h"
#include "shelf/ShelfSort.h"
#include "core/AppError.h"
#include "core/Async.h"

#include <QMetaObject>
#include <QStandardPaths>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <tuple>
#include <type_traits>
#include <utility>

using namespace Qt::StringLiterals;

QString progressText(ShelfMutation mutation)
{
    switch (mutation) {
    case ShelfMutation::Creating:
        return u"正在创建书组…"_s;
    case ShelfMutation::AddingBook:
        return u"正在加入书组…"_s;
    case ShelfMutation::RemovingBook:
        return u"正在移出书组…"_s;
    case ShelfMutation::Renaming:
        return u"正在重命名书组…"_s;
    case ShelfMutation::Dissolving:
        return u"正在解散书组…"_s;
    case ShelfMutation::DeletingBook:
        return u"正在移出藏书…"_s;
    case ShelfMutation::DeletingSelection:
        return u"正在移出选中的藏书…"_s;
    case ShelfMutation::UpdatingRead:
        return u"正在更新阅读状态…"_s;
    }
    return {};
}

namespace {

// Stores `value` in `field`; true when that changed it, so the setter signals only
// real changes.
template<typename T>
bool assignIfChanged(T &field, std::type_identity_t<T> value)
{
    if (field == value)
        return false;
    field = std::move(value);
    return true;
}

QStringList idsOf(const QList<UserBook> &books)
{
    QStringList ids;
    ids.reserve(books.size());
    for (const UserBook &book : books)
        ids.append(book.id);
    return ids;
}

bool contains(const std::optional<QString> &text, const QString &query)
{
    return text && text->contains(query, Qt::CaseInsensitive);
}

bool bookMatches(const UserBook &book, const QString &query)
{
    return book.title.contains(query, Qt::CaseInsensitive) || contains(book.author, query);
}

// A book whose group is not in the snapshot lies loose on the shelf: it is shown as a
// loose card, so dragging it and dropping on it treat it as one too.
void withoutMissingGroups(ShelfSnapshot &snapshot)
{
    QSet<QString> groupIDs;
    for (const ShelfGroup &group : snapshot.groups)
        groupIDs.insert(group.id);
    for (UserBook &book : snapshot.books) {
        if (book.groupId && !groupIDs.contains(*book.groupId))
            book.groupId.reset();
    }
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
    withoutMissingGroups(*snapshot);
    co_return std::move(*snapshot);
}

QCoro::Task<> createOnBackend(APIClient client, QString name, QStringList bookIDs)
{
    co_await client.createShelfGroup(name, bookIDs);
}

} // namespace

ShelfStore::ShelfStore(AppState *appState, QObject *parent)
    : QObject(parent), m_appState(appState), m_observedBookIDs(idsOf(appState->books()))
{
    connect(appState, &AppState::booksChanged, this, &ShelfStore::onBooksChanged);
    // While the shelf is fetched, the sort keys' transforms get ready.
    ShelfSort::warmUp();
    // A new account's shelf is another shelf.
    connect(appState, &AppState::accountChanged, this, [this] { m_activeShelfLoadID = QUuid::createUuid(); });
}

ShelfStore::~ShelfStore()
{
    m_lifetime.cancel();
}

// ---- published values ----------------------------------------------------------------------

void ShelfStore::setIsLoading(bool loading)
{
    if (!assignIfChanged(m_isLoading, loading))
        return;
    Q_EMIT isLoadingChanged();
    updateContent();
}

void ShelfStore::setIsPreparing(bool preparing)
{
    if (!assignIfChanged(m_isPreparing, preparing))
        return;
    Q_EMIT isPreparingChanged();
    updateContent();
}

void ShelfStore::setErrorMessage(std::optional<QString> message)
{
    if (!assignIfChanged(m_errorMessage, std::move(message)))
        return;
    Q_EMIT errorMessageChanged();
    updateContent();
}

void ShelfStore::setPendingMutation(std::optional<ShelfMutation> mutation)
{
    if (assignIfChanged(m_pendingMutation, mutation))
        Q_EMIT pendingMutationChanged();
}

void ShelfStore::setSelection(bool selecting, QSet<QString> ids)
{
    if (m_isSelecting == selecting && m_selectedBookIDs == ids)
        return;
    m_isSelecting = selecting;
    m_selectedBookIDs = std::move(ids);
    Q_EMIT selectionChanged();
}

void ShelfStore::setIsDeletingSelection(bool deleting)
{
    if (assignIfChanged(m_isDeletingSelection, deleting))
        Q_EMIT isDeletingSelectionChanged();
}

void ShelfStore::setCreatingGroupBooks(std::optional<BookPair> pair)
{
    if (assignIfChanged(m_creatingGroupBooks, std::move(pair)))
        Q_EMIT creatingGroupBooksChanged();
}

void ShelfStore::setSearchText(const QString &text)
{
    if (!assignIfChanged(m_searchText, text))
        return;
    Q_EMIT searchTextChanged();
    updateDisplayItems();
}

ShelfStore::Content ShelfStore::content() const
{
    return m_content;
}

void ShelfStore::updateContent()
{
    Content content;
    if (!m_snapshot && (m_isLoading || m_isPreparing))
        content = Content::Loading;
    else if (!m_snapshot && m_errorMessage)
        content = Content::Failed;
    else if (!m_displayItems.isEmpty())
        content = Content::Items;
    else
        content = m_searchText.isEmpty() ? Content::Empty : Content::NoResults;
    if (content == m_content)
        return;
    m_content = content;
    Q_EMIT contentChanged();
}

QList<ShelfItem> ShelfStore::filterItems(const QList<ShelfItem> &sortedItems,
                                        const QHash<QString, QList<UserBook>> &groupBooks, const QString &searchText)
{
    const QString query = searchText.trimmed();
    if (query.isEmpty())
        return sortedItems;
    QList<ShelfItem> items;
    for (const ShelfItem &item : sortedItems) {
        bool matches = false;
        if (item.isBook()) {
            matches = bookMatches(item.book, query);
        } else {
            matches = item.group.name.contains(query, Qt::CaseInsensitive);
            if (!matches) {
                const auto members = groupBooks.constFind(item.group.id);
                matches = members != groupBooks.cend()
                    && std::any_of(members->cbegin(), members->cend(),
                                   [&](const UserBook &book) { return bookMatches(book, query); });
            }
        }
        if (matches)
            items.append(item);
    }
    return items;
}

void ShelfStore::updateDisplayItems()
{
    QList<ShelfItem> items;
    if (m_snapshot)
        items = filterItems(m_sortedItems, m_groupBooks, m_searchText);
    setDisplayItems(std::move(items));
}

void ShelfStore::setDisplayItems(QList<ShelfItem> items)
{
    const auto sameIDs = [&] {
        if (items.size() != m_displayItems.size())
            return false;
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (items.at(i).id() != m_displayItems.at(i).id())
                return false;
        }
        return true;
    };
    // A snapshot of the same ids can still carry other titles or flags.
    const bool changed = m_displayItemsStale || !sameIDs();
    m_displayItemsStale = false;
    // The list replaced may be the last hold on a whole shelf: freed on the pool.
    QThreadPool::globalInstance()->start([old = std::exchange(m_displayItems, std::move(items))] {});
    if (changed)
        Q_EMIT displayItemsChanged();
    updateContent();
}

QList<UserBook> ShelfStore::groupSheetBooks(const QString &groupID) const
{
    if (!m_snapshot)
        return {};
    return ShelfOrder::groupBooks(*m_snapshot, groupID);
}

// ---- selection and presentation ------------------------------------------------------------

void ShelfStore::beginSelection(const QString &bookID)
{
    // Starts afresh: the chosen book alone, whatever was selected before.
    setSelection(true, QSet<QString>{bookID});
}

bool ShelfStore::finishLocalDrag(const UserBook &book, const ShelfDragTarget &target)
{
    if (!m_snapshot)
        return false;
    if (target.isGroup()) {
        const bool exists = std::any_of(m_snapshot->groups.begin(), m_snapshot->groups.end(),
                                        [&](const ShelfGroup &group) { return group.id == target.id; });
        if (!exists || book.groupId == target.id)
            return false;
        // move() itself refuses while another change runs.
        start(move(book.id, target.id));
        return true;
    }
    const auto onShelf = std::find_if(m_snapshot->books.begin(), m_snapshot->books.end(), [&](const UserBook &other) {
        return other.id == target.id && !other.groupId;
    });
    if (onShelf == m_snapshot->books.end() || book.groupId || book.id == target.id)
        return false;
    return proposeGroup(book.id, target.id);
}

void ShelfStore::toggleSelected(const QString &bookID)
{
    QSet<QString> ids = m_selectedBookIDs;
    if (!ids.remove(bookID))
        ids.insert(bookID);
    setSelection(m_isSelecting, std::move(ids));
}

void ShelfStore::endSelection()
{
    setSelection(false, {});
}

bool ShelfStore::handleEscape()
{
    if (!m_isSelecting)
        return false;
    endSelection();
    return true;
}

void ShelfStore::setSelectedBook(std::optional<UserBook> book)
{
    if (assignIfChanged(m_selectedBook, std::move(book)))
        Q_EMIT sheetsChanged();
}

void ShelfStore::setOpenedGroup(std::optional<ShelfGroup> group)
{
    if (assignIfChanged(m_openedGroup, std::move(group)))
        Q_EMIT sheetsChanged();
}

void ShelfStore::setShowsAddBook(bool shows)
{
    if (assignIfChanged(m_showsAddBook, shows))
        Q_EMIT sheetsChanged();
}

template<typename T>
std::optional<T> ShelfStore::closeDialog(std::optional<T> &subject)
{
    std::optional<T> closed = std::exchange(subject, std::nullopt);
    if (closed)
        Q_EMIT dialogsChanged();
    return closed;
}

void ShelfStore::setNewGroupName(const QString &name)
{
    if (assignIfChanged(m_newGroupName, name))
        Q_EMIT dialogsChanged();
}

bool ShelfStore::proposeGroup(const QString &draggedBookID, const QString &targetBookID)
{
    if (m_pendingMutation || m_pendingGroupBooks || m_creatingGroupBooks || !m_snapshot)
        return false;
    QString draggedTitle;
    QString targetTitle;
    for (const UserBook &book : m_snapshot->books) {
        if (book.id == draggedBookID)
            draggedTitle = book.title;
        if (book.id == targetBookID)
            targetTitle = book.title;
    }
    m_newGroupName = ShelfGroupNaming::suggestedName(draggedTitle, targetTitle).value_or(QString());
    m_pendingGroupBooks = BookPair(draggedBookID, targetBookID);
    m_showsCreateGroupAlert = true;
    Q_EMIT dialogsChanged();
    return true;
}

void ShelfStore::saveNewGroup(const QString &name)
{
    if (!m_pendingGroupBooks)
        return;
    const BookPair pair = *m_pendingGroupBooks;
    setCreatingGroupBooks(pair);
    m_pendingGroupBooks.reset();
    m_showsCreateGroupAlert = false;
    Q_EMIT dialogsChanged();
    start(createGroup(pair, name));
}

void ShelfStore::cancelNewGroup()
{
    if (!m_showsCreateGroupAlert && !m_pendingGroupBooks)
        return;
    m_showsCreateGroupAlert = false;
    m_pendingGroupBooks.reset();
    Q_EMIT dialogsChanged();
}

void ShelfStore::setEditedGroupName(const QString &name)
{
    if (assignIfChanged(m_editedGroupName, name))
        Q_EMIT dialogsChanged();
}

void ShelfStore::startRename(const ShelfGroup &group)
{
    m_editedGroupName = group.name;
    m_renamingGroup = group;
    Q_EMIT dialogsChanged();
}

void ShelfStore::saveRename(const QString &name)
{
    if (const std::optional<ShelfGroup> group = closeDialog(m_renamingGroup))
        start(rename(*group, name));
}

void ShelfStore::cancelRename()
{
    closeDialog(m_renamingGroup);
}

void ShelfStore::setPendingDeleteBook(std::optional<UserBook> book)
{
    if (assignIfChanged(m_pendingDeleteBook, std::move(book)))
        Q_EMIT dialogsChanged();
}

void ShelfStore::setPendingDeleteGroup(std::optional<ShelfGroup> group)
{
    if (assignIfChanged(m_pendingDeleteGroup, std::move(group)))
        Q_EMIT dialogsChanged();
}

void ShelfStore::confirmDeleteGroup()
{
    if (const std::optional<ShelfGroup> group = closeDialog(m_pendingDeleteGroup))
        start(deleteGroup(*group));
}

void ShelfStore::setShowsBulkDeleteConfirmation(bool shows)
{
    if (assignIfChanged(m_showsBulkDeleteConfirmation, shows))
        Q_EMIT dialogsChanged();
}

void ShelfStore::confirmBulkDelete()
{
    setShowsBulkDeleteConfirmation(false);
    start(deleteSelection());
}

void ShelfStore::start(QCoro::Task<> task)
{
    settle(std::move(task));
}

// ---- loads ------------------------------------------------------------------------------------

void ShelfStore::startRefresh()
{
    start(refresh());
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
}

QCoro::Task<> ShelfStore::presentSnapshot(ShelfSnapshot snapshot)
{
    const Liveness live(this, m_lifetime);
    withoutMissingGroups(snapshot);
    QFuture<PreparedShelf> preparing = prepareShelf(std::move(snapshot), m_searchText);
    PreparedShelf prepared = co_await preparing;
    if (!live)
        co_return;
    applySnapshot(std::move(prepared));
}

QString ShelfStore::sortKeyFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + u"/shelf-sort-keys"_s;
}

QFuture<ShelfStore::PreparedShelf> ShelfStore::prepareShelf(ShelfSnapshot snapshot, QString searchText)
{
    return QtConcurrent::run([snapshot = std::move(snapshot), searchText = std::move(searchText),
                              keyFile = sortKeyFile()]() mutable {
        QStringList titles;
        titles.reserve(snapshot.books.size() + snapshot.groups.size());
        for (const UserBook &book : snapshot.books)
            titles.append(book.title);
        for (const ShelfGroup &group : snapshot.groups)
            titles.append(group.name);
        // Keeping the keys for the next start waits for no one.
        if (ShelfSort::prepareKeysNow(titles, keyFile))
            QThreadPool::globalInstance()->start([titles, keyFile] { ShelfSort::keepKeys(titles, keyFile); });

        PreparedShelf prepared;
        prepared.sorted = ShelfOrder::sortedShelfItems(snapshot);
        prepared.bookIDs.reserve(snapshot.books.size());
        for (const UserBook &book : snapshot.books) {
            prepared.bookIDs.insert(book.id);
            if (book.groupId)
                prepared.groupBooks[*book.groupId].append(book);
        }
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
    QSet<QString> selected;
    for (const QString &id : std::as_const(m_selectedBookIDs)) {
        if (prepared.bookIDs.contains(id))
            selected.insert(id);
    }

    // The shelf replaced here is freed on the pool: tens of thousands of books take
    // milliseconds to free.
    QThreadPool::globalInstance()->start(
        [old = std::make_tuple(std::exchange(m_snapshot, std::move(prepared.snapshot)),
                               std::exchange(m_sortedItems, std::move(prepared.sorted)),
                               std::exchange(m_groupBooks, std::move(prepared.groupBooks)),
                               std::move(prepared.bookIDs))] {});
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
    QStringList ids = idsOf(books);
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
    bool changed = false;
    const auto patch = [&](UserBook &book) {
        const auto it = flags.constFind(book.id);
        if (it != flags.cend() && *it != book.isRead) {
            book.isRead = *it;
            changed = true;
        }
    };
    for (UserBook &book : m_snapshot->books)
        patch(book);
    if (!changed)
        return;
    for (ShelfItem &item : m_sortedItems) {
        if (item.isBook())
            patch(item.book);
    }
    for (QList<UserBook> &members : m_groupBooks) {
        for (UserBook &book : members)
            patch(book);
    }
    m_displayItemsStale = true;
    Q_EMIT snapshotChanged();
    updateDisplayItems();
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

// ---- changes ------------------------------------------------------------------------------------

bool ShelfStore::beginMutation(ShelfMutation mutation)
{
    if (m_pendingMutation)
        return false;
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
        setErrorMessage(::errorMessage(outcome.error()));
        setPendingMutation(std::nullopt);
        // The shelf stays as it was, unless the book list changed meanwhile.
        reloadIfBookIDsMoved();
        co_return;
    }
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
    co_await std::move(changing);
    if (!live)
        co_return;
    QCoro::Task<> ending = reloadAndEndMutation();
    co_await std::move(ending);
}

QCoro::Task<> ShelfStore::reloadAndEndMutation()
{
    const Liveness live(this, m_lifetime);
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
    const QStringList bookIDs{books.first, books.second};
    QCoro::Task<> run = runBackendMutation(
        ShelfMutation::Creating,
        [name, bookIDs](const APIClient &client) { return createOnBackend(client, name, bookIDs); }, false);
    co_await std::move(run);
    if (!live)
        co_return;
    setCreatingGroupBooks(std::nullopt);
}

QCoro::Task<> ShelfStore::move(QString bookID, std::optional<QString> groupID)
{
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
    QList<UserBook> books;
    if (m_snapshot) {
        for (const UserBook &book : m_snapshot->books) {
            if (m_selectedBookIDs.contains(book.id))
                books.append(book);
        }
    }
    if (books.isEmpty() || !beginMutation(ShelfMutation::DeletingSelection))
        co_return;
    setIsDeletingSelection(true);
    // Every confirmed removal is sent, even when the page goes away meanwhile.
    QCoro::Task<QSet<QString>> removal = m_appState->deleteBooks(books);
    const QSet<QString> failed = co_await std::move(removal);
    if (!live)
        co_return;
    setSelection(m_isSelecting, failed);
    setIsDeletingSelection(false);
    if (failed.isEmpty())
        endSelection();
    QCoro::Task<> ending = reloadAndEndMutation();
    co_await std::move(ending);
}
