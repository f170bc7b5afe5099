/*
 * Draws a segmented control and keeps its selection. The bar owns the index; its buttons and
 * dividers only mirror it. A click goes through setSelectedIndex(), which stores the index, has
 * refresh() update the buttons and dividers, and then emits selectionChanged(); activated()
 * follows.
 */
#include "ui/PillTabBar.h"

#include "ui/AppTheme.h"
#include "ui/Controls.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

// ---- PillTabButton ----

PillTabButton::PillTabButton(const QString &title, bool compact, QWidget *parent)
    : QAbstractButton(parent), m_compact(compact)
{
    setText(title);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    // Already false, but the call also sets the first font and the accessible description.
    setSelected(false);
}

void PillTabButton::setSelected(bool selected)
{
    m_selected = selected;
    setAccessibleDescription(selected ? QStringLiteral("已选中") : QStringLiteral("未选中"));
    applyFont();
    // The selected weight is bolder and usually wider, so the size hint changes and the layout has
    // to ask for it again.
    updateGeometry();
    update();
}

void PillTabButton::applyFont()
{
    QFont f = font();
    f.setPixelSize(m_compact ? 12 : 14);
    f.setWeight(m_selected ? QFont::DemiBold : QFont::Medium);
    setFont(f);
}

QSize PillTabButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int h = m_compact ? 12 : 18;
    const int v = m_compact ? 5 : 7;
    // Compact text 30 wide and 15 high gives 30 + 2 * 12 = 54 by 15 + 2 * 5 = 25.
    return {metrics.horizontalAdvance(text()) + 2 * h, metrics.height() + 2 * v};
}

// Matches the painted capsule, so a click in the corners outside its curve does not count.
bool PillTabButton::hitButton(const QPoint &pos) const
{
    QPainterPath capsule;
    const qreal r = height() / 2.0;
    capsule.addRoundedRect(QRectF(rect()), r, r);
    return capsule.contains(pos);
}

void PillTabButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_selected) {
        QPainterPath capsule;
        const qreal r = height() / 2.0;
        capsule.addRoundedRect(QRectF(rect()), r, r);
        QColor fill = palette().color(QPalette::PlaceholderText);
        fill.setAlphaF(0.2f);
        painter.fillPath(capsule, fill);
    }
    painter.setPen(m_selected ? AppTheme::text() : AppTheme::secondaryText());
    painter.drawText(rect(), Qt::AlignCenter, text());
    if (FocusRing::shows(this))
        FocusRing::paint(painter, rect(), height() / 2.0);
}

// ---- PillTabBar ----

PillTabBar::PillTabBar(const QStringList &titles, const QString &accessibilityLabel, bool compact, QWidget *parent)
    : QWidget(parent), m_titles(titles), m_compact(compact)
{
    setAccessibleName(accessibilityLabel);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(this);
    const int margin = compact ? 2 : 3;
    row->setContentsMargins(margin, margin, margin, margin);
    row->setSpacing(0);
    for (int i = 0; i < titles.size(); ++i) {
        auto *button = new PillTabButton(titles.at(i), compact, this);
        connect(button, &QAbstractButton::clicked, this, [this, i] {
            // Selects before emitting, so a slot on activated() already reads the new
            // selectedIndex(). On the button already selected this call does nothing and only
            // activated() is emitted.
            setSelectedIndex(i);
            Q_EMIT activated(i);
        });
        m_buttons.append(button);
        row->addWidget(button, 0, Qt::AlignVCenter);
        auto *divider = new QWidget(this);
        divider->setFixedSize(1, compact ? 14 : 18);
        divider->setAutoFillBackground(true);
        divider->setBackgroundRole(QPalette::Mid);
        // The last button gets a divider too, though it is never shown, so that both lists share
        // one index in refresh().
        m_dividers.append(divider);
        row->addWidget(divider, 0, Qt::AlignVCenter);
    }
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, int(0.07 * 255)));
    shadow->setBlurRadius(10);
    shadow->setOffset(0, 3);
    setGraphicsEffect(shadow);
    refresh();
}

bool PillTabBar::dividerAfter(int index, int count, int selectedIndex)
{
    // With 4 buttons and 1 selected, 0 and 1 fail as they touch the selection and 3 as the last;
    // only the divider after 2 shows.
    return index >= 0 && index < count - 1 && index != selectedIndex && index + 1 != selectedIndex;
}

void PillTabBar::setSelectedIndex(int index)
{
    // An index out of range clears the selection rather than being ignored.
    if (index < -1 || index >= m_titles.size())
        index = -1;
    if (index == m_selected)
        return;
    m_selected = index;
    refresh();
    Q_EMIT selectionChanged(index);
}

QList<int> PillTabBar::visibleDividers() const
{
    QList<int> result;
    for (int i = 0; i < m_dividers.size(); ++i) {
        // isHidden() reads the divider's own flag, so the result holds even before the bar is on
        // screen.
        if (!m_dividers.at(i)->isHidden())
            result.append(i);
    }
    return result;
}

void PillTabBar::refresh()
{
    const int count = int(m_buttons.size());
    for (int i = 0; i < count; ++i) {
        m_buttons.at(i)->setSelected(i == m_selected);
        m_dividers.at(i)->setVisible(dividerAfter(i, count, m_selected));
    }
    update();
}

void PillTabBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    // Half a pixel inwards, so the 1-pixel outline, centred on the path, is not cut off at the
    // widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    capsule.addRoundedRect(box, box.height() / 2, box.height() / 2);
    painter.fillPath(capsule, palette().color(QPalette::Base));
    painter.setPen(QPen(AppTheme::withOpacity(AppTheme::border(), 0.72), 1));
    painter.drawPath(capsule);
}
