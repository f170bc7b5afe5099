#include "app/SidebarRow.h"

#include "ui/AppTheme.h"
#include "ui/Controls.h"
#include "ui/Labels.h"
#include "ui/Symbols.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>

using Destination = AppState::Destination;

// ---- destinations ----------------------------------------------------------------------

QList<SidebarItem> allSidebarItems()
{
    return {
        {Destination::Recommendations, QStringLiteral("读书推荐"), QStringLiteral("sparkles")},
        {Destination::Shelf, QStringLiteral("我的藏书"), QStringLiteral("books.vertical.fill")},
        {Destination::Authors, QStringLiteral("作家收藏"), QStringLiteral("person.2.fill")},
        {Destination::Subscriptions, QStringLiteral("订阅动态"), QStringLiteral("bell.badge")},
        {Destination::Category, QStringLiteral("藏书分类"), QStringLiteral("square.grid.2x2.fill")},
        {Destination::Statistics, QStringLiteral("藏书统计"), QStringLiteral("chart.bar.fill")},
        {Destination::Settings, QStringLiteral("设置"), QStringLiteral("gearshape.fill")},
    };
}

QList<SidebarItem> sidebarItems()
{
    QList<SidebarItem> result;
    for (const SidebarItem &item : allSidebarItems()) {
        if (item.destination != Destination::Settings)
            result.append(item);
    }
    return result;
}

SidebarItem sidebarItem(Destination destination)
{
    for (const SidebarItem &item : allSidebarItems()) {
        if (item.destination == destination)
            return item;
    }
    return allSidebarItems().first();
}

// ---- badge -----------------------------------------------------------------------------

SidebarBadge::SidebarBadge(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("unreadBadge"));
    setFont(AppTheme::font(font(), 10, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    hide();
}

QString SidebarBadge::text(int count)
{
    if (count <= 0)
        return {};
    return count >= 100 ? QStringLiteral("99+") : QString::number(count);
}

void SidebarBadge::setCount(int count)
{
    m_count = count;
    setVisible(count > 0);
    updateGeometry();
    update();
}

QSize SidebarBadge::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int height = metrics.height() + 4;
    return {std::max(height, metrics.horizontalAdvance(text(m_count)) + 12), height};
}

void SidebarBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppTheme::withOpacity(AppTheme::button(), 0.12));
    painter.drawRoundedRect(area, area.height() / 2, area.height() / 2);
    painter.setPen(AppTheme::button());
    painter.drawText(area, Qt::AlignCenter, text(m_count));
}

// ---- sidebar row -----------------------------------------------------------------------

SidebarRow::SidebarRow(const SidebarItem &item, QWidget *trailing, QWidget *parent)
    : QAbstractButton(parent), m_item(item), m_icon(new QLabel(this)), m_label(makePlainLabel(item.title, this)),
      m_trailing(trailing)
{
    setObjectName(QStringLiteral("sidebarRow_") + AppState::rawValue(item.destination));
    setText(item.title);
    setAccessibleName(item.title);
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::TabFocus);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 5, 8, 5);
    row->setSpacing(8);
    m_icon->setFixedSize(18, 18);
    m_icon->setAlignment(Qt::AlignCenter);
    row->addWidget(m_icon);
    m_label->setFont(AppTheme::font(font(), AppTheme::kBody + 1));
    row->addWidget(m_label, 1);
    if (trailing) {
        row->addSpacing(4);
        trailing->setParent(this);
        row->addWidget(trailing, 0, Qt::AlignVCenter);
    }
    for (QWidget *child : findChildren<QWidget *>()) {
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
        child->setFocusPolicy(Qt::NoFocus);
    }
    applyColors();
}

void SidebarRow::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    setAccessibleDescription(selected ? QStringLiteral("已选中") : QString());
    applyColors();
}

void SidebarRow::applyColors()
{
    m_icon->setPixmap(Symbols::pixmap(m_item.symbol, 16, m_selected ? AppTheme::button() : AppTheme::secondaryText(),
                                      devicePixelRatioF()));
    setLabelColor(m_label, AppTheme::text());
    update();
}

void SidebarRow::changeEvent(QEvent *event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColors();
}

void SidebarRow::focusInEvent(QFocusEvent *event)
{
    QAbstractButton::focusInEvent(event);
    update();
}

void SidebarRow::focusOutEvent(QFocusEvent *event)
{
    QAbstractButton::focusOutEvent(event);
    update();
}

SidebarRow *SidebarRow::neighbour(int delta) const
{
    if (!parentWidget())
        return nullptr;
    QList<SidebarRow *> rows;
    for (SidebarRow *row : parentWidget()->findChildren<SidebarRow *>(Qt::FindDirectChildrenOnly)) {
        if (row->isVisible() && row->isEnabled())
            rows.append(row);
    }
    std::sort(rows.begin(), rows.end(), [](SidebarRow *a, SidebarRow *b) { return a->y() < b->y(); });
    const qsizetype at = rows.indexOf(const_cast<SidebarRow *>(this)) + delta;
    return at >= 0 && at < rows.size() ? rows.at(at) : nullptr;
}

void SidebarRow::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
        // As in a sidebar list: the arrows move the choice.
        if (SidebarRow *next = neighbour(event->key() == Qt::Key_Up ? -1 : 1)) {
            // A keyboard move of the focus: the ring stays on.
            next->setFocus(Qt::ShortcutFocusReason);
            next->click();
        }
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        click();
        event->accept();
        return;
    default:
        QAbstractButton::keyPressEvent(event);
    }
}

void SidebarRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_selected) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(AppTheme::withOpacity(AppTheme::secondaryText(), 0.22));
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
    }
    if (FocusRing::shows(this))
        FocusRing::paint(painter, rect(), 8);
}
