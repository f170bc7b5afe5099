#pragma once

#include "state/AppState.h"

#include <QMessageBox>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <optional>

class AccountPopover;
class MacSplitView;
class NavigationStack;
class QLabel;

class QSettings;
class QToolBar;
class QVBoxLayout;

// A destination the sidebar can show: its title and symbol.
struct SidebarItem {
    AppState::Destination destination;
    QString title;
    QString symbol;
};

// Every destination with its title and symbol, in declaration order.
QList<SidebarItem> allSidebarItems();
// The rows of the main window's sidebar: every destination but the settings.
QList<SidebarItem> sidebarItems();
SidebarItem sidebarItem(AppState::Destination destination);

// The small capsule with an unread count: nothing at 0, the number below 100, "99+"
// from 100 on.
class SidebarBadge : public QWidget {
    Q_OBJECT
public:
    explicit SidebarBadge(QWidget *parent = nullptr);

    static QString text(int count);
    int count() const { return m_count; }
    void setCount(int count);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_count = 0;
};

// One sidebar row: the destination's symbol (accent colour when selected), its title
// and an optional trailing widget; a rounded highlight behind a selected row. The
// whole row takes the click.
class SidebarRow : public QWidget {
    Q_OBJECT
public:
    SidebarRow(const SidebarItem &item, QWidget *trailing = nullptr, QWidget *parent = nullptr);

    AppState::Destination destination() const { return m_item.destination; }
    QString title() const { return m_item.title; }
    QWidget *trailing() const { return m_trailing; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void applyColors();

    SidebarItem m_item;
    QLabel *m_icon;
    QLabel *m_label;
    QWidget *m_trailing;
    bool m_selected = false;
    bool m_pressed = false;
};

// The signed-in reader at the sidebar's foot: avatar, name ("用户" when empty); a
// faint rounded background under the pointer. A click opens the account popover.
class AccountButton : public QWidget {
    Q_OBJECT
public:
    AccountButton(const AuthUser &user, QWidget *parent = nullptr);

    static QString nameText(const AuthUser &user);
    QString shownName() const;
    bool isHovering() const { return m_hovering; }

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QLabel *m_name;
    bool m_hovering = false;
    bool m_pressed = false;
};

// The popover over the account button: avatar, name ("豆瓣用户" when empty), the
// Douban id and "退出登录". It closes on a click elsewhere in its window or Escape.
class AccountPopover : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 240;

    AccountPopover(const AuthUser &user, QWidget *anchor, QWidget *parent);
    ~AccountPopover() override;

    static QString nameText(const AuthUser &user);
    QString shownName() const;
    QString shownUserID() const;
    QWidget *logoutButton() const { return m_logout; }
    // Places the popover above its anchor, its arrow on the anchor's centre.
    void reposition();

Q_SIGNALS:
    void logoutRequested();
    void dismissed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QPointer<QWidget> m_anchor;
    QLabel *m_name;
    QLabel *m_id;
    QWidget *m_logout;
    int m_arrowX = kWidth / 2;
};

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

    AppState *m_appState;
    QSettings *m_defaults;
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
};
