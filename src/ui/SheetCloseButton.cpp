/*
 * Draws a round close mark and, on a click inside its circle, ends the top-level window that holds
 * it. QAbstractButton asks hitButton() whether a press counts, and the clicked signal runs
 * dismiss(). The fill in paintEvent() grows stronger from idle to hovered to pressed.
 */
#include "ui/SheetCloseButton.h"

#include "ui/Symbols.h"

#include <QDialog>
#include <QPainter>

SheetCloseButton::SheetCloseButton(QWidget *parent) : QAbstractButton(parent)
{
    setFixedSize(26, 26);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("关闭"));
    setAccessibleName(QStringLiteral("关闭"));
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QAbstractButton::clicked, this, &SheetCloseButton::dismiss);
}

void SheetCloseButton::dismiss()
{
    QWidget *presentation = window();
    // A dialog is rejected, so that exec() returns Rejected; another kind of window just gets
    // close().
    if (auto *dialog = qobject_cast<QDialog *>(presentation))
        dialog->reject();
    else if (presentation)
        presentation->close();
}

bool SheetCloseButton::hitButton(const QPoint &pos) const
{
    const QPointF centre = QRectF(rect()).center();
    // The square's corners miss: at (2, 2) the squared distance is 121 + 121 = 242, above 169.
    const QPointF d = QPointF(pos) - centre;
    return d.x() * d.x() + d.y() * d.y() <= 13.0 * 13.0;
}

void SheetCloseButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(QPalette::PlaceholderText);
    fill.setAlphaF(isDown() ? 0.24f : underMouse() ? 0.18f : 0.12f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    const QPixmap mark = Symbols::pixmap(QStringLiteral("xmark"), 11, palette().color(QPalette::PlaceholderText),
                                         devicePixelRatioF());
    painter.drawPixmap(QRect(0, 0, 11, 11).translated((width() - 11) / 2, (height() - 11) / 2), mark);
}
