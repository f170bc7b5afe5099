/*
 * Shows the state of the authors list as one of several panels and turns clicks into loads, a
 * pushed works page or a card menu. What is drawn comes from m_list: its changed() runs update(),
 * which refills the grid model if needed and picks the panel. m_presence starts and cancels the
 * work tied to being on screen, through m_appearance. The toolbar controls and the open menu can
 * vanish while the page lives, so they are held in QPointers.
 */
#include "authors/AuthorsView.h"

#include "authors/AuthorGrids.h"
#include "authors/AuthorSubscriptionMenuItem.h"
#include "authors/AuthorWorksScreen.h"
#include "authors/AuthorWorksView.h"
#include "core/Async.h"
#include "state/AppState.h"
#include "subscriptions/SubscriptionFeedStore.h"
#include "ui/AppTheme.h"
#include "ui/LazyCardGrid.h"
#include "ui/NativeContextMenu.h"
#include "ui/OutsideText.h"
#include "ui/PagePresence.h"
#include "ui/PageStates.h"
#include "ui/Symbols.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

AuthorsView::AuthorsView(AppState *appState, QWidget *parent)
    : QWidget(parent), m_appState(appState), m_list(new AuthorsList(appState, this)), m_presence(new PagePresence(this))
{
    setObjectName(u"authorsView"_s);
    setWindowTitle(u"作家收藏"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);

    m_main = new QStackedWidget(this);
    m_loading = new LoadingPanel(u"正在加载作家…"_s, m_main);
    m_failure = new ContentUnavailable(u"wifi.exclamationmark"_s, u"作家加载失败"_s, QString(), m_main);
    m_reload = m_failure->addAction(u"重新加载"_s, u"arrow.clockwise"_s);
    m_empty = new ContentUnavailable(u"person.2"_s, u"暂无作家"_s, u"点击工具栏中的“添加作家”开始收藏。"_s, m_main);

    // A stack within the stack, so that the veil lies over the grid and the no-match panel alike.
    m_listed = new QStackedWidget(m_main);
    m_grid = new LazyCardGrid(authorsGridMetrics(), m_listed);
    m_grid->setObjectName(u"authorsGrid"_s);
    m_model = new AuthorsGridModel(this);
    m_grid->setModel(m_model);
    m_grid->setKeyRole(AuthorsGridModel::KeyRole);
    m_grid->setItemDelegate(new AuthorsGridDelegate(m_grid, m_model));
    m_noMatch = new ContentUnavailable(u"person.crop.circle.badge.questionmark"_s, u"没有找到作家"_s,
                                       u"换一个关键词再试试。"_s, m_listed);
    m_listed->addWidget(m_grid);
    m_listed->addWidget(m_noMatch);
    for (QWidget *panel : {static_cast<QWidget *>(m_loading), static_cast<QWidget *>(m_failure),
                           static_cast<QWidget *>(m_empty), static_cast<QWidget *>(m_listed)})
        m_main->addWidget(panel);
    column->addWidget(m_main);
    m_veil = new RefreshVeil(m_listed, this, u"正在刷新作家…"_s);

    // Carries no appearance token, so a load asked for by hand goes on when the page leaves the
    // screen. It is dropped when a load already runs.
    connect(m_reload, &QAbstractButton::clicked, this, [this] { settle(m_list->load()); });
    connect(m_grid, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) {
        if (index.row() < m_model->authors().size())
            openAuthor(m_model->authors().at(index.row()));
    });
    // One entry per card: subscribe to the author or end the subscription.
    m_grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_grid, &QWidget::customContextMenuRequested, this, &AuthorsView::showContextMenu);
    if (SubscriptionFeedStore *store = subscriptionFeedStoreOf(appState)) {
        for (auto signal : {&SubscriptionFeedStore::snapshotChanged, &SubscriptionFeedStore::updatingAuthorIDChanged,
                            &SubscriptionFeedStore::isSyncingSubscriptionsChanged})
            connect(store, signal, this, &AuthorsView::followStoreInOpenMenu);
    }
    connect(m_list, &AuthorsList::changed, this, &AuthorsView::update);
    connect(m_presence, &PagePresence::appeared, this, &AuthorsView::appear);
    connect(m_presence, &PagePresence::disappeared, this, &AuthorsView::disappear);
    update();
}

AuthorsView::~AuthorsView()
{
    m_appearance.cancel();
    // The menu is a window of its own.
    delete m_menu;
}

QList<QWidget *> AuthorsView::toolbarWidgets()
{
    // A fresh row every time: the shell deletes a row it takes away (with its
    // toolbar action, possibly later), also when this page comes back on top.
    {
        PageToolbarLayout row(u"authorsToolbarItems"_s, windowTitle());
        QWidget *items = row.row();
        m_search = new QLineEdit(items);
        m_search->setObjectName(u"authorsSearch"_s);
        m_search->setPlaceholderText(u"搜索作家"_s);
        m_search->setClearButtonEnabled(true);
            // A new field takes over the filter in force, so the text survives a change of row.
            // Set before the connection below, it is not sent back to the list.
            m_search->setText(m_list->searchText());
        auto *add = new QToolButton(items);
        add->setObjectName(u"addAuthor"_s);
        add->setText(u"添加作家"_s);
        add->setToolTip(u"添加作家"_s);
        add->setIcon(Symbols::icon(u"plus"_s));
        add->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        add->setAutoRaise(true);
        m_add = add;
        m_refresh = new RefreshButton(u"刷新"_s, u"正在刷新"_s, items);
        m_refresh->setObjectName(u"refreshAuthors"_s);
        // A load may already be running when the row is made, and update() reaches the button only
        // at the next change.
        m_refresh->setLoading(m_list->isLoading());
        row.addControl(add);
        row.addControl(m_refresh);
        row.addSearchField(m_search);
        connect(m_search, &QLineEdit::textChanged, m_list, &AuthorsList::setSearchText);
        connect(add, &QToolButton::clicked, this, [this] {
            if (m_appState)
                m_appState->showAuthorSearch(QString());
        });
        connect(m_refresh, &QAbstractButton::clicked, this, [this] { settle(m_list->load()); });
        m_toolbar.reset(items);
    }
    return m_toolbar.widgets();
}

void AuthorsView::openAuthor(const CategoryGroup &author)
{
    // Works only while this page stands directly in a QStackedWidget; with another parent, or
    // none, the click does nothing. addWidget() then makes the stack the new page's parent.
    auto *stack = qobject_cast<QStackedWidget *>(parentWidget());
    if (!stack || !m_appState)
        return;
    auto *page = new AuthorWorksScreen(new AuthorWorksView(m_appState, author));
    stack->addWidget(page);
    stack->setCurrentWidget(page);
}

QMenu *AuthorsView::menuFor(const CategoryGroup &author) const
{
    const AuthorSubscriptionMenuItem item(subscriptionFeedStoreOf(m_appState), AuthorReference::fromGroup(author));
    return NativeContextMenu::buildMenu({item.entry()}, m_grid);
}

void AuthorsView::showContextMenu(const QPoint &pos)
{
    const QModelIndex index = m_grid->indexAt(pos);
    if (!index.isValid() || index.row() >= m_model->authors().size())
        return;
    // Copied, because the model can be refilled while the menu is open and followStoreInOpenMenu()
    // still needs the author.
    m_menuAuthor = m_model->authors().at(index.row());
    popUpMenu(m_grid->viewport()->mapToGlobal(pos));
}

void AuthorsView::popUpMenu(const QPoint &globalPos)
{
    // m_menu is about to point to the new menu, so the old one is closed first; it deletes itself
    // through the attribute set below.
    if (m_menu)
        m_menu->close();
    m_menu = menuFor(m_menuAuthor);
    m_menu->setAttribute(Qt::WA_DeleteOnClose);
    m_menuPosition = globalPos;
    m_menu->popup(globalPos);
}

void AuthorsView::followStoreInOpenMenu()
{
    // A closed menu can linger until its deletion, so visibility is tested too; otherwise a store
    // signal could bring back a menu the user has dismissed.
    if (!m_menu || !m_menu->isVisible() || m_menu->actions().size() != 1)
        return;
    // The row is drawn once; a changed entry opens the menu anew in the same place.
    const QAction *shown = m_menu->actions().constFirst();
    const NativeMenuEntry now = AuthorSubscriptionMenuItem(subscriptionFeedStoreOf(m_appState),
                                                           AuthorReference::fromGroup(m_menuAuthor))
                                    .entry();
    // The title is compared in the form actionText() gives it. When text and enabled state are
    // equal the menu stays, so a store signal that does not affect this author does not close and
    // reopen it.
    if (shown->text() != OutsideText::actionText(now.title.value_or(QString())) || shown->isEnabled() != now.isEnabled)
        popUpMenu(m_menuPosition);
}

QWidget *AuthorsView::currentContent() const
{
    QWidget *shown = m_main->currentWidget();
    return shown == m_listed ? m_listed->currentWidget() : shown;
}

// Hides QWidget::update(), so an unqualified update() in this class refreshes the content and does
// not ask for a repaint.
void AuthorsView::update()
{
    using Content = AuthorsList::Content;
    const QList<CategoryGroup> shown = m_list->displayedAuthors();
    // A reset keeps the scroll position only when the same authors are shown.
    bool same = shown.size() == m_model->authors().size();
    // With three authors on both sides and one worksCount gone from 4 to 5, the loop stops there
    // and the model is refilled; a longer filter text that still matches the same three leaves the
    // model alone. Differing sizes skip the loop.
    for (qsizetype i = 0; same && i < shown.size(); ++i)
        same = shown.at(i).id == m_model->authors().at(i).id && shown.at(i).name == m_model->authors().at(i).name
               && shown.at(i).worksCount == m_model->authors().at(i).worksCount
               && shown.at(i).authorAvatarURL == m_model->authors().at(i).authorAvatarURL;
    if (!same)
        m_model->setAuthors(shown);

    switch (m_list->content()) {
    case Content::Loading: m_main->setCurrentWidget(m_loading); break;
    case Content::Failed:
        m_failure->setDescription(m_list->errorMessage().value_or(QString()));
        m_main->setCurrentWidget(m_failure);
        break;
    case Content::Empty: m_main->setCurrentWidget(m_empty); break;
    case Content::Listed:
        m_main->setCurrentWidget(m_listed);
        m_listed->setCurrentWidget(m_grid);
        break;
    case Content::NoMatch:
        m_main->setCurrentWidget(m_listed);
        m_listed->setCurrentWidget(m_noMatch);
        break;
    }
    // isReloading() needs a non-empty list, so the veil stays off during a first load, when the
    // loading panel shows instead.
    m_veil->setActive(m_list->isReloading());
    if (m_refresh)
        m_refresh->setLoading(m_list->isLoading());
}

void AuthorsView::appear()
{
    // The list's appear() ends before its refresh when the token is cancelled, so the one
    // cancelled on leaving cannot serve again.
    m_appearance = CancellationToken();
    settle(m_list->appear(m_appearance));
}

void AuthorsView::disappear()
{
    // A list load that fails after this leaves no failure text, and a subscription refresh not yet
    // begun is skipped.
    m_appearance.cancel();
}
