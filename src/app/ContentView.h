#pragma once

#include "app/AccountPopover.h"
#include "app/SidebarRow.h"
#include "state/AppState.h"

#include <QMessageBox>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <optional>

class AccountPopover;
class MacSplitView;
class NavigationStack;
class ShelfKeep;
class QLabel;

class QSettings;
class QToolBar;
class QVBoxLayout;

// The main window's content while a reader is signed in: a fixed-width sidebar with
// the six destinations and the account button, and the detail pane with the page of
// the chosen destination in a stack that is made anew on every row choice. It keeps
// the subscription store scoped to the current server and user.
class ContentView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSidebarWidth = 210;

    ContentView(AppState *appState, QSettings *defaults, QWidget *parent = nullptr);
    ~ContentView() override;

    MacSplitView *splitView() const { return m_split; }
    QList<SidebarRow *> rows() const { return m_rows; }
    SidebarRow *row(AppState::Destination destination) const;
    NavigationStack *navigationStack() const { return m_stack; }
    QWidget *currentPage() const;
    QUuid navigationResetID() const { return m_navigationResetID; }
    bool isSidebarCollapsed() const { return m_isSidebarCollapsed; }

    AccountButton *accountButton() const { return m_accountButton; }
    AccountPopover *accountPopover() const { return m_popover; }
    bool showsAccountPopover() const { return m_popover != nullptr; }
    QMessageBox *logoutConfirmation() const { return m_logoutConfirmation; }
    bool showsLogoutConfirmation() const { return m_logoutConfirmation != nullptr; }

    // The row action: the selection becomes `destination` and the detail starts anew.
    void chooseRow(AppState::Destination destination);
    void openAccountPopover();
    void closeAccountPopover();
    void confirmLogout();

    // The server address and user id the subscription store is scoped to.
    QString subscriptionScopeKey() const;

Q_SIGNALS:
    // A refresh of the subscriptions was asked of the store.
    void subscriptionsRefreshRequested();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *makeSidebar();
    void rebuildAccountArea();
    // The root page of a destination; each page's own work replaces its line here.
    QWidget *makePage(std::optional<AppState::Destination> destination);
    QWidget *makeSubscriptionBadge();
    void resetDetail();
    void updateSelection();
    void updateSubscriptionScope();
    void refreshSubscriptions();
    void attachToolbar();
    void detachToolbar();
    void updateToolbarBand();
    // The current page's own toolbar items (PageToolbar), placed and removed with it.
    void placePageToolbarItems();
    QWidget *makeBackButton();
    void removePageToolbarItems();

    AppState *m_appState;
    QSettings *m_defaults;
    // The shelf last shown, for the next visit to the shelf.
    ShelfKeep *m_shelfKeep;
    MacSplitView *m_split;
    QWidget *m_detail;
    QVBoxLayout *m_detailLayout;
    NavigationStack *m_stack = nullptr;
    QUuid m_navigationResetID = QUuid::createUuid();
    QList<SidebarRow *> m_rows;
    QWidget *m_accountArea = nullptr;
    QVBoxLayout *m_sidebarLayout = nullptr;
    AccountButton *m_accountButton = nullptr;
    QPointer<AccountPopover> m_popover;
    QPointer<QMessageBox> m_logoutConfirmation;
    bool m_isSidebarCollapsed = false;
    std::optional<QString> m_scopeKey;
    QPointer<QToolBar> m_toolbar;
    QList<QPointer<QAction>> m_toolbarItems;
    QList<QPointer<QAction>> m_pageToolbarItems;
};
