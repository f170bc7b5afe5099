/*
 * Covers its parent with a faint dark veil and a centred card holding a spinner and a text. Mouse
 * and wheel events that reach the veil are accepted, so they don't travel on to the parent widget.
 * The text lives in the label alone, which message() reads back.
 */
#include "shelf/ShelfOperationOverlay.h"

#include "ui/AppTheme.h"
#include "ui/Controls.h"
#include "ui/Labels.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

ShelfOperationOverlay::ShelfOperationOverlay(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("shelfOperationOverlay"));
    setFocusPolicy(Qt::StrongFocus); // keeps the keyboard off the page beneath
    auto *card = new RoundedCard(14, this);
    card->setFill([] { return AppTheme::cardBackground(); });
    card->setShadow(16, QPointF(0, 7), QColor(0, 0, 0, 31), QMargins(20, 14, 20, 26));
    auto *row = new QHBoxLayout(card);
    // The first number of each sum repeats the shadow's margin on that side, so change both
    // together: left is 20 + 24 = 44, top is 14 + 18 = 32.
    row->setContentsMargins(20 + 24, 14 + 18, 20 + 24, 26 + 18);
    row->setSpacing(12);
    auto *spinner = new Spinner(22, card);
    row->addWidget(spinner);
    m_label = makePlainLabel(QString(), card);
    m_label->setFont(AppTheme::font(font(), AppTheme::kBody, QFont::Medium));
    setLabelColor(m_label, AppTheme::text());
    row->addWidget(m_label);
    auto *column = new QVBoxLayout(this);
    // This stretch and the equal one below the card keep it centred vertically.
    column->addStretch();
    column->addWidget(card, 0, Qt::AlignHCenter);
    column->addStretch();
}

void ShelfOperationOverlay::setMessage(const QString &message)
{
    m_label->setText(message);
}

QString ShelfOperationOverlay::message() const
{
    return m_label->text();
}

void ShelfOperationOverlay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The alpha is 255 * 0.08 = 20.4, rounded to 20.
    painter.fillRect(rect(), QColor(0, 0, 0, qRound(255 * 0.08)));
}

void ShelfOperationOverlay::mousePressEvent(QMouseEvent *event)
{
    // QWidget's own handler would ignore the press and let it pass to the parent.
    event->accept();
}

void ShelfOperationOverlay::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}

void ShelfOperationOverlay::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
}

void ShelfOperationOverlay::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
}

void ShelfOperationOverlay::wheelEvent(QWheelEvent *event)
{
    // Keeps a parent scroll area from moving under the veil.
    event->accept();
}
