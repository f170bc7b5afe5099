#pragma once

#include "authors/AuthorsList.h"
#include "core/Cancellation.h"
#include "ui/PageStates.h"
#include "ui/PageToolbar.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QMenu>

#include <QPointer>
#include <QWidget>

class AppState;
class AuthorsGridModel;
class LazyCardGrid;
class PagePresence;
class QStackedWidget;

// The authors destination "作家收藏": the collected authors as a grid of cards, the
// name filter, "添加作家" (the author-search window) and refresh in the toolbar. A
// card opens the author's works page over this one, in the stack the page stands in.
// Each time the page comes on screen it loads when its list is empty and refreshes
// the subscriptions; leaving the screen cancels that. A card's context menu
// subscribes to its author or ends the subscription.
class AuthorsView : public QWidget, public PageToolbar {
    Q_OBJECT
public:
    explicit AuthorsView(AppState *appState, QWidget *parent = nullptr);
    ~AuthorsView() override;

    AuthorsList *list() const { return m_list; }
    QList<QWidget *> toolbarWidgets() override;

    // The works page of `author`, pushed over this page.
    void openAuthor(const CategoryGroup &author);
    // The menu of the author's card as it would open now (the caller owns it).
    QMenu *menuFor(const CategoryGroup &author) const;
    // The card menu open now, if any; it follows the store while open.
    QMenu *openMenu() const { return m_menu; }

    // What the page shows, for tests and the accessibility tree.
    QWidget *currentContent() const;
    LoadingPanel *loadingPanel() const { return m_loading; }
    ContentUnavailable *failurePanel() const { return m_failure; }
    ContentUnavailable *emptyPanel() const { return m_empty; }
    ContentUnavailable *noMatchPanel() const { return m_noMatch; }
    QAbstractButton *reloadButton() const { return m_reload; }
    LazyCardGrid *grid() const { return m_grid; }
    RefreshVeil *veil() const { return m_veil; }
    QLineEdit *searchField() const { return m_search; }
    QAbstractButton *addButton() const { return m_add; }
    RefreshButton *refreshButton() const { return m_refresh; }

private:
    void update();
    void appear();
    void disappear();
    void showContextMenu(const QPoint &pos);
    void popUpMenu(const QPoint &globalPos);
    void followStoreInOpenMenu();

    QPointer<AppState> m_appState;
    AuthorsList *m_list;
    PagePresence *m_presence;
    CancellationToken m_appearance;

    QStackedWidget *m_main;
    LoadingPanel *m_loading;
    ContentUnavailable *m_failure;
    QAbstractButton *m_reload = nullptr;
    ContentUnavailable *m_empty;
    QStackedWidget *m_listed; // the grid or the no-match panel, dimmed while reloading
    LazyCardGrid *m_grid;
    AuthorsGridModel *m_model;
    ContentUnavailable *m_noMatch;
    RefreshVeil *m_veil;

    // Made anew whenever the shell asks: it deletes them with the page's turn.
    PageToolbarRow m_toolbar;
    QPointer<QLineEdit> m_search;
    QPointer<QAbstractButton> m_add;
    QPointer<RefreshButton> m_refresh;

    // The card menu open now, its author and where it opened.
    QPointer<QMenu> m_menu;
    CategoryGroup m_menuAuthor;
    QPoint m_menuPosition;
};
