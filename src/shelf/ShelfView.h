#pragma once

#include "shelf/ShelfStore.h"
#include "shelf/ShelfNameDialog.h"
#include "ui/NativeContextMenu.h"
#include "ui/PageToolbar.h"

#include <QMessageBox>
#include <QModelIndex>
#include <QPointer>
#include <QWidget>

#include <functional>

class CardGridMotion;
class ErrorBanner;
class Spinner;
class QLabel;
class LazyCardGrid;
class ShelfGridDelegate;
class QLineEdit;
class QMenu;

class QPushButton;
class QStackedWidget;
class QToolButton;
class ShelfDragSession;
class ShelfGroupSheet;
class ShelfItemModel;
class ShelfOperationOverlay;

// The sheets the shelf opens that other pages provide. A sheet not given yet leaves
// its request unanswered: the state's flag falls back at once.
struct ShelfSheets {
    std::function<QWidget *(AppState *appState, QWidget *parent)> addBook;
    std::function<QWidget *(AppState *appState, const UserBook &book, QWidget *parent)> inspector;
};

// The shelf destination "我的藏书": follows a ShelfStore and shows its loading line,
// failure panel, empty state or items, the error line, the progress veil, the name
// dialogs and the confirmations; its toolbar items go into the window's toolbar.
class ShelfView : public QWidget, public PageToolbar {
    Q_OBJECT
public:
    // With `keep`, the shelf shown is kept there for the next page (ShelfStore::show()).
    explicit ShelfView(AppState *appState, ShelfSheets sheets = {}, ShelfKeep *keep = nullptr,
                       QWidget *parent = nullptr);
    ~ShelfView() override;

    static QList<ShelfItem> sortedShelfItems(const ShelfSnapshot &snapshot);

    ShelfStore *store() const { return m_store; }
    QList<QWidget *> toolbarWidgets() override;

    QStackedWidget *contentStack() const { return m_stack; }
    LazyCardGrid *itemGrid() const { return m_grid; }
    CardGridMotion *motion() const { return m_motion; }
    QToolButton *refreshButton() const { return m_refreshButton; }
    ShelfItemModel *itemModel() const { return m_model; }
    ShelfDragSession *dragSession() const { return m_dragSession; }
    QLineEdit *searchField() const { return m_search; }
    ErrorBanner *errorLine() const { return m_errorLine; }
    ShelfOperationOverlay *operationOverlay() const { return m_overlay; }
    ShelfNameDialog *nameDialog() const { return m_nameDialog; }
    QMessageBox *confirmation() const { return m_confirmation; }
    ShelfGroupSheet *groupSheet() const;

    // The right-click menus, built for the state of the moment.
    QList<NativeMenuEntry> bookMenuEntries(const UserBook &book);
    QList<NativeMenuEntry> groupMenuEntries(const ShelfGroup &group);
    // Adds the book to the selection or takes it out; the mode stays as it is.
    void toggleSelection(const UserBook &book);
    // The menu of the card at `viewportPoint` of the grid, open at that point; null
    // over no card. The caller may close it; it deletes itself when closed.
    QMenu *openMenuAt(const QPoint &viewportPoint);

    // A press must move this far (logical pixels) before it drags a card.
    static constexpr qreal kDragDistance = 8;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *makeToolbarItems();
    QWidget *makePanel(const QString &symbol, QLabel **title, QLabel **description, QPushButton **button);
    void updateContent();
    void updateToolbar();
    void updateErrorLine();
    void updateOverlay();
    void updateDialogs();
    void updateSheets();
    void updateGroupSheet();
    void openItem(const QModelIndex &index);
    void placeOverlays();
    bool handleGridMouse(QEvent *event);
    void updateItemCard(const QString &itemID);
    QModelIndex indexOf(const QString &itemID) const;

    ShelfStore *m_store;
    ShelfSheets m_sheets;
    ShelfItemModel *m_model;
    QStackedWidget *m_stack;
    QWidget *m_loadingPage;
    QWidget *m_failedPage;
    QLabel *m_failedDescription = nullptr;
    QWidget *m_emptyPage;
    QLabel *m_emptyTitle = nullptr;
    QLabel *m_emptyDescription = nullptr;
    LazyCardGrid *m_grid;
    ShelfGridDelegate *m_gridDelegate;
    CardGridMotion *m_motion;
    ShelfDragSession *m_dragSession;
    QWidget *m_dragOverlay;
    // The press on a card that may become a click or a drag. It keeps the item itself:
    // a reload while the button is down resets the model under it.
    struct Press {
        ShelfItem item;
        QPointF origin;
        bool dragging = false;
    };
    std::optional<Press> m_press;
    std::optional<ShelfDragTarget> m_shownTarget;
    QString m_shownActiveID;
    ErrorBanner *m_errorLine;
    ShelfOperationOverlay *m_overlay;

    PageToolbarRow m_toolbarItems;
    QToolButton *m_addButton = nullptr;
    QToolButton *m_refreshButton = nullptr;
    Spinner *m_refreshSpinner = nullptr;
    QToolButton *m_endSelectionButton = nullptr;
    QToolButton *m_bulkDeleteButton = nullptr;
    QLineEdit *m_search = nullptr;

    QPointer<ShelfNameDialog> m_nameDialog;
    bool m_nameDialogCreates = false;
    QPointer<QMessageBox> m_confirmation;
    QPointer<QWidget> m_addBookSheet;
    QPointer<QWidget> m_inspectorSheet;
    QPointer<ShelfGroupSheet> m_groupSheet;
    bool m_refreshedOnce = false;
};
