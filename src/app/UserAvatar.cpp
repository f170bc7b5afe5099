/*
 * Builds a round avatar from a RemoteImage whose content is chosen by the loading phase: the
 * picture, a fallback symbol or a skeleton. The builder captures its numbers by value because it
 * may run after makeUserAvatar has returned, and it gives each widget to `host` as its parent.
 */
#include "app/UserAvatar.h"

#include "ui/AppTheme.h"
#include "ui/ImageSkeleton.h"
#include "ui/RemoteImage.h"
#include "ui/Symbols.h"

#include <QPainter>
#include <QPainterPath>

RemoteImage *makeUserAvatar(const QString &source, int size, qreal failureInset, QWidget *parent)
{
    auto *avatar = new RemoteImage(source, parent);
    avatar->setObjectName(QStringLiteral("userAvatar"));
    avatar->setFixedSize(size, size);
    // Half the side as radius makes the square a circle: 40 gives 20.
    avatar->setCornerRadius(size / 2.0);
    avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    avatar->setContentBuilder([size, failureInset](const ImagePhase &phase, QWidget *host) -> QWidget * {
        if (phase.isSuccess())
            return new CircleImage(phase.image, host);
        if (phase.isFailure())
            return new AvatarFallback(size * failureInset, host);
        return new ImageSkeleton(size / 2.0, host);
    });
    return avatar;
}

CircleImage::CircleImage(QImage image, QWidget *parent) : QWidget(parent), m_image(std::move(image))
{
    setObjectName(QStringLiteral("avatarImage"));
}

void CircleImage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(QRectF(rect()));
    painter.setClipPath(circle);
    // Expanding covers the whole widget and lets the longer side overflow: a 200 x 100 image in 40
    // x 40 becomes 80 x 40, drawn from x = -20, and the clip cuts both ends equally.
    const QSizeF drawn = QSizeF(m_image.size()).scaled(size(), Qt::KeepAspectRatioByExpanding);
    painter.drawImage(QRectF(QPointF((width() - drawn.width()) / 2, (height() - drawn.height()) / 2), drawn), m_image);
}

AvatarFallback::AvatarFallback(qreal inset, QWidget *parent) : QWidget(parent), m_inset(inset)
{
    setObjectName(QStringLiteral("avatarFallback"));
}

void AvatarFallback::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRectF area = QRectF(rect()).adjusted(m_inset, m_inset, -m_inset, -m_inset);
    const int side = int(std::floor(std::min(area.width(), area.height())));
    // An inset of half the widget or more leaves no room for a symbol.
    if (side <= 0)
        return;
    const QPixmap symbol = Symbols::pixmap(QStringLiteral("person.crop.circle.fill"), side, AppTheme::secondaryText(),
                                           devicePixelRatioF());
    // The target is in logical units, the source in the pixmap's own pixels, so a high-density
    // pixmap still fills exactly `side`.
    painter.drawPixmap(QRectF(area.center() - QPointF(side / 2.0, side / 2.0), QSizeF(side, side)), symbol,
                       QRectF(symbol.rect()));
}
