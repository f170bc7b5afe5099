/*
 * Shows one error line as a rounded card with a symbol, a message and an optional action button.
 * The constructor builds the row and the shadow effect and then calls applyColors(), which
 * changeEvent() calls again on a palette or style change. paintEvent() reads the card's background
 * and border from the theme at each paint.
 */
#include "ui/StatusBanner.h"

#include "ui/AppTheme.h"
#include "ui/ClampedLabel.h"
#include "ui/Symbols.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace {
// Fixed for every theme, unlike the other colours here, which come from AppTheme.
const QColor kSystemRed(0xFF, 0x3B, 0x30);
}

ErrorBanner::ErrorBanner(const QString &message, const QString &actionTitle, std::function<void()> action,
                         QWidget *parent)
    : QWidget(parent), m_symbol(new QLabel(this)), m_message(new ClampedLabel(message, 2, this)),
      m_action(std::move(action))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 11, 12, 11);
    row->setSpacing(10);
    m_symbol->setFixedSize(18, 18);
    row->addWidget(m_symbol, 0, Qt::AlignVCenter);
    QFont callout = font();
    callout.setPixelSize(15);
    m_message->setFont(callout);
    row->addWidget(m_message, 1, Qt::AlignVCenter);

    // The member is tested because `action` has been moved from by now. A null title means no
    // button, while an empty but non-null one still makes a button, without text.
    if (!actionTitle.isNull() && m_action) {
        row->addSpacing(8);
        row->addStretch();
        m_button = new QPushButton(actionTitle, this);
        QFont small = m_button->font();
        small.setPixelSize(12);
        m_button->setFont(small);
        // Push buttons in a dialog are auto-default, and Enter could then run the action.
        m_button->setAutoDefault(false);
        connect(m_button, &QPushButton::clicked, this, [this] {
            if (m_action)
                m_action();
        });
        row->addWidget(m_button, 0, Qt::AlignVCenter);
    }

    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(14);
    shadow->setOffset(0, 6);
    setGraphicsEffect(shadow);
    setAccessibleName(actionTitle.isEmpty() || !m_button ? message : message + QLatin1Char(' ') + actionTitle);
    // Comes last, because it finds the shadow through graphicsEffect() and colours the labels made
    // above.
    applyColors();
}

QString ErrorBanner::message() const
{
    return m_message->text();
}

void ErrorBanner::setMessage(const QString &message)
{
    m_message->setText(message);
    setAccessibleName(message);
}

void ErrorBanner::applyColors()
{
    m_symbol->setPixmap(Symbols::pixmap(QStringLiteral("exclamationmark.circle.fill"), 18, kSystemRed, devicePixelRatioF()));
    m_message->setColor(AppTheme::text());
    if (auto *shadow = qobject_cast<QGraphicsDropShadowEffect *>(graphicsEffect()))
        shadow->setColor(AppTheme::withOpacity(AppTheme::button(), 0.12));
    update();
}

void ErrorBanner::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        applyColors();
}

void ErrorBanner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The 1.5-point border is centred on the edge; keep it inside the widget.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 14, 14);
    painter.fillPath(shape, AppTheme::background());
    // Stroked over the fill, so the inner half of the translucent border blends with the card's
    // background.
    painter.setPen(QPen(AppTheme::withOpacity(AppTheme::button(), 0.8), 1.5));
    painter.drawPath(shape);
}
