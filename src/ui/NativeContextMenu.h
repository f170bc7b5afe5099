#pragma once

#include <QAction>
#include <QList>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>


// One row of a context menu, or a separator: an entry becomes a row only when it has
// both a title and a symbol name.
struct NativeMenuEntry {
    std::optional<QString> title;
    std::optional<QString> systemImage;
    bool isDestructive = false;
    std::function<void()> action;
    bool isEnabled = true; // a disabled row shows, dimmed, and does nothing

    bool isRow() const { return title.has_value() && systemImage.has_value(); }
    static NativeMenuEntry separator() { return {}; }
};

// The row of a themed menu: icon at 14, label at 42, a rounded highlight under the
// pointer or keyboard selection, red for destructive rows.
class ThemedMenuItemView : public QWidget {
    Q_OBJECT
public:
    ThemedMenuItemView(const QString &title, const QString &systemImage, bool isDestructive, QWidget *parent = nullptr);

    void setMenuAction(QAction *action, QMenu *menu);
    bool isHovered() const { return m_hovered; }
    bool isHighlighted() const;
    bool isDestructive() const { return m_destructive; }
    QString title() const { return m_title; }
    QColor foreground() const;
    // The label as drawn (cut at the tail to fit).
    QString visibleTitle() const;

    QSize sizeHint() const override { return {210, 30}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QString m_title;
    QString m_systemImage;
    bool m_destructive;
    bool m_hovered = false;
    QPointer<QAction> m_action;
    QPointer<QMenu> m_menu;
};

// Gives a widget (and everything inside it that has no menu of its own) a right-button
// menu built from the entries current at the moment of the click, through the
// content's own context-menu request (Qt::CustomContextMenu). Other clicks go to the
// content as before. The menu is a window of its own, not a child of the content, and
// a chosen action runs from the event loop: it may delete the content.
class NativeContextMenu : public QObject {
    Q_OBJECT
public:
    explicit NativeContextMenu(QWidget *content, QList<NativeMenuEntry> entries = {});
    ~NativeContextMenu() override;

    const QList<NativeMenuEntry> &entries() const { return m_entries; }
    void setEntries(QList<NativeMenuEntry> entries);

    // A parentless menu with a row or separator per entry; each row's data is its
    // index in `entries` (separators counted). The menu keeps its own copy of the
    // entries; a chosen row runs a copy of its action from the event loop, and only
    // while `content` (when given) still exists. The caller owns the menu.
    static QMenu *buildMenu(const QList<NativeMenuEntry> &entries, QWidget *content = nullptr);

    // The menu currently open, if any.
    QMenu *openMenu() const { return m_menu; }

Q_SIGNALS:
    void menuOpened(QMenu *menu);

private:
    void popup(const QPoint &globalPos);

    QPointer<QWidget> m_content;
    QList<NativeMenuEntry> m_entries;
    QPointer<QMenu> m_menu;
};
