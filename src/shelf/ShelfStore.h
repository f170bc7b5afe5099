#pragma once

#include "shelf/ShelfDragSession.h"
#include "shelf/ShelfItem.h"
#include "shelf/ShelfItemRows.h"
#include "state/AppState.h"
#include "core/Cancellation.h"

#include <QElapsedTimer>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

// The one change of the shelf that may run at a time.
enum class ShelfMutation { Creating, AddingBook, RemovingBook, Renaming, Dissolving, DeletingBook, DeletingSelection, UpdatingRead };

// The progress text shown while `mutation` runs.
QString progressText(ShelfMutation mutation);

// The last shelf a page showed, kept beyond that page for the next one: a page made
// again shows it at once, and asks the server only when it is older than the
// freshness window or something may have changed it since (the book list, or a change
// the page left running). It belongs to one account period; a new one drops it.
class ShelfKeep : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kFreshness = std::chrono::seconds(60);

    struct Entry {
        AccountScope::RequestContext context;
        ShelfSnapshot snapshot;
        QList<ShelfItem> sorted;
        QHash<QString, QList<UserBook>> groupBooks;
        QElapsedTimer loaded; // since the server's answer
        bool stale = false;
    };

    explicit ShelfKeep(AppState *appState, std::chrono::milliseconds freshness = kFreshness,
                       QObject *parent = nullptr);
    ~ShelfKeep() override;

    // The kept shelf of the account period now running, if any.
    std::optional<Entry> entry() const;
    bool isFresh(const Entry &entry) const;
    void keep(Entry entry);
    // The kept shelf whatever its account, which the keep lets go of.
    std::optional<Entry> take();
    // The kept shelf may differ from the server's: the next page shows it and reloads.
    void markStale();
    void clear();

private:
    AppState *m_appState;
    std::chrono::milliseconds m_freshness;
    std::optional<Entry> m_entry;
};

// The state of the shelf screen, without widgets: the snapshot with its order, the
// loads, the search, the selection, the dialogs and sheets that are open, and the one
// running change. The screen follows its signals, each fired only on a change; every
// coroutine runs here, so a page that goes away leaves nothing running against it.
class ShelfStore : public QObject {
    Q_OBJECT
public:
    // (id of the dragged book, id of the book it was dropped on).
    using BookPair = std::pair<QString, QString>;

    enum class Content { Loading, Failed, Items, Empty, NoResults };
    Q_ENUM(Content)

    // With `keep`, the shelf shown is kept there for the next page (see show()).
    explicit ShelfStore(AppState *appState, QObject *parent = nullptr, ShelfKeep *keep = nullptr);
    ~ShelfStore() override;

    AppState *appState() const { return m_appState; }

    // ---- what the screen shows ----------------------------------------------------------

    const std::optional<ShelfSnapshot> &snapshot() const { return m_snapshot; }
    const QList<ShelfItem> &sortedItems() const { return m_sortedItems; }
    // sortedItems filtered by the search text (never sorted again).
    const QList<ShelfItem> &displayItems() const { return m_displayItems; }
    // The rows of displayItems by item id, made with them (on the pool for a loaded
    // shelf shown whole). Never null.
    const std::shared_ptr<const ShelfItemRows> &displayRows() const { return m_displayRows; }
    // The members of a group of the snapshot, in snapshot order.
    QList<UserBook> membersOf(const QString &groupID) const { return m_groupBooks.value(groupID); }
    // The members in the group sheet's order.
    QList<UserBook> groupSheetBooks(const QString &groupID) const;
    Content content() const;
    // The items matching a search: books by title or author, groups by name or by any
    // member's title or author, in their shelf order; all of them for a blank query.
    static QList<ShelfItem> filterItems(const QList<ShelfItem> &sortedItems,
                                        const QHash<QString, QList<UserBook>> &groupBooks, const QString &searchText);
    bool isLoading() const { return m_isLoading; }
    // A first snapshot's titles are being given their sort keys.
    bool isPreparing() const { return m_isPreparing; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    std::optional<ShelfMutation> pendingMutation() const { return m_pendingMutation; }
    // The error line's "关闭" in the group sheet.
    void dismissError() { setErrorMessage(std::nullopt); }

    const QString &searchText() const { return m_searchText; }
    void setSearchText(const QString &text);

    // ---- selection ----------------------------------------------------------------------

    bool isSelecting() const { return m_isSelecting; }
    const QSet<QString> &selectedBookIDs() const { return m_selectedBookIDs; }
    void beginSelection(const QString &bookID);
    void toggleSelected(const QString &bookID);
    void endSelection();
    bool isDeletingSelection() const { return m_isDeletingSelection; }

    // ---- sheets and dialogs -----------------------------------------------------------

    const std::optional<UserBook> &selectedBook() const { return m_selectedBook; }
    void setSelectedBook(std::optional<UserBook> book);
    const std::optional<ShelfGroup> &openedGroup() const { return m_openedGroup; }
    void setOpenedGroup(std::optional<ShelfGroup> group);
    bool showsAddBook() const { return m_showsAddBook; }
    void setShowsAddBook(bool shows);

    // The create-group dialog.
    bool showsCreateGroupAlert() const { return m_showsCreateGroupAlert; }
    const std::optional<BookPair> &pendingGroupBooks() const { return m_pendingGroupBooks; }
    const std::optional<BookPair> &creatingGroupBooks() const { return m_creatingGroupBooks; }
    const QString &newGroupName() const { return m_newGroupName; }
    void setNewGroupName(const QString &name);
    // A book dropped on another ungrouped book: opens the dialog with the suggested
    // name; refused while a change runs or a pair waits.
    bool proposeGroup(const QString &draggedBookID, const QString &targetBookID);
    void saveNewGroup(const QString &name);
    void cancelNewGroup();
    // A book released on a card of the grid: a group starts a move into it, another
    // loose book opens the naming of a new group. Every refusal (a target gone from
    // the snapshot, the book already there, a change or a pair pending) does nothing.
    // True when something started.
    bool finishLocalDrag(const UserBook &book, const ShelfDragTarget &target);

    // The rename dialog.
    const std::optional<ShelfGroup> &renamingGroup() const { return m_renamingGroup; }
    const QString &editedGroupName() const { return m_editedGroupName; }
    void setEditedGroupName(const QString &name);
    void startRename(const ShelfGroup &group);
    void saveRename(const QString &name);
    void cancelRename();

    // The three confirmations.
    const std::optional<UserBook> &pendingDeleteBook() const { return m_pendingDeleteBook; }
    void setPendingDeleteBook(std::optional<UserBook> book);
    const std::optional<ShelfGroup> &pendingDeleteGroup() const { return m_pendingDeleteGroup; }
    void setPendingDeleteGroup(std::optional<ShelfGroup> group);
    void confirmDeleteGroup();
    bool showsBulkDeleteConfirmation() const { return m_showsBulkDeleteConfirmation; }
    void setShowsBulkDeleteConfirmation(bool shows);
    void confirmBulkDelete();

    // The Escape key: leaves selection mode; true when it did something.
    bool handleEscape();

    // ---- loads ----------------------------------------------------------------------------

    // The book list of the application, then the shelf.
    QCoro::Task<> refresh();
    // Fetches a snapshot; only the newest load of the same account and server lands.
    QCoro::Task<> loadShelf();
    // Starts refresh() here and returns at once.
    void startRefresh();
    // The page appears: a kept shelf of this account shows at once and is refreshed
    // behind when it is not fresh; without one, startRefresh().
    void show();
    // The cache folder's file of sort keys, kept between runs.
    static QString sortKeyFile();
    // Shows a decoded snapshot the way a load lands one (sort keys of new titles on
    // the pool first), without fetching: what a load does after its answer arrived.
    // For measurements.
    QCoro::Task<> presentSnapshot(ShelfSnapshot snapshot);

    // ---- changes (one at a time) --------------------------------------------------------

    bool beginMutation(ShelfMutation mutation);
    QCoro::Task<> deleteBook(UserBook book);
    QCoro::Task<> toggleRead(UserBook book);
    QCoro::Task<> createGroup(BookPair books, QString name);
    QCoro::Task<> move(QString bookID, std::optional<QString> groupID);
    QCoro::Task<> rename(ShelfGroup group, QString name);
    QCoro::Task<> deleteGroup(ShelfGroup group);
    QCoro::Task<> deleteSelection();

    // Runs `task` on its own; the screen's controls start their changes with it.
    void start(QCoro::Task<> task);

Q_SIGNALS:
    void snapshotChanged();
    void displayItemsChanged();
    void contentChanged();
    void isLoadingChanged();
    void isPreparingChanged();
    void errorMessageChanged();
    void pendingMutationChanged();
    void searchTextChanged();
    void selectionChanged(); // isSelecting and selectedBookIDs
    void isDeletingSelectionChanged();
    void sheetsChanged();    // selectedBook, openedGroup, showsAddBook
    void dialogsChanged();   // the name dialogs and the confirmations
    void creatingGroupBooksChanged();

private:
    static QStringList bookIDsOf(const QList<UserBook> &books);
    void setIsLoading(bool loading);
    void setIsPreparing(bool preparing);
    void setErrorMessage(std::optional<QString> message);
    void setPendingMutation(std::optional<ShelfMutation> mutation);
    void setSelection(bool selecting, QSet<QString> ids);
    void setIsDeletingSelection(bool deleting);
    void setCreatingGroupBooks(std::optional<BookPair> pair);
    // Closes the dialog or confirmation that is open while `subject` is set, and gives
    // what it was about (none when it was not open).
    template<typename T>
    std::optional<T> closeDialog(std::optional<T> &subject);
    // A snapshot with what showing it takes, worked out off this thread.
    struct PreparedShelf {
        ShelfSnapshot snapshot;
        QList<ShelfItem> sorted;
        std::shared_ptr<const ShelfItemRows> sortedRows; // none: made on demand
        QHash<QString, QList<UserBook>> groupBooks;
        QString searchText;           // the search at the time
        QList<ShelfItem> displayItems; // sorted, filtered by that search
    };
    // Books of missing groups loosened, sort keys (from the key file or computed),
    // order, groups and the display list.
    static QFuture<PreparedShelf> prepareShelf(ShelfSnapshot snapshot, QString searchText);
    void applySnapshot(PreparedShelf prepared);
    // Hands the shown shelf to the keep, loaded when `m_snapshotLoaded` started.
    void keepSnapshot(bool stale);
    void updateDisplayItems();
    // The whole sorted list shares the sorted rows; a filtered one gets rows made on
    // demand.
    void setDisplayItems(QList<ShelfItem> items);
    void updateContent();
    void onBooksChanged();
    void scheduleReload();
    // After a refresh or a change: reloads when the book ids changed while it ran.
    void reloadIfBookIDsMoved();
    // A change sent with a client of its own; a failure shows in the error line and
    // leaves the shelf as it was.
    QCoro::Task<> runBackendMutation(ShelfMutation mutation, std::function<QCoro::Task<>(const APIClient &)> request,
                                     bool closesOpenedGroup);
    // A change AppState runs (and reports on); `change` is made only once the change
    // may start, since a task runs from its making.
    QCoro::Task<> runMutation(ShelfMutation mutation, std::function<QCoro::Task<>()> change);
    // A change's end: the shelf as the server has it now, then the next change may start.
    QCoro::Task<> reloadAndEndMutation();

    AppState *m_appState;
    QPointer<ShelfKeep> m_keep;
    // Fired when the store goes away: aborts its requests.
    CancellationToken m_lifetime;

    std::optional<ShelfSnapshot> m_snapshot;
    QElapsedTimer m_snapshotLoaded;
    QList<ShelfItem> m_sortedItems;
    std::shared_ptr<const ShelfItemRows> m_sortedRows;
    QHash<QString, QList<UserBook>> m_groupBooks;
    QList<ShelfItem> m_displayItems;
    std::shared_ptr<const ShelfItemRows> m_displayRows = ShelfItemRows::onDemand({});
    Content m_content = Content::Empty;
    bool m_isLoading = false;
    bool m_isPreparing = false;
    std::optional<QString> m_errorMessage;
    QString m_searchText;
    std::optional<UserBook> m_selectedBook;
    std::optional<ShelfGroup> m_openedGroup;
    std::optional<BookPair> m_pendingGroupBooks;
    bool m_showsCreateGroupAlert = false;
    std::optional<BookPair> m_creatingGroupBooks;
    QString m_newGroupName;
    std::optional<ShelfGroup> m_renamingGroup;
    QString m_editedGroupName;
    std::optional<UserBook> m_pendingDeleteBook;
    std::optional<ShelfGroup> m_pendingDeleteGroup;
    bool m_showsAddBook = false;
    bool m_isSelecting = false;
    QSet<QString> m_selectedBookIDs;
    bool m_showsBulkDeleteConfirmation = false;
    bool m_isDeletingSelection = false;
    std::optional<ShelfMutation> m_pendingMutation;
    std::optional<QUuid> m_activeShelfLoadID;

    // The ids of the application's book list as last seen, and whether a reload for a
    // change of them waits for the event loop.
    QStringList m_observedBookIDs;
    bool m_reloadScheduled = false;
    bool m_idsChangedWhileBusy = false;
    // Loads whose keys are being computed on the pool.
    int m_preparingLoads = 0;
    // The next display list is announced even when its ids are the same.
    bool m_displayItemsStale = false;
};
