/*
 * Builds a blurred shadow from a rounded rectangle and paints it, keeping results in two caches
 * behind one mutex. paint() looks up a quarter-size picture and calls image() on a miss, which
 * draws a mask, blurs its alpha with boxBlur() and tints it. On whole device pixels paint() then
 * uses a second cache of full-size copies, else it scales the small picture on the spot. The
 * padding formula and the 0.25 scale stand in both image() and paint() and must stay equal, or the
 * shadow no longer lines up with its shape.
 */
#include "ui/SoftShadow.h"

#include <QCache>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// One pass of a box blur over the alpha channel, rows then columns.
void boxBlur(std::vector<float> &alpha, int width, int height, int radius)
{
    if (radius <= 0)
        return;
    std::vector<float> line(size_t(std::max(width, height)));
    const float scale = 1.0f / float(2 * radius + 1);
    // Each line keeps a running sum of 2 * radius + 1 samples, so a longer radius does not make
    // each step dearer. Positions past an end read the end sample: with radius 2 the first window
    // is samples 0, 0, 0, 1, 2, and the step to j = 1 adds sample 3 and drops a 0.
    auto pass = [&](int count, int length, auto at) {
        for (int i = 0; i < count; ++i) {
            float sum = 0;
            for (int k = -radius; k <= radius; ++k)
                sum += at(i, std::clamp(k, 0, length - 1));
            for (int j = 0; j < length; ++j) {
                line[size_t(j)] = sum * scale;
                sum += at(i, std::min(j + radius + 1, length - 1)) - at(i, std::max(j - radius, 0));
            }
            // Copied back only when the line is finished, since the running sum still needs the
            // unblurred samples.
            for (int j = 0; j < length; ++j)
                at(i, j) = line[size_t(j)];
        }
    };
    pass(height, width, [&](int row, int col) -> float & { return alpha[size_t(row * width + col)]; });
    pass(width, height, [&](int col, int row) -> float & { return alpha[size_t(row * width + col)]; });
}

} // namespace

namespace SoftShadow {

QImage image(QSizeF shape, qreal radius, qreal blur, const QColor &color)
{
    // Blurred at a quarter of the size: a soft shadow loses nothing by it.
    constexpr qreal kScale = 0.25;
    // For a blur of 22 this is ceil(5.5) + 1 = 7 small pixels a side. The box radius below is then
    // 2 and three passes spread by 6, so the shadow fades out inside the picture.
    const int pad = int(std::ceil(blur * kScale)) + 1;
    const int width = int(std::ceil(shape.width() * kScale)) + 2 * pad;
    const int height = int(std::ceil(shape.height() * kScale)) + 2 * pad;
    if (width <= 0 || height <= 0)
        return {};

    QImage mask(width, height, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(pad, pad, shape.width() * kScale, shape.height() * kScale), radius * kScale,
                            radius * kScale);
        painter.fillPath(path, Qt::black);
    }
    std::vector<float> alpha(size_t(width * height));
    for (int y = 0; y < height; ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(mask.constScanLine(y));
        for (int x = 0; x < width; ++x)
            alpha[size_t(y * width + x)] = float(qAlpha(row[x]));
    }
    // Three box passes come close to a Gaussian whose spread is about `blur` / 2.
    const int boxRadius = std::max(1, int(std::lround(blur * kScale / 3.0)));
    for (int i = 0; i < 3; ++i)
        boxBlur(alpha, width, height, boxRadius);

    QImage result(width, height, QImage::Format_ARGB32_Premultiplied);
    const qreal a = color.alphaF();
    for (int y = 0; y < height; ++y) {
        QRgb *row = reinterpret_cast<QRgb *>(result.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // The mask's alpha is scaled by the colour's: 128 under a colour alpha of 150 gives
            // 128 * 0.588, cut to 75.
            const int value = std::clamp(int(alpha[size_t(y * width + x)] * a), 0, 255);
            row[x] = qPremultiply(qRgba(color.red(), color.green(), color.blue(), value));
        }
    }
    return result;
}

void paint(QPainter &painter, const QRectF &shape, qreal radius, qreal blur, QPointF offset, const QColor &color)
{
    // The offset is left out because it only moves the picture.
    const QString key = QStringLiteral("%1x%2/%3/%4/%5")
                            .arg(shape.width())
                            .arg(shape.height())
                            .arg(radius)
                            .arg(blur)
                            .arg(color.name(QColor::HexArgb));
    // Shared by every thread that paints cards; pictures leave the lock as copies.
    static QMutex mutex;
    static QCache<QString, QImage> cache(8);
    QImage shadow;
    {
        const QMutexLocker locker(&mutex);
        if (const QImage *found = cache.object(key))
            shadow = *found;
    }
    // Made outside the lock, so two threads may both render the same shadow; the later insert
    // replaces the earlier one.
    if (shadow.isNull()) {
        shadow = image(shape.size(), radius, blur, color);
        const QMutexLocker locker(&mutex);
        cache.insert(key, new QImage(shadow));
    }
    constexpr qreal kScale = 0.25;
    const qreal pad = (std::ceil(blur * kScale) + 1) / kScale;
    const QRectF target = shape.adjusted(-pad, -pad, pad, pad).translated(offset);

    // Where the shadow lands on whole device pixels unturned (cards in a grid), it is
    // drawn from a copy finished at that size: scaling the quarter-size picture up on
    // every paint costs more than the rest of a card. The copy holds exactly the
    // pixels the scaled drawing would blend.
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QTransform device = painter.deviceTransform();
    const QPointF corner = device.map(target.topLeft());
    const QSizeF deviceSize = target.size() * dpr;
    const auto whole = [](qreal v) { return std::abs(v - std::round(v)) < 1e-6; };
    // A turned, sheared, mirrored or further scaled painter fails here, because both scale factors
    // must equal the device pixel ratio.
    const bool upright = device.type() <= QTransform::TxScale && qFuzzyCompare(device.m11(), dpr)
                         && qFuzzyCompare(device.m22(), dpr);
    if (upright && whole(corner.x()) && whole(corner.y())
        && whole(deviceSize.width()) && whole(deviceSize.height())) {
        static QCache<QString, QImage> finished(4 * 1024); // KiB: a few dozen card shadows
        const QString finishedKey = key + QLatin1Char('@') + QString::number(deviceSize.width()) + QLatin1Char('x')
                                    + QString::number(deviceSize.height());
        QImage done;
        {
            const QMutexLocker locker(&mutex);
            if (const QImage *found = finished.object(finishedKey))
                done = *found;
        }
        if (done.isNull()) {
            done = QImage(deviceSize.toSize(), QImage::Format_ARGB32_Premultiplied);
            done.fill(Qt::transparent);
            {
                QPainter scaler(&done);
                scaler.setRenderHint(QPainter::SmoothPixmapTransform);
                scaler.setCompositionMode(QPainter::CompositionMode_Source);
                scaler.drawImage(QRectF(QPointF(0, 0), deviceSize), shadow);
            }
            // Set after the drawing, which works in device pixels; from here on the image measures
            // its logical size, so drawImage() below needs only a corner.
            done.setDevicePixelRatio(dpr);
            const QMutexLocker locker(&mutex);
            // The cost is in KiB and at least 1: a 456 by 456 image takes 831744 bytes and costs
            // 812, so five of that size fit. An image above the whole limit is dropped at once,
            // but `done` keeps its data.
            finished.insert(finishedKey, new QImage(done), std::max<int>(1, int(done.sizeInBytes() / 1024)));
        }
        painter.drawImage(target.topLeft(), done);
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, shadow);
    painter.restore();
}

} // namespace SoftShadow
