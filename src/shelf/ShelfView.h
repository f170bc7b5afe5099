#pragma once

#include "shelf/ShelfStore.h"
#include "shelf/ShelfNameDialog.h"
#include "ui/PageToolbar.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <functional>

class ErrorBanner;
class QLabel;
class QLineEdit;
class QListView;

class QPushButton;
class QStackedWidget;
class QToolButton;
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
    explicit ShelfView(AppState *appState, ShelfSheets sheets = {}, QWidget *parent = nullptr);
    ~ShelfView() override;

    static QList<ShelfItem> sortedShelfItems(const ShelfSnapshot &snapshot);

    ShelfStore *store() const { return m_store; }
    QList<QWidget *> toolbarWidgets() override;

    QStackedWidget *contentStack() const { return m_stack; }
    QListView *itemList() const { return m_list; }
    QLineEdit *searchField() const { return m_search; }
    ErrorBanner *errorLine() const { return m_errorLine; }
    ShelfOperationOverlay *operationOverlay() const { return m_overlay; }
    ShelfNameDialog *nameDialog() const { return m_nameDialog; }
    QMessageBox *confirmation() const { return m_confirmation; }

protected:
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
    void openItem(const QModelIndex &index);
    void placeOverlays();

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
    QListView *m_list;
    ErrorBanner *m_errorLine;
    ShelfOperationOverlay *m_overlay;

    QPointer<QWidget> m_toolbarItems;
    QToolButton *m_addButton = nullptr;
    QToolButton *m_refreshButton = nullptr;
    QToolButton *m_endSelectionButton = nullptr;
    QToolButton *m_bulkDeleteButton = nullptr;
    QLineEdit *m_search = nullptr;

    QPointer<ShelfNameDialog> m_nameDialog;
    bool m_nameDialogCreates = false;
    QPointer<QMessageBox> m_confirmation;
    QPointer<QWidget> m_addBookSheet;
    QPointer<QWidget> m_inspectorSheet;
    bool m_refreshedOnce = false;
};
