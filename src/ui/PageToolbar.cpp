#include "ui/PageToolbar.h"

#include "ui/AppTheme.h"
#include "ui/Controls.h"
#include "ui/Symbols.h"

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
    if (onHover)
        onHover(true);
}

void UpdateTimeButton::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    if (onHover)
        onHover(false);
}
