/*
 * Shows a text in a framed bubble at its anchor, as a child of the anchor's window. reposition()
 * sizes and places it and works out where paintEvent() draws the arrow. Escape, and mouse presses
 * elsewhere in the window seen through a filter on the application, emit dismissed(). Nothing here
 * hides or deletes the popover, so that is up to the receiver.
 */
#include "ui/TextPopover.h"

#include "ui/AppTheme.h"
#include "ui/Labels.h"
#include "ui/PopoverFrame.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

// The parent is the window and not the anchor, so the popover is not clipped to the anchor.
// mapTo() in reposition() also needs the parent to be an ancestor of the anchor.
TextPopover::TextPopover(const QString &text, QWidget *anchor)
    : QWidget(anchor ? anchor->window() : nullptr), m_anchor(anchor), m_label(makePlainLabel(text, this))
{
    setObjectName(QStringLiteral("textPopover"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 10, 14, 10 + kArrowHeight);
    m_label->setWordWrap(false);
    m_label->setFont(AppTheme::font(font(), AppTheme::kBody - 1));
    setLabelColor(m_label, AppTheme::text());
    column->addWidget(m_label);
    qApp->installEventFilter(this);
    adjustSize();
    reposition();
    raise();
}

TextPopover::~TextPopover()
{
    qApp->removeEventFilter(this);
}

QString TextPopover::text() const
{
    return m_label->text();
}

void TextPopover::reposition()
{
    QWidget *host = parentWidget();
    if (!m_anchor || !host)
        return;
    adjustSize();
    const QRect anchor(m_anchor->mapTo(host, QPoint(0, 0)), m_anchor->size());
    // A popover 120 wide, centred on 380 in a host 400 wide, wants x = 320 and gets 276. The inner
    // max() keeps the upper bound from falling below 4, as std::clamp() needs.
    const int x = std::clamp(anchor.center().x() - width() / 2, 4, std::max(4, host->width() - width() - 4));
    // Above the anchor when there is room, else below it (the arrow stays at the bottom
    // edge only in the first case, which is the usual one).
    const int y = std::max(0, anchor.top() - height() - 2);
    move(x, y);
    // Counted from the popover's left edge, so the arrow follows the anchor after x was clamped
    // (380 - 276 = 104 above), yet stays off the rounded corners.
    m_arrowX = std::clamp(anchor.center().x() - x, 12 + kArrowHalfWidth, std::max(12 + kArrowHalfWidth, width() - 12 - kArrowHalfWidth));
    update();
}

void TextPopover::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintPopoverFrame(painter, rect(), 10, m_arrowX, kArrowHeight, kArrowHalfWidth);
}

void TextPopover::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        Q_EMIT dismissed();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TextPopover::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        setLabelColor(m_label, AppTheme::text());
}

bool TextPopover::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::MouseButtonPress || !watched->isWidgetType())
        return false;
    auto *target = static_cast<QWidget *>(watched);
    if (target->window() != window() || QApplication::activeModalWidget())
        return false;
    const QPoint global = static_cast<QMouseEvent *>(event)->globalPosition().toPoint();
    const auto inside = [&](QWidget *widget) {
        return widget && QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()).contains(global);
    };
    // A press on the anchor is the anchor's own toggle.
    if (!inside(this) && !inside(m_anchor))
        Q_EMIT dismissed();
    // The press is never consumed, so the widget under it still gets it.
    return false;
}
