/*
 * Fills the place of sign-in screens that are still being built: a full page with icon, name and
 * note over a painted landscape, and a small card with a cancel button. Both paint their own
 * background from AppTheme colours. The page also sets its label colours again when the palette
 * changes. The card does not close itself: the button and the Escape key both call the function it
 * was given.
 */
#include "app/PlaceholderPage.h"
#include "ui/Labels.h"

#include "app/AppResources.h"
#include "ui/AppTheme.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLabel *centredLabel(const QString &text, QWidget *parent)
{
    QLabel *label = makePlainLabel(text, parent);
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

} // namespace

SignedOutPlaceholder::SignedOutPlaceholder(QWidget *parent)
    : QWidget(parent), m_icon(new QLabel(this)), m_name(centredLabel(QStringLiteral("青岚阁"), this)),
      m_tagline(centredLabel(QStringLiteral("一个安静的私人藏书空间"), this)),
      m_note(centredLabel(QStringLiteral("登录页面还在建设中，完成后会出现在这里。"), this))
{
    setObjectName(QStringLiteral("signedOutPlaceholder"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(40, 40, 40, 40);
    column->setSpacing(8);
    // Shares the spare height 5 to 6 with the stretch at the end, so the block sits slightly above
    // the middle: of 110 spare pixels, 50 go above it and 60 below.
    column->addStretch(5);
    m_icon->setAlignment(Qt::AlignHCenter);
    const QImage icon = AppResources::appIcon();
    // Without an icon the label stays empty and the rest of the page is laid out as usual.
    if (!icon.isNull()) {
        // Scaled in device pixels and then marked with the ratio. At a ratio of 2 the icon is
        // fitted into 224 by 224 pixels and shown within 112 by 112 units; unmarked, it would
        // appear twice as large.
        QPixmap pixmap = QPixmap::fromImage(icon.scaled(QSize(112, 112) * devicePixelRatioF(), Qt::KeepAspectRatio,
                                                        Qt::SmoothTransformation));
        pixmap.setDevicePixelRatio(devicePixelRatioF());
        m_icon->setPixmap(pixmap);
    }
    column->addWidget(m_icon);
    column->addSpacing(10);
    m_name->setFont(AppTheme::font(font(), 30, QFont::DemiBold));
    column->addWidget(m_name);
    m_tagline->setFont(AppTheme::font(font(), 15));
    column->addWidget(m_tagline);
    column->addSpacing(26);
    m_note->setFont(AppTheme::font(font(), AppTheme::kBody));
    m_note->setWordWrap(true);
    column->addWidget(m_note);
    column->addStretch(6);
    applyColors();
}

void SignedOutPlaceholder::applyColors()
{
    setLabelColor(m_name, AppTheme::text());
    setLabelColor(m_tagline, AppTheme::secondaryText());
    setLabelColor(m_note, AppTheme::withOpacity(AppTheme::secondaryText(), 0.85));
    update();
}

void SignedOutPlaceholder::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The labels keep the colours they were given, so they would go stale here, unlike the colours
    // paintEvent() reads on each paint.
    if (event->type() == QEvent::PaletteChange)
        applyColors();
}

void SignedOutPlaceholder::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    painter.fillRect(area, AppTheme::background());
    // A soft wash of the accent colour, strongest at the bottom, like mist over hills.
    QLinearGradient wash(area.topLeft(), area.bottomLeft());
    // The opacity rises slowly, then faster: on a page 800 high it is 0 at the top, 0.04 at 440
    // and 0.16 at the bottom.
    wash.setColorAt(0.0, AppTheme::withOpacity(AppTheme::button(), 0.0));
    wash.setColorAt(0.55, AppTheme::withOpacity(AppTheme::button(), 0.04));
    wash.setColorAt(1.0, AppTheme::withOpacity(AppTheme::button(), 0.16));
    painter.fillRect(area, wash);

    // Two low ridges along the bottom edge.
    const qreal w = area.width();
    const qreal h = area.height();
    // Points are fractions of the page, so the ridges stretch with it. At a height of 1000 this
    // one starts at 860 on the left and ends at 800 on the right, then closes along the bottom
    // edge.
    QPainterPath far;
    far.moveTo(0, h);
    far.lineTo(0, h * 0.86);
    far.cubicTo(w * 0.22, h * 0.78, w * 0.38, h * 0.9, w * 0.58, h * 0.83);
    far.cubicTo(w * 0.76, h * 0.77, w * 0.9, h * 0.84, w, h * 0.8);
    far.lineTo(w, h);
    far.closeSubpath();
    painter.fillPath(far, AppTheme::withOpacity(AppTheme::button(), 0.08));
    // Lower than the far ridge and painted over it. Both fills are translucent, so the accent is
    // stronger where they overlap.
    QPainterPath near;
    near.moveTo(0, h);
    near.lineTo(0, h * 0.93);
    near.cubicTo(w * 0.25, h * 0.88, w * 0.5, h * 0.97, w * 0.72, h * 0.91);
    near.cubicTo(w * 0.86, h * 0.88, w * 0.94, h * 0.9, w, h * 0.89);
    near.lineTo(w, h);
    near.closeSubpath();
    painter.fillPath(near, AppTheme::withOpacity(AppTheme::button(), 0.12));
}

SignInPlaceholderDialog::SignInPlaceholderDialog(std::function<void()> cancel, QWidget *parent)
    : QWidget(parent), m_cancel(std::move(cancel))
{
    setObjectName(QStringLiteral("signInPlaceholder"));
    setFixedSize(360, 200);
    // Lets the card itself hold keyboard focus, which it needs to receive Escape when no child has
    // it.
    setFocusPolicy(Qt::StrongFocus);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 20);
    column->setSpacing(10);
    auto *title = centredLabel(QStringLiteral("豆瓣登录"), this);
    title->setFont(AppTheme::font(font(), AppTheme::kTitle3, QFont::DemiBold));
    setLabelColor(title, AppTheme::text());
    column->addWidget(title);
    auto *note = centredLabel(QStringLiteral("登录窗口还在建设中。"), this);
    setLabelColor(note, AppTheme::secondaryText());
    column->addWidget(note);
    column->addStretch();
    auto *button = new QPushButton(QStringLiteral("取消"), this);
    button->setObjectName(QStringLiteral("cancelSignIn"));
    connect(button, &QPushButton::clicked, this, [this] {
        // The function may be empty; the button then does nothing.
        if (m_cancel)
            m_cancel();
    });
    column->addWidget(button, 0, Qt::AlignHCenter);
}

void SignInPlaceholderDialog::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    // The half-pixel inset keeps the one-pixel outline inside the widget: at 360 wide the path
    // runs from 0.5 to 359.5, and the pen covers half a pixel on either side.
    card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    painter.fillPath(card, AppTheme::background());
    painter.setPen(QPen(AppTheme::border(), 1));
    painter.drawPath(card);
}

void SignInPlaceholderDialog::keyPressEvent(QKeyEvent *event)
{
    // Without a cancel function, Escape is treated like other keys and left to QWidget.
    if (event->key() == Qt::Key_Escape && m_cancel) {
        m_cancel();
        return;
    }
    QWidget::keyPressEvent(event);
}
