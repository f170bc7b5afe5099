/*
 * Arranges a page's toolbar row and runs the update-time popover. The row is one horizontal
 * layout: title block, stretch, then controls, with a second stretch once something is centred.
 * The button funnels hover, click and dismissal into setShowsTime(), which alone creates and drops
 * the popover.
 */
#include "ui/PageToolbar.h"

#include "ui/AppTheme.h"
#include "ui/Controls.h"
#include "ui/Labels.h"
#include "ui/Symbols.h"
#include "ui/TextPopover.h"

#include <QPainter>

using namespace Qt::StringLiterals;

// The initialisers depend on the members' declaration order, as each widget is built on an earlier
// one. The row starts without a parent and is not deleted here.
PageToolbarLayout::PageToolbarLayout(const QString &objectName, const QString &title)
    : m_row(new QWidget), m_layout(new QHBoxLayout(m_row)), m_titleBlock(new QWidget(m_row)),
      m_title(makePlainLabel(title, m_titleBlock))
{
    m_row->setObjectName(objectName);
    // The row takes the toolbar's width, so the title stays at the leading edge.
    m_row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_layout->setContentsMargins(12, 0, 8, 0);
    m_layout->setSpacing(kSpacing);
    auto *block = new QHBoxLayout(m_titleBlock);
    block->setContentsMargins(0, 0, 0, 0);
    block->setSpacing(kSpacing);
    m_title->setObjectName(u"pageTitle"_s);
    m_title->setFont(AppTheme::font(m_row->font(), AppTheme::kTitle2, QFont::Bold));
    block->addWidget(m_title, 0, Qt::AlignVCenter);
    m_layout->addWidget(m_titleBlock, 0, Qt::AlignVCenter);
    m_layout->addStretch(1);
}

void PageToolbarLayout::addToTitle(QWidget *widget)
{
    widget->setParent(m_titleBlock);
    m_titleBlock->layout()->addWidget(widget);
    static_cast<QHBoxLayout *>(m_titleBlock->layout())->setAlignment(widget, Qt::AlignVCenter);
}

void PageToolbarLayout::addCentred(QWidget *widget)
{
    widget->setParent(m_row);
    if (!m_centred) {
        // A second stretch after the centred controls keeps them in the middle.
        m_layout->addStretch(1);
        m_centred = true;
    }
    // Relies on the second stretch being last. Title, stretch, stretch makes a count of 3, so the
    // widget goes in at 2. After an addControl() it would land beside that control instead.
    m_layout->insertWidget(m_layout->count() - 1, widget, 0, Qt::AlignVCenter);
}

void PageToolbarLayout::addControl(QWidget *widget)
{
    widget->setParent(m_row);
    m_layout->addWidget(widget, 0, Qt::AlignVCenter);
}

void PageToolbarLayout::addSearchField(QWidget *field)
{
    field->setFixedWidth(kSearchWidth);
    addControl(field);
}

UpdateTimeButton::UpdateTimeButton(QWidget *parent) : QAbstractButton(parent)
{
    setObjectName(u"updateTimeButton"_s);
    setFixedSize(22, 22); // all of it clickable
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(u"查看更新时间"_s);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    // Hovering has normally opened the popover already, so a mouse click closes it; from the
    // keyboard the first press opens it.
    connect(this, &QAbstractButton::clicked, this, [this] { setShowsTime(!m_shows); });
}

void UpdateTimeButton::setShowsTime(bool shows)
{
    // An empty std::function throws when called, hence the test of timeText first.
    const std::optional<QString> text = shows && timeText ? timeText() : std::nullopt;
    const bool possible = text.has_value();
    // Leaves an open popover with the same text alone, which avoids flicker.
    if (possible == m_shows && possible == !m_popover.isNull() && (!m_popover || m_popover->text() == *text))
        return;
    m_shows = possible;
    if (m_popover) {
        m_popover->hide();
        m_popover->deleteLater();
        // deleteLater() keeps the object alive until the event loop runs, so the guarded pointer
        // would not clear itself yet.
        m_popover = nullptr;
    }
    if (!possible)
        return;
    m_popover = new TextPopover(*text, this);
    connect(m_popover, &TextPopover::dismissed, this, [this] { setShowsTime(false); });
    m_popover->show();
    m_popover->raise();
}

void UpdateTimeButton::followTime()
{
    // Reads the time again; changed text gets a new popover, no text closes it.
    if (m_popover)
        setShowsTime(true);
}

void UpdateTimeButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QPixmap symbol =
        Symbols::pixmap(u"exclamationmark.circle"_s, 13, AppTheme::secondaryText(), devicePixelRatioF());
    painter.drawPixmap((width() - 13) / 2, (height() - 13) / 2, symbol);
    if (FocusRing::shows(this))
        FocusRing::paint(painter, QRectF(rect()), 11);
}

void UpdateTimeButton::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    setShowsTime(true);
}

void UpdateTimeButton::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    setShowsTime(false);
}
