#pragma once

#include "state/AppState.h"

#include <QAbstractButton>
#include <QList>
#include <QString>

class QLabel;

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

// One sidebar row, a button: the destination's symbol (accent colour when selected),
// its title and an optional trailing widget; a rounded highlight behind a selected
// row, a focus ring while it has the keyboard. The whole row takes the click; Space
// and Enter choose it, the up and down arrows choose the row above or below.
class SidebarRow : public QAbstractButton {
    Q_OBJECT
public:
    SidebarRow(const SidebarItem &item, QWidget *trailing = nullptr, QWidget *parent = nullptr);

    AppState::Destination destination() const { return m_item.destination; }
    QString title() const { return m_item.title; }
    QWidget *trailing() const { return m_trailing; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void applyColors();
    // The row `delta` places away among the rows beside this one, or null.
    SidebarRow *neighbour(int delta) const;

    SidebarItem m_item;
    QLabel *m_icon;
    QLabel *m_label;
    QWidget *m_trailing;
    bool m_selected = false;
};
