/*
 * Encodes single-colour pictures in memory and reads back the middle pixel of a decoded one, so a
 * test can serve an image and recognise it by colour alone.
 */
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>

namespace ImageFixtures {

// An encoded picture of one colour.
inline QByteArray png(int width, int height, QColor color, const char *format = "PNG")
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

inline QColor centreColor(const QImage &image)
{
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

} // namespace ImageFixtures
