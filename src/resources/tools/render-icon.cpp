// Renders AppIcon.svg into AppIcon.png: the artwork clipped to the rounded tile
// (Qt's SVG renderer has no clip paths) over a soft shadow.
//   g++ -std=c++20 -fPIC render-icon.cpp -o render-icon $(pkg-config --cflags --libs Qt6Gui Qt6Svg)
//   QT_QPA_PLATFORM=offscreen ./render-icon ../AppIcon.svg ../AppIcon.png 512
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

#include <cstdlib>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 4)
        return 2;
    QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
    const int size = std::atoi(argv[3]);
    const qreal unit = size / 1024.0;
    const QRectF tile(72 * unit, 72 * unit, 880 * unit, 880 * unit);
    QPainterPath shape;
    shape.addRoundedRect(tile, 196 * unit, 196 * unit);

    QImage art(size, size, QImage::Format_ARGB32_Premultiplied);
    art.fill(Qt::transparent);
    {
        QPainter painter(&art);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setClipPath(shape);
        renderer.render(&painter);
    }

    QImage icon(size, size, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 8; i >= 1; --i) {
        painter.fillPath(shape.translated(0, i * 2.2 * unit), QColor(31, 42, 18, 6));
    }
    painter.drawImage(0, 0, art);
    painter.end();
    return icon.save(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
}
