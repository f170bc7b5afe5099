#include "ui/PageToolbar.h"

#include "ui/AppTheme.h"
#include "ui/Controls.h"
#include "ui/Symbols.h"
#include "ui/TextPopover.h"

#include <QPainter>

using namespace Qt::StringLiterals;

UpdateTimeButton::UpdateTimeButton(QWidget *parent) : QAbstractButton(parent)
{
    setObjectName(u"updateTimeButton"_s);
    setFixedSize(22, 22); // all of it clickable
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(u"查看更新时间"_s);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    connect(this, &QAbstractButton::clicked, this, [this] { setShowsTime(!m_shows); });
}

void UpdateTimeButton::setShowsTime(bool shows)
{
    const std::optional<QString> text = shows && timeText ? timeText() : std::nullopt;
    const bool possible = text.has_value();
    if (possible == m_shows && possible == !m_popover.isNull() && (!m_popover || m_popover->text() == *text))
        return;
    m_shows = possible;
    if (m_popover) {
        m_popover->hide();
        m_popover->deleteLater();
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
