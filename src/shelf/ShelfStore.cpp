// The shelf screen's state: the published values, the display list and its search,
// the selection, and the dialogs and sheets. Loads are in ShelfStoreLoad.cpp, changes
// in ShelfStoreChanges.cpp.

#include "shelf/ShelfStore.h"

#include "shelf/ShelfGroupNaming.h"
#include "shelf/ShelfSort.h"
#include "core/Async.h"
#include "core/OffThread.h"

#include <QThreadPool>

#include <algorithm>
#include <type_traits>
#include <utility>

using namespace Qt::StringLiterals;

// There is no default case, so a compiler that checks enum switches can point out a mutation added
// without a text. The empty string after the switch answers only a value outside the enum.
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
    // `T` comes from `field` alone, because type_identity_t keeps `value` out of deduction; an
    // argument of another type is converted to the field's. An equal value leaves the field
    // untouched, and callers rely on the false to stay silent.
    if (field == value)
        return false;
    field = std::move(value);
    return true;
}

// An absent text matches nothing. An empty query would match any text that is present, so
// filterItems() deals with blank queries before it gets here.
bool contains(const std::optional<QString> &text, const QString &query)
{
    return text && text->contains(query, Qt::CaseInsensitive);
}

bool bookMatches(const UserBook &book, const QString &query)
{
    return book.title.contains(query, Qt::CaseInsensitive) || contains(book.author, query);
}

} // namespace

// The ids present now are recorded as the starting point, so the list the application already had
// does not count as a change later.
ShelfStore::ShelfStore(AppState *appState, QObject *parent, ShelfKeep *keep)
    : QObject(parent), m_appState(appState), m_keep(keep), m_observedBookIDs(bookIDsOf(appState->books()))
{
    connect(appState, &AppState::booksChanged, this, &ShelfStore::onBooksChanged);
    // While the shelf is fetched, the sort keys' transforms get ready and the keys an
    // earlier start kept are read.
    ShelfSort::warmUp();
    ShelfSort::readKeyFileAhead(sortKeyFile());
    // A new account's shelf is another shelf.
    connect(appState, &AppState::accountChanged, this, [this] { m_activeShelfLoadID = QUuid::createUuid(); });
}

ShelfStore::~ShelfStore()
{
    // Coroutines of this store may still be waiting. Each one that touches members after a wait
    // checks its Liveness, built on this token, and returns instead.
    m_lifetime.cancel();
}

QStringList ShelfStore::bookIDsOf(const QList<UserBook> &books)
{
    // Order and repeats are kept, so two of these lists are equal only when they hold the same ids
    // in the same order.
    QStringList ids;
    ids.reserve(books.size());
    for (const UserBook &book : books)
        ids.append(book.id);
    return ids;
}

// ---- published values ----------------------------------------------------------------------

void ShelfStore::setIsLoading(bool loading)
{
    if (!assignIfChanged(m_isLoading, loading))
        return;
    // Directly connected listeners run before the content is worked out again, so content() still
    // gives the earlier state to them. Code that needs the new one follows contentChanged.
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
    // Mode and ids change together under one signal, so no listener sees the new mode with the old
    // ids.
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
    // The raw text is compared, not the trimmed one. Going from "a" to "a " therefore signals the
    // text and filters again, but the same ids come out and the display list is not announced.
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
    // The order of the tests is the rule: once there is a snapshot, neither a reload nor its error
    // replaces the shelf. Without one, a running load wins over an error left from before. With no
    // snapshot, load or error, the last branch decides by the search text alone.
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
    // The returned list shares its storage with `sortedItems`. setDisplayItems() recognises the
    // whole shelf by that, so building a new equal list here would lose the rows already made.
    if (query.isEmpty())
        return sortedItems;
    QList<ShelfItem> items;
    for (const ShelfItem &item : sortedItems) {
        bool matches = false;
        if (item.isBook()) {
            matches = bookMatches(item.book(), query);
        } else {
            // Members are looked up only when the name does not match. A group "History" holding
            // the book "Dune" is found by "dune" through that member; a group with no entry in the
            // hash can match by name alone.
            matches = item.group().name.contains(query, Qt::CaseInsensitive);
            if (!matches) {
                const auto members = groupBooks.constFind(item.group().id);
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
    // Without a snapshot the list stays empty, whatever the sorted items hold.
    QList<ShelfItem> items;
    if (m_snapshot)
        items = filterItems(m_sortedItems, m_groupBooks, m_searchText);
    setDisplayItems(std::move(items));
}

void ShelfStore::setDisplayItems(QList<ShelfItem> items)
{
    // Ids are compared position by position, so [a, b] against [b, a] counts as a change. This has
    // to run before the new list replaces m_displayItems below.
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
    // The flag serves one list only. The rows are chosen next, while `items` is still whole,
    // because the exchange further down moves it away. Comparing constData() tests for shared
    // storage without detaching, so a search that happens to match every item still gets rows on
    // demand.
    m_displayItemsStale = false;
    // Rows sorted on the pool answer for the whole list (a blank search shows it).
    std::shared_ptr<const ShelfItemRows> rows =
        m_sortedRows && items.size() == m_sortedItems.size() && items.constData() == m_sortedItems.constData()
        ? m_sortedRows
        : ShelfItemRows::onDemand(items);
    // The list replaced may be the last hold on a whole shelf: freed on the pool.
    backgroundPool()->start([old = std::make_pair(std::exchange(m_displayItems, std::move(items)),
                                                               std::exchange(m_displayRows, std::move(rows)))] {});
    // The exchanges in the capture above have already stored both new values, so a listener reads
    // a list and rows that belong together.
    if (changed)
        Q_EMIT displayItemsChanged();
    // Needed even when the list did not change: a first snapshot with no books leaves the list
    // empty as before, yet the content goes from Loading to Empty.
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
        const bool exists = std::any_of(m_snapshot->groups.cbegin(), m_snapshot->groups.cend(),
                                        [&](const ShelfGroup &group) { return group.id == target.id; });
        // An ungrouped book never equals a group id here, so it passes, as does a book from
        // another group, which then moves straight across.
        if (!exists || book.groupId == target.id)
            return false;
        // move() itself refuses while another change runs.
        start(move(book.id, target.id));
        return true;
    }
    // The target is looked up in the current snapshot and must be loose there; a book that has
    // since joined a group is not found. The dragged book's own group is read from the copy the
    // caller passed.
    const auto onShelf = std::find_if(m_snapshot->books.cbegin(), m_snapshot->books.cend(), [&](const UserBook &other) {
        return other.id == target.id && !other.groupId;
    });
    if (onShelf == m_snapshot->books.cend() || book.groupId || book.id == target.id)
        return false;
    return proposeGroup(book.id, target.id);
}

void ShelfStore::toggleSelected(const QString &bookID)
{
    // remove() tells whether the id was there, so one call both tests and unselects. The mode is
    // passed on unchanged: unselecting the last book does not leave selection mode.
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
    // The subject is emptied before the signal, so listeners already see the dialog closed. A
    // second confirmation finds nothing and gets none, which keeps a double click from starting
    // the change twice.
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
    // A pair being created blocks a new one as well, until createGroup() clears it at its end.
    if (m_pendingMutation || m_pendingGroupBooks || m_creatingGroupBooks || !m_snapshot)
        return false;
    QString draggedTitle;
    QString targetTitle;
    for (const UserBook &book : std::as_const(m_snapshot->books)) {
        if (book.id == draggedBookID)
            draggedTitle = book.title;
        if (book.id == targetBookID)
            targetTitle = book.title;
    }
    // An id not in the snapshot leaves its title empty, and when no name is suggested the field
    // starts blank. Name, pair and flag are all set before the one signal.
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
    // The pair is copied because the pending one is reset below. The creating pair must be set
    // before createGroup() is called: a refused change can finish within that call, and setting
    // the pair afterwards would leave it set and block every later proposal.
    const BookPair pair = *m_pendingGroupBooks;
    setCreatingGroupBooks(pair);
    m_pendingGroupBooks.reset();
    m_showsCreateGroupAlert = false;
    Q_EMIT dialogsChanged();
    start(createGroup(pair, name));
}

void ShelfStore::cancelNewGroup()
{
    // After a save both are already unset, so a cancel that arrives as the dialog closes does
    // nothing and leaves the running creation alone.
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
    // The name field is filled before the signal, so the dialog opens with the current name.
    m_editedGroupName = group.name;
    m_renamingGroup = group;
    Q_EMIT dialogsChanged();
}

void ShelfStore::saveRename(const QString &name)
{
    // The group comes from the closed dialog, not from the snapshot, and with no dialog open
    // nothing is sent.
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
    // The confirmation closes first; deleteSelection() then reads the selection as it stands at
    // that moment.
    setShowsBulkDeleteConfirmation(false);
    start(deleteSelection());
}

void ShelfStore::start(QCoro::Task<> task)
{
    // A QCoro task runs from its making, so the change has already reached its first wait, or its
    // end, by the time it is handed over here.
    settle(std::move(task));
}
