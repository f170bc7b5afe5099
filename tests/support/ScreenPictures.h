#pragma once

// What the real screen shows, for the tests under Xvfb: grabs of the whole display
// (so stacking faults show, unlike QWidget::grab()), simple measures of a picture,
// and the pictures `scripts/dev screenshot` keeps. A test that keeps pictures says
// CORVANTA_SCREENSHOT_DIR in its own text too: that gives it the "screenshot" label.

#include <QColor>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QRect>
#include <QScreen>
#include <QString>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <cstdlib>

namespace ScreenPictures {

// The whole display as it is now.
inline QImage screen()
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

// `local` (all of `widget` when null) in screen coordinates.
inline QRect globalRect(const QWidget *widget, QRect local = {})
{
    if (local.isNull())
        local = widget->rect();
    return QRect(widget->mapToGlobal(local.topLeft()), local.size());
}

// What the display shows where `widget` is.
inline QImage grabOf(const QWidget *widget)
{
    return screen().copy(globalRect(widget));
}

// Keeps `shot` as `name` in CORVANTA_SCREENSHOT_DIR, when that is set.
inline bool saveShot(const QImage &shot, const QString &name)
{
    const QString folder = qEnvironmentVariable("CORVANTA_SCREENSHOT_DIR");
    return folder.isEmpty() || shot.save(folder + u'/' + name);
}

// The share of `image` taken by its most common colour (every `step`th pixel each
// way): near 1 for an empty colour, low for a page of gradients.
inline double flatness(const QImage &image, int step = 2)
{
    QHash<QRgb, int> counts;
    int total = 0;
    for (int row = 0; row < image.height(); row += step) {
        const auto *p = reinterpret_cast<const QRgb *>(image.constScanLine(row));
        for (int col = 0; col < image.width(); col += step) {
            ++counts[p[col] | 0xff000000];
            ++total;
        }
    }
    int most = 0;
    for (int count : std::as_const(counts))
        most = std::max(most, count);
    return total ? double(most) / total : 1.0;
}

// Pixels of `image` within `tolerance` (summed over the channels) of `color`.
inline int pixelsNear(const QImage &image, const QColor &color, int tolerance = 24)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int row = 0; row < rgb.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(rgb.constScanLine(row));
        for (int col = 0; col < rgb.width(); ++col) {
            const int distance = std::abs(qRed(p[col]) - color.red()) + std::abs(qGreen(p[col]) - color.green())
                                 + std::abs(qBlue(p[col]) - color.blue());
            count += distance < tolerance ? 1 : 0;
        }
    }
    return count;
}

// Mean absolute difference per channel between two equally sized pictures.
inline double difference(const QImage &a, const QImage &b)
{
    if (a.size() != b.size() || a.isNull())
        return 255;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            sum += std::abs(qRed(p[col]) - qRed(q[col])) + std::abs(qGreen(p[col]) - qGreen(q[col]))
                   + std::abs(qBlue(p[col]) - qBlue(q[col]));
    }
    return sum / (3.0 * x.width() * x.height());
}

// The rows of a test run once in each appearance: its name ("light", "dark") and the
// suffix of its pictures' names.
inline void appearanceRows()
{
    QTest::addColumn<QString>("appearance");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("light") << QStringLiteral("light") << QString();
    QTest::newRow("dark") << QStringLiteral("dark") << QStringLiteral("-dark");
}

} // namespace ScreenPictures
