/*
 * Lays a sidebar, a one-pixel divider and a detail pane side by side, and keeps a toggle button in
 * a toolbar lined up with the sidebar's trailing edge. The toolbar rule is worked out on plain
 * identifier lists, then replayed on the real toolbar as insertions. Width changes, collapsing and
 * installation all end in the same geometry update, which reads the shared width and collapsed
 * flag, so those are set first. An event filter on the toolbar queues another installation when an
 * item is removed.
 */
#include "ui/MacSplitView.h"

#include "ui/Symbols.h"

#include <QActionEvent>
#include <QHBoxLayout>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>

namespace SidebarToolbar {

// Each index counts in the list as the earlier insertions left it, so the result must be applied
// in order. For [a, b] it is toggle at 0, space at 0, separator at 2, giving [space, toggle,
// separator, a, b]. A list already in shape yields nothing, so running the rule again is harmless.
QList<Insertion> insertions(const QStringList &original)
{
    QStringList items = original;
    QList<Insertion> result;
    const auto insert = [&](int index, const QString &identifier) {
        items.insert(index, identifier);
        result.append({index, identifier});
    };

    if (!items.contains(kToggleSidebar))
        insert(0, kToggleSidebar);

    const int toggle = int(items.indexOf(kToggleSidebar));
    if (toggle == 0)
        insert(0, kFlexibleSpace);
    else if (items.at(toggle - 1) != kFlexibleSpace)
        insert(toggle, kFlexibleSpace);

    if (!items.contains(kTrackingSeparator)) {
        // Looked up again because a space inserted above has pushed the toggle one place along.
        const int first = int(items.indexOf(kToggleSidebar));
        const int at = first < 0 ? 0 : first + 1;
        insert(std::min(at, int(items.size())), kTrackingSeparator);
    }
    return result;
}

QStringList arranged(const QStringList &items)
{
    QStringList result = items;
    for (const auto &insertion : insertions(items))
        result.insert(insertion.index, insertion.identifier);
    return result;
}

} // namespace SidebarToolbar

namespace {
const char kSidebarSpacer[] = "corvantaSidebarSpacer";
}

MacSplitView::MacSplitView(QWidget *sidebar, QWidget *detail, int sidebarWidth, QWidget *parent)
    : QWidget(parent), m_sidebar(sidebar), m_detail(detail), m_separator(new QWidget(this)),
      m_sidebarWidth(sidebarWidth), m_toggle(new QAction(this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    sidebar->setParent(this);
    detail->setParent(this);
    sidebar->setFixedWidth(sidebarWidth);
    sidebar->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    detail->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_separator->setFixedWidth(1);
    m_separator->setAutoFillBackground(true);
    m_separator->setBackgroundRole(QPalette::Mid);
    row->addWidget(sidebar);
    row->addWidget(m_separator);
    row->addWidget(detail, 1);

    // The toolbar rule recognises the toggle by this object name.
    m_toggle->setObjectName(SidebarToolbar::kToggleSidebar);
    m_toggle->setText(QStringLiteral("切换边栏"));
    // The window's menu command carries the shortcut (one action per key, or Qt finds
    // it ambiguous and runs neither); the tool tip names it.
    m_toggle->setToolTip(QStringLiteral("切换边栏（%1）").arg(kToggleShortcut.toString(QKeySequence::NativeText)));
    m_toggle->setIcon(Symbols::icon(QStringLiteral("sidebar.left")));
    connect(m_toggle, &QAction::triggered, this, &MacSplitView::toggleSidebar);
}

void MacSplitView::setSidebarWidth(int width)
{
    if (width == m_sidebarWidth)
        return;
    m_sidebarWidth = width;
    m_sidebar->setFixedWidth(width);
    updateToolbarGeometry();
}

void MacSplitView::setSidebarCollapsed(bool collapsed)
{
    // Returning here keeps the signal to real changes, since toggleSidebar flips the flag
    // unconditionally.
    if (collapsed == m_collapsed)
        return;
    toggleSidebar();
}

void MacSplitView::toggleSidebar()
{
    m_collapsed = !m_collapsed;
    // The window keeps its size: the detail pane takes up or gives back the width.
    m_sidebar->setVisible(!m_collapsed);
    m_separator->setVisible(!m_collapsed);
    updateToolbarGeometry();
    Q_EMIT sidebarCollapsedChanged(m_collapsed);
}

QStringList MacSplitView::identifiers(const QToolBar *toolbar)
{
    QStringList result;
    // Only unnamed separators get the generic identifier; a named one keeps its name.
    for (const auto *action : toolbar->actions())
        result.append(action->isSeparator() && action->objectName().isEmpty() ? QStringLiteral("separator")
                                                                                : action->objectName());
    return result;
}

QAction *MacSplitView::makeItem(const QString &identifier, QToolBar *toolbar)
{
    // The toggle is one shared action owned by this view; the other items are created anew and
    // belong to the toolbar.
    if (identifier == SidebarToolbar::kToggleSidebar)
        return m_toggle;
    auto *item = new QWidgetAction(toolbar);
    item->setObjectName(identifier);
    auto *widget = new QWidget(toolbar);
    if (identifier == SidebarToolbar::kFlexibleSpace) {
        widget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    } else {
        widget->setFixedWidth(1);
    }
    item->setDefaultWidget(widget);
    return item;
}

void MacSplitView::installToolbarItems(QToolBar *toolbar)
{
    if (!toolbar)
        return;
    if (m_toolbar != toolbar) {
        if (m_toolbar)
            m_toolbar->removeEventFilter(this);
        m_toolbar = toolbar;
        toolbar->installEventFilter(this);
    }
    // Removals seen while this is set do not schedule another pass.
    m_installing = true;
    for (const auto &insertion : SidebarToolbar::insertions(identifiers(toolbar))) {
        // Read afresh on each turn, because the indexes count the items inserted before. An index
        // at the end gives a null `before`, which appends.
        const auto actions = toolbar->actions();
        QAction *before = insertion.index < actions.size() ? actions.at(insertion.index) : nullptr;
        toolbar->insertAction(before, makeItem(insertion.identifier, toolbar));
    }
    m_installing = false;

    // The toolbar makes a new button whenever the action is added again, so these settings are
    // reapplied on every pass.
    if (auto *button = qobject_cast<QToolButton *>(toolbar->widgetForAction(m_toggle))) {
        // Reached with Tab (not taken by a click); the style draws its focus ring.
        button->setObjectName(QStringLiteral("toggleSidebarButton"));
        button->setFocusPolicy(Qt::TabFocus);
    }
    updateToolbarGeometry();
}

void MacSplitView::updateToolbarGeometry()
{
    if (!m_toolbar)
        return;
    // The space before the toggle: the toggle ends where the sidebar ends; with the
    // sidebar collapsed it stands at the leading edge.
    const auto actions = m_toolbar->actions();
    const int toggle = int(actions.indexOf(m_toggle));
    if (toggle <= 0)
        return;
    auto *space = qobject_cast<QWidgetAction *>(actions.at(toggle - 1));
    if (!space || space->objectName() != SidebarToolbar::kFlexibleSpace)
        return;
    QWidget *spacer = m_toolbar->widgetForAction(space);
    QWidget *button = m_toolbar->widgetForAction(m_toggle);
    if (!spacer)
        return;
    // What the toggle takes up besides the spacer. With a 28 wide button, a left margin of 4 and
    // spacing of 2, that is 36, so a 210 sidebar gets a 174 spacer. A sidebar narrower than this
    // gives 0.
    const int used = (button ? button->sizeHint().width() : 28) + m_toolbar->contentsMargins().left()
                     + 2 * m_toolbar->layout()->spacing();
    spacer->setProperty(kSidebarSpacer, true);
    spacer->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    spacer->setFixedWidth(m_collapsed ? 0 : std::max(0, m_sidebarWidth - used));
}

bool MacSplitView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_toolbar && event->type() == QEvent::ActionRemoved && !m_installing)
        scheduleReinstall();
    return QWidget::eventFilter(watched, event);
}

void MacSplitView::scheduleReinstall()
{
    // A burst of removals leads to one reinstallation, after the remover is done.
    if (m_reinstallPending)
        return;
    m_reinstallPending = true;
    // The view as context drops the call if the view is destroyed first; a toolbar gone by then
    // reads as null and installation returns at once.
    QTimer::singleShot(0, this, [this] {
        // Cleared before installing, so a later removal can schedule the next pass.
        m_reinstallPending = false;
        installToolbarItems(m_toolbar);
    });
}
