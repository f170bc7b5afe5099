/*
 * Paints the cover widgets and the thin divider, and sets up the accent button. The painted
 * widgets keep only what they were constructed with and work out geometry and theme colours anew
 * in each paintEvent(), so a resize or a changed theme needs a repaint and no other update.
 */
#include "books/CoverViews.h"

#include "ui/AppTheme.h"
#include "ui/Symbols.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

CoverPicture::CoverPicture(QImage image, bool fill, qreal radius, QWidget *parent)
    : QWidget(parent)
    , m_image(std::move(image))
    , m_fill(fill)
    , m_radius(radius)
{
}

void CoverPicture::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    // The clip must be set before drawing: it rounds the corners and cuts off what a filled
    // picture draws outside the widget.
    painter.setClipPath(clip);
    // A 100 x 200 picture in a 200 x 200 widget is drawn 200 x 400 from y = -100 when filled, and
    // 100 x 200 from x = 50 when fitted.
    const QSizeF drawn =
        QSizeF(m_image.size()).scaled(size(), m_fill ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    painter.drawImage(QRectF(QPointF((width() - drawn.width()) / 2, (height() - drawn.height()) / 2), drawn), m_image);
}

CoverPlaceholder::CoverPlaceholder(const QString &message, qreal radius, qreal opacity, QWidget *parent)
    : QWidget(parent)
    , m_message(message)
    , m_radius(radius)
    , m_opacity(opacity)
{
    setAccessibleName(message);
}

void CoverPlaceholder::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    painter.fillPath(shape, AppTheme::withOpacity(AppTheme::secondaryText(), m_opacity));
    const QColor ink = AppTheme::secondaryText();
    const int side = 28;
    const QFontMetrics metrics(AppTheme::font(font(), AppTheme::kCaption));
    // Without a message the symbol alone is centred. With a text 15 high, 24 is added: in a widget
    // 360 high, top is (360 - 28 - 24) / 2 = 154.
    const int textHeight = m_message.isEmpty() ? 0 : metrics.height() + 9;
    const int top = (height() - side - textHeight) / 2;
    painter.drawPixmap(QRect((width() - side) / 2, top, side, side),
                       Symbols::pixmap(QStringLiteral("book.closed"), side, ink, devicePixelRatioF()));
    if (!m_message.isEmpty()) {
        painter.setFont(AppTheme::font(font(), AppTheme::kCaption));
        painter.setPen(ink);
        // Drawn as plain text: the message is never markup.
        painter.drawText(QRect(4, top + side + 9, width() - 8, metrics.height()), Qt::AlignCenter | Qt::TextSingleLine,
                         m_message);
    }
}

ProminentButton::ProminentButton(const QIcon &icon, const QString &text, QWidget *parent)
    : DialogButton(text, Role::Accent, parent)
{
    setIcon(icon);
    // Keeps a dialog from making this its default button, which Enter would press.
    setAutoDefault(false);
}

ThemedLine::ThemedLine(QWidget *parent)
    : QWidget(parent)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ThemedLine::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), AppTheme::border());
}
