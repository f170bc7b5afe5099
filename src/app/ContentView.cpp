/*
 * Builds the window's content: a sidebar with destination rows and an account area, beside a
 * navigation stack that holds the chosen page. A row click stores the selection in AppState, and
 * the stack is then rebuilt from it. The toolbar belongs to the window and is joined on show, so
 * pages can exist before it does; their items are placed once both are there, and replaced when
 * the stack turns to another page. An account change rebuilds the account area and points the
 * subscription store at the new user. The popover hangs on the account button and has to close
 * before that button goes.
 */
#include "app/ContentView.h"

#include "app/MainWindow.h"
#include "app/NavigationStack.h"
#include "app/SettingsView.h"
#include "app/ShellAlerts.h"
#include "app/UserAvatar.h"
#include "authors/AuthorsView.h"
#include "authors/CategoryView.h"
#include "books/AddBookView.h"
#include "books/BookInspectorView.h"
#include "reading/StatisticsView.h"
#include "recommendations/RecommendationsStore.h"
#include "recommendations/RecommendationsView.h"
#include "shelf/ShelfView.h"
#include "subscriptions/SubscriptionFeedStore.h"
#include "subscriptions/SubscriptionFeedView.h"
#include "ui/AppTheme.h"
#include "ui/Controls.h"
#include "ui/Labels.h"
#include "ui/MacSplitView.h"
#include "ui/PageToolbar.h"
#include "ui/Symbols.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

using Destination = AppState::Destination;

namespace {

// The object name by which attachToolbar() sees that the item is already there and detachToolbar()
// finds it again.
constexpr char kPrimaryActionItem[] = "primaryActionItem";

} // namespace

// ---- content view ----------------------------------------------------------------------

namespace {

// The sidebar's surface.
class SidebarPane : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), AppTheme::sidebarBackground());
    }
};

// The account area's surface: a thin veil of the window colour and a divider on top.
class AccountArea : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // Translucent, so the sidebar's own fill shows through.
        painter.fillRect(rect(), AppTheme::withOpacity(AppTheme::background(), 0.35));
        painter.fillRect(QRect(0, 0, width(), 1), AppTheme::withOpacity(AppTheme::secondaryText(), 0.35 * 0.5));
    }
};

} // namespace

ContentView::ContentView(AppState *appState, QSettings *defaults, QWidget *parent)
    : QWidget(parent)
    , m_appState(appState)
    , m_defaults(defaults)
    , m_shelfKeep(new ShelfKeep(appState, ShelfKeep::kFreshness, this))
{
    setObjectName(QStringLiteral("contentView"));
    auto *detail = new BackgroundSurface;
    m_detailLayout = new QVBoxLayout(detail);
    m_detailLayout->setContentsMargins(0, 0, 0, 0);
    m_detail = detail;
    // makeSidebar() also fills m_rows and the account area, which updateSelection() and the
    // account slots rely on later.
    m_split = new MacSplitView(makeSidebar(), detail, kSidebarWidth, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_split);

    connect(m_split, &MacSplitView::sidebarCollapsedChanged, this, [this](bool collapsed) {
        m_isSidebarCollapsed = collapsed;
        // Its button went with the sidebar.
        if (collapsed)
            closeAccountPopover();
        updateToolbarBand();
    });
    connect(appState, &AppState::selectionChanged, this, &ContentView::updateSelection);
    connect(appState, &AppState::authUserChanged, this, [this] {
        rebuildAccountArea();
        updateSubscriptionScope();
    });
    // Coming back to the application fetches subscriptions again, even when server and user are
    // unchanged.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            refreshSubscriptions();
    });

    // Needs m_detailLayout from above. No toolbar is attached yet, so the page's items wait for
    // attachToolbar().
    resetDetail();
    updateSelection();
}

// The toolbar can outlive this view, so its items are taken out here, while m_split and the stack
// still exist; Qt deletes the child widgets only after this body.
ContentView::~ContentView()
{
    closeAccountPopover();
    detachToolbar();
}

QWidget *ContentView::makeSidebar()
{
    auto *sidebar = new SidebarPane;
    sidebar->setObjectName(QStringLiteral("sidebar"));
    // Set before rebuildAccountArea() below, which appends the account area to this layout.
    m_sidebarLayout = new QVBoxLayout(sidebar);
    m_sidebarLayout->setContentsMargins(0, 0, 0, 0);
    m_sidebarLayout->setSpacing(0);

    auto *list = new QWidget(sidebar);
    list->setObjectName(QStringLiteral("sidebarList"));
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(10, 12, 10, 10);
    rows->setSpacing(2);
    for (const SidebarItem &item : sidebarItems()) {
        QWidget *trailing = item.destination == Destination::Subscriptions ? makeSubscriptionBadge() : nullptr;
        auto *row = new SidebarRow(item, trailing, list);
        connect(row, &SidebarRow::clicked, this, [this, destination = item.destination] { chooseRow(destination); });
        rows->addWidget(row);
        m_rows.append(row);
    }
    rows->addStretch();
    // The stretch factor gives the list all spare height and keeps the account area at the bottom.
    m_sidebarLayout->addWidget(list, 1);
    rebuildAccountArea();
    return sidebar;
}

QWidget *ContentView::makeSubscriptionBadge()
{
    auto *badge = new SidebarBadge;
    // A store of another type leaves the badge without a count and without a connection.
    auto *store = qobject_cast<SubscriptionFeedStore *>(m_appState->subscriptionStore()->object());
    if (!store)
        return badge;
    // The store keeps the count; reading it costs nothing between changes.
    badge->setCount(store->unreadCount());
    // The badge is the connection's context, so the connection ends when the badge is deleted.
    connect(store, &SubscriptionFeedStore::unreadCountChanged, badge,
            [badge, store] { badge->setCount(store->unreadCount()); });
    return badge;
}

void ContentView::rebuildAccountArea()
{
    // The popover is anchored to the button deleted below.
    closeAccountPopover();
    if (m_accountArea) {
        // Hidden at once because deleteLater() leaves the old area alive until the event loop
        // runs, next to its replacement.
        m_accountArea->hide();
        m_accountArea->deleteLater();
        m_accountArea = nullptr;
        m_accountButton = nullptr;
    }
    const std::optional<AuthUser> &user = m_appState->authUser();
    // Signed out, both pointers stay null and the sidebar ends with the list.
    if (!user)
        return;
    m_accountArea = new AccountArea;
    m_accountArea->setObjectName(QStringLiteral("accountArea"));
    auto *area = new QVBoxLayout(m_accountArea);
    area->setContentsMargins(10, 5, 10, 4);
    area->setSpacing(0);
    m_accountButton = new AccountButton(*user, m_accountArea);
    // A second click closes the popover again.
    connect(m_accountButton, &AccountButton::clicked, this, [this] {
        if (m_popover)
            closeAccountPopover();
        else
            openAccountPopover();
    });
    area->addWidget(m_accountButton);
    m_sidebarLayout->addWidget(m_accountArea);
}

QWidget *ContentView::makePage(std::optional<Destination> destination)
{
    // Without a selection the recommendations are shown.
    const Destination shown = destination.value_or(Destination::Recommendations);
    switch (shown) {
    case Destination::Settings:
        return new SettingsView(m_appState, m_defaults);
    case Destination::Statistics:
        return new StatisticsView(m_appState, m_defaults, StatisticsView::ChartMode::Author);
    case Destination::Recommendations:
        if (auto *store = qobject_cast<RecommendationsStore *>(m_appState->recommendationsStore()->object()))
            return new RecommendationsView(m_appState, store);
        break;
    case Destination::Shelf: {
        ShelfSheets sheets;
        sheets.addBook = [](AppState *appState, QWidget *parent) -> QWidget * {
            return AddBookView::present(appState, parent);
        };
        sheets.inspector = [](AppState *appState, const UserBook &book, QWidget *parent) -> QWidget * {
            return BookInspectorView::present(appState, book, parent);
        };
        // The keep is a child of this view, not of the page, so it outlasts each ShelfView that
        // resetDetail() discards and is handed to the next.
        return new ShelfView(m_appState, std::move(sheets), m_shelfKeep);
    }
    case Destination::Authors:
        return new AuthorsView(m_appState);
    case Destination::Category:
        return new CategoryView(m_appState, [](AppState *appState, const UserBook &book, QWidget *parent) {
            BookInspectorView::present(appState, book, parent);
        });
    case Destination::Subscriptions:
        if (auto *store = qobject_cast<SubscriptionFeedStore *>(m_appState->subscriptionStore()->object()))
            return new SubscriptionFeedView(m_appState, store);
        break;
    }
    // Only a stand-in store (a test's) lands here: the application wires the real ones.
    QLabel *failure = makePlainLabel(QStringLiteral("无法显示“%1”").arg(sidebarItem(shown).title), nullptr);
    failure->setObjectName(QStringLiteral("pageUnavailable"));
    failure->setAlignment(Qt::AlignCenter);
    return failure;
}

QWidget *ContentView::currentPage() const
{
    // The stack's root, not the page on top; placePageToolbarItems() asks for currentWidget()
    // instead.
    return m_stack ? m_stack->rootPage() : nullptr;
}

SidebarRow *ContentView::row(Destination destination) const
{
    for (SidebarRow *row : m_rows) {
        if (row->destination() == destination)
            return row;
    }
    return nullptr;
}

void ContentView::chooseRow(Destination destination)
{
    // The selection comes first, because resetDetail() reads it back from AppState to make the
    // page. The reset also runs for the row already selected, so clicking it again drops pushed
    // pages and starts with a new root page.
    m_appState->setSelection(destination);
    m_navigationResetID = QUuid::createUuid();
    resetDetail();
}

void ContentView::resetDetail()
{
    // The old page's items leave before its stack is replaced; otherwise the list would not be
    // empty and placePageToolbarItems() would refuse the new ones.
    removePageToolbarItems();
    if (m_stack) {
        m_detailLayout->removeWidget(m_stack);
        m_stack->hide();
        // Deleted later, since a signal from inside the old stack may still be running. Until then
        // it can emit currentChanged, which the check below ignores.
        m_stack->deleteLater();
    }
    m_stack = new NavigationStack(makePage(m_appState->selection()), m_detail);
    // A page pushed or popped brings its own toolbar items, and a way back.
    connect(m_stack, &QStackedWidget::currentChanged, this, [this, stack = m_stack] {
        if (stack != m_stack)
            return; // an old stack on its way out
        removePageToolbarItems();
        placePageToolbarItems();
    });
    m_detailLayout->addWidget(m_stack);
    m_stack->show();
    // The signal was connected after the stack received its first page, so that page's items are
    // placed by hand.
    placePageToolbarItems();
}

void ContentView::placePageToolbarItems()
{
    // Called from resetDetail(), attachToolbar() and each page change, whichever comes first with
    // toolbar and stack present; the check for an empty list prevents placing the items twice.
    if (!m_toolbar || !m_stack || !m_pageToolbarItems.isEmpty())
        return;
    // After the split view's items; the toolbar owns them while they are placed.
    if (m_stack->depth() > 1)
        m_pageToolbarItems.append(m_toolbar->addWidget(makeBackButton()));
    // A page that does not implement PageToolbar adds nothing. At depth 2 the order is the back
    // button, then the page's widgets; at depth 1 only the latter.
    if (auto *page = dynamic_cast<PageToolbar *>(m_stack->currentWidget())) {
        // Removal deletes these widgets, so a page uncovered again by a pop must be able to supply
        // usable ones on each call.
        for (QWidget *widget : page->toolbarWidgets())
            m_pageToolbarItems.append(m_toolbar->addWidget(widget));
    }
}

QWidget *ContentView::makeBackButton()
{
    auto *back = new QToolButton;
    back->setObjectName(QStringLiteral("navigationBack"));
    back->setIcon(Symbols::icon(QStringLiteral("chevron.left")));
    back->setToolTip(QStringLiteral("返回"));
    // The button has only an icon, so assistive tools need the text.
    back->setAccessibleName(QStringLiteral("返回"));
    back->setAutoRaise(true);
    // The pop removes this button with the page's items: leave its click first.
    connect(back, &QToolButton::clicked, this, [this] {
        QMetaObject::invokeMethod(
            this, [this] {
                if (m_stack)
                    m_stack->pop();
            },
            Qt::QueuedConnection);
    });
    return back;
}

void ContentView::removePageToolbarItems()
{
    // The member is emptied before the loop, so a nested call finds nothing to remove twice.
    const QList<QPointer<QAction>> items = std::exchange(m_pageToolbarItems, {});
    for (const QPointer<QAction> &item : items) {
        // Null when the toolbar was destroyed first and took its actions along.
        if (!item)
            continue;
        if (m_toolbar)
            m_toolbar->removeAction(item);
        item->deleteLater(); // takes its widget with it
    }
}

void ContentView::updateSelection()
{
    // With no selection no row is marked, although makePage() falls back to the recommendations.
    const std::optional<Destination> selection = m_appState->selection();
    for (SidebarRow *row : m_rows)
        row->setSelected(selection && *selection == row->destination());
}

// ---- account ---------------------------------------------------------------------------

void ContentView::openAccountPopover()
{
    // Nothing opens while a popover is already there, when signed out, or without a button to
    // anchor to.
    const std::optional<AuthUser> &user = m_appState->authUser();
    if (m_popover || !user || !m_accountButton)
        return;
    m_popover = new AccountPopover(*user, m_accountButton, this);
    connect(m_popover, &AccountPopover::dismissed, this, &ContentView::closeAccountPopover);
    connect(m_popover, &AccountPopover::logoutRequested, this, &ContentView::confirmLogout);
    m_popover->show();
    m_popover->raise();
    m_popover->reposition();
    // Takes the keyboard; closeAccountPopover() hands it back to the button.
    m_popover->setFocus();
}

void ContentView::closeAccountPopover()
{
    if (!m_popover)
        return;
    AccountPopover *popover = m_popover;
    // Cleared before hide(), so a call that comes back in while the popover closes returns at the
    // check above.
    m_popover = nullptr;
    // The keyboard goes back to the button that opened it.
    const bool hadFocus = popover->isAncestorOf(QApplication::focusWidget()) || popover->hasFocus();
    popover->hide();
    // The popover's own dismissed signal may have led here, so it must not be deleted on the spot.
    popover->deleteLater();
    // Focus moves only if the popover held it; a field the user has since clicked keeps it.
    if (hadFocus && m_accountButton && m_accountButton->isVisible())
        m_accountButton->setFocus(Qt::OtherFocusReason);
}

void ContentView::confirmLogout()
{
    // One confirmation at a time.
    if (m_logoutConfirmation)
        return;
    // The answer comes later, when the view or the state may be gone, so the callbacks hold
    // guarded pointers. Logging out needs only the state.
    QPointer<ContentView> self(this);
    QPointer<AppState> state(m_appState);
    m_logoutConfirmation = presentConfirmation(
        this, QStringLiteral("退出登录？"), QStringLiteral("退出后可以重新登录。"), QStringLiteral("退出"),
        [self, state] {
            if (self)
                self->closeAccountPopover();
            if (state)
                state->logout();
        },
        [self] {
            // Lets confirmLogout() ask again.
            if (self)
                self->m_logoutConfirmation = nullptr;
        });
}

// ---- subscriptions ---------------------------------------------------------------------

QString ContentView::subscriptionScopeKey() const
{
    // The line break keeps the two parts apart: without it "ab" with "c" and "a" with "bc" would
    // give the same key.
    return m_appState->apiBaseURL() + QLatin1Char('\n') + m_appState->userID();
}

void ContentView::updateSubscriptionScope()
{
    const QString key = subscriptionScopeKey();
    // Runs on each show and account change, so an unchanged server and user must not configure the
    // store again.
    if (m_scopeKey == key)
        return;
    m_scopeKey = key;
    // Read again rather than taken from the key.
    m_appState->subscriptionStore()->configure(m_appState->apiBaseURL(), m_appState->userID());
    refreshSubscriptions();
}

void ContentView::refreshSubscriptions()
{
    // Listeners hear of the refresh before the store starts it.
    Q_EMIT subscriptionsRefreshRequested();
    m_appState->subscriptionStore()->synchronizeSubscriptions();
}

// ---- toolbar ---------------------------------------------------------------------------

void ContentView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The window's toolbar is looked up on show rather than in the constructor. Show events
    // repeat, and both calls return early when nothing has changed.
    attachToolbar();
    updateSubscriptionScope();
}

void ContentView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The popover follows its button, which moves when the view changes size.
    if (m_popover)
        m_popover->reposition();
}

void ContentView::attachToolbar()
{
    QToolBar *toolbar = MainWindow::toolbarFor(this);
    // Showing the view again in the same window stops here; a different toolbar first has the old
    // one cleared.
    if (!toolbar || toolbar == m_toolbar)
        return;
    detachToolbar();
    m_toolbar = toolbar;
    // The window's one toolbar item of its own: nothing to see, it only keeps the
    // toolbar in place for the sidebar toggle.
    bool hasPrimary = false;
    for (QAction *action : toolbar->actions())
        hasPrimary = hasPrimary || action->objectName() == QLatin1String(kPrimaryActionItem);
    if (!hasPrimary) {
        auto *item = new QWidgetAction(toolbar);
        item->setObjectName(QString::fromLatin1(kPrimaryActionItem));
        auto *empty = new QWidget(toolbar);
        empty->setFixedSize(0, 0);
        item->setDefaultWidget(empty);
        toolbar->addAction(item);
    }
    // The split view's items go in before the page's, which are appended after them.
    m_split->installToolbarItems(toolbar);
    // The sidebar may have been collapsed before this toolbar was attached, so the band is set now
    // and not only on the next change.
    updateToolbarBand();
    placePageToolbarItems();
}

void ContentView::detachToolbar()
{
    if (!m_toolbar)
        return;
    // Must come before m_toolbar is cleared, because the removal goes through it.
    removePageToolbarItems();
    QToolBar *toolbar = m_toolbar;
    m_toolbar = nullptr;
    toolbar->removeEventFilter(m_split);
    // The items the split view and this view placed go with the content.
    for (QAction *action : toolbar->actions()) {
        const QString name = action->objectName();
        // Matches by both owner and name, so other actions in the toolbar stay.
        if (action->parent() == toolbar
            && (name == SidebarToolbar::kFlexibleSpace || name == SidebarToolbar::kTrackingSeparator
                || name == QLatin1String(kPrimaryActionItem))) {
            toolbar->removeAction(action);
            action->deleteLater();
        }
    }
    // Only taken out, not deleted: the action is the split view's and is needed if a toolbar is
    // attached again.
    toolbar->removeAction(m_split->toggleSidebarAction());
    if (auto *main = qobject_cast<MainToolBar *>(toolbar))
        main->setSidebarBand(0);
}

void ContentView::updateToolbarBand()
{
    // The cast gives null for no toolbar or a plain QToolBar, and then there is no band to set. A
    // collapsed sidebar takes no width, hence 0.
    if (auto *main = qobject_cast<MainToolBar *>(m_toolbar.data()))
        main->setSidebarBand(m_isSidebarCollapsed ? 0 : kSidebarWidth);
}
