#pragma once

#include <QAbstractButton>
#include <QList>
#include <QStringList>
#include <QWidget>

class QHBoxLayout;

// One choice of a pill tab bar.
class PillTabButton : public QAbstractButton {
    Q_OBJECT
public:
    PillTabButton(const QString &title, bool compact, QWidget *parent = nullptr);

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    void applyFont();

    bool m_compact;
    bool m_selected = false;
};

// The application's segmented control: text buttons in one capsule, the selected
// one on a filled capsule of its own. Values are addressed by index; -1 selects
// none. Dividers stand only between two unselected neighbours.
class PillTabBar : public QWidget {
    Q_OBJECT
public:
    PillTabBar(const QStringList &titles, const QString &accessibilityLabel, bool compact = false,
               QWidget *parent = nullptr);

    QStringList titles() const { return m_titles; }
    int selectedIndex() const { return m_selected; }
    void setSelectedIndex(int index);
    bool isCompact() const { return m_compact; }

    PillTabButton *button(int index) const { return m_buttons.value(index); }
    // Positions i after which a divider is shown.
    QList<int> visibleDividers() const;

    // The divider rule: after position i of `count`, unless i is last or either
    // neighbour is selected.
    static bool dividerAfter(int index, int count, int selectedIndex);

Q_SIGNALS:
    // A button was pressed (also when its value was already selected).
    void activated(int index);
    void selectionChanged(int index);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    QStringList m_titles;
    bool m_compact;
    int m_selected = -1;
    QList<PillTabButton *> m_buttons;
    QList<QWidget *> m_dividers; // m_dividers[i] stands after button i
};
