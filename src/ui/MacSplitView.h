#pragma once

#include <QKeySequence>
#include <QList>
#include <QPointer>
#include <QString>
#include <QToolBar>
#include <QStringList>
#include <QWidget>

class QAction;


// Where the sidebar toggle goes in the main window's toolbar. Items are named by
// identifier; the rule only ever inserts:
// - a toggle-sidebar item at 0 when there is none;
// - a flexible space directly before the first toggle (pushing it to the trailing
//   end of the sidebar's part of the toolbar);
// - a sidebar tracking separator just after the first toggle when there is none, so
//   the remaining items start above the detail pane.
namespace SidebarToolbar {

inline const QString kToggleSidebar = QStringLiteral("toggleSidebar");
inline const QString kFlexibleSpace = QStringLiteral("flexibleSpace");
inline const QString kTrackingSeparator = QStringLiteral("sidebarTrackingSeparator");

struct Insertion {
    int index;
    QString identifier;
    friend bool operator==(const Insertion &, const Insertion &) = default;
};

// The insertions, in order, that bring `items` into shape.
QList<Insertion> insertions(const QStringList &items);
// `items` after those insertions.
QStringList arranged(const QStringList &items);

} // namespace SidebarToolbar

// The main window's split view: a sidebar of fixed width beside the detail pane.
// Window resizing never collapses the sidebar; only the detail pane grows or
// shrinks. The collapsed flag goes both ways: the toggle action (toolbar, menu) and
// setSidebarCollapsed change it, and every change is signalled.
class MacSplitView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool sidebarCollapsed READ isSidebarCollapsed WRITE setSidebarCollapsed NOTIFY sidebarCollapsedChanged)
public:
    MacSplitView(QWidget *sidebar, QWidget *detail, int sidebarWidth = 210, QWidget *parent = nullptr);

    QWidget *sidebar() const { return m_sidebar; }
    QWidget *detail() const { return m_detail; }

    int sidebarWidth() const { return m_sidebarWidth; }
    void setSidebarWidth(int width);

    bool isSidebarCollapsed() const { return m_collapsed; }
    void setSidebarCollapsed(bool collapsed);
    void toggleSidebar();

    // The shortcut of the window's sidebar command.
    static inline const QKeySequence kToggleShortcut{Qt::CTRL | Qt::ALT | Qt::Key_S};

    // The toggle placed in the toolbar; Tab reaches it, a click does not focus it.
    QAction *toggleSidebarAction() const { return m_toggle; }

    // Applies the toolbar rule to `toolbar` (items named by QAction::objectName) and
    // keeps applying it after items are removed, one turn of the event loop later.
    void installToolbarItems(QToolBar *toolbar);
    QToolBar *observedToolbar() const { return m_toolbar; }

    // The identifiers of `toolbar`'s items, in order.
    static QStringList identifiers(const QToolBar *toolbar);

Q_SIGNALS:
    void sidebarCollapsedChanged(bool collapsed);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QAction *makeItem(const QString &identifier, QToolBar *toolbar);
    void updateToolbarGeometry();
    void scheduleReinstall();

    QWidget *m_sidebar;
    QWidget *m_detail;
    QWidget *m_separator;
    int m_sidebarWidth;
    bool m_collapsed = false;
    QAction *m_toggle;
    QPointer<QToolBar> m_toolbar;
    bool m_reinstallPending = false;
    bool m_installing = false;
};
