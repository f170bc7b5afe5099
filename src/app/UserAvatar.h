#pragma once

#include <QImage>
#include <QWidget>

#include "ui/RemoteImage.h"

// A reader's picture in a circle of `size`: the image filling it once loaded, a
// round shimmer while it loads, and "person.crop.circle.fill" in the secondary text
// colour (inset by `failureInset` of the size) when it cannot be loaded.
RemoteImage *makeUserAvatar(const QString &source, int size, qreal failureInset, QWidget *parent);

// Draws an image scaled to fill its rectangle, clipped to a circle.
class CircleImage : public QWidget {
    Q_OBJECT
public:
    explicit CircleImage(QImage image, QWidget *parent = nullptr);
    QImage image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_image;
};

// A symbol drawn at the size of the widget less an inset, in a colour read at paint time.
class AvatarFallback : public QWidget {
    Q_OBJECT
public:
    AvatarFallback(qreal inset, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_inset;
};
