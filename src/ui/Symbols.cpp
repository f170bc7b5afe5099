#include "ui/Symbols.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QSvgRenderer>

#include <cmath>

// The resource file lives in a static library; its initializer must be called or the
// linker drops it.
static void initSymbolResources()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(symbols);
        return true;
    }();
    Q_UNUSED(done);
}

namespace Symbols {

namespace {
QString pathOf(const QString &name)
{
    return QStringLiteral(":/symbols/%1.svg").arg(name);
}
} // namespace

bool has(const QString &name)
{
    initSymbolResources();
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && QFile::exists(pathOf(name));
}

QStringList names()
{
    initSymbolResources();
    QStringList result;
    const auto files = QDir(QStringLiteral(":/symbols")).entryList({QStringLiteral("*.svg")}, QDir::Files, QDir::Name);
    for (const auto &file : files)
        result.append(file.chopped(4));
    return result;
}

QPixmap pixmap(const QString &name, int size, const QColor &color, qreal devicePixelRatio)
{
    if (!has(name) || size <= 0)
        return {};
    QSvgRenderer renderer(pathOf(name));
    if (!renderer.isValid())
        return {};
    const int device = int(std::ceil(size * devicePixelRatio));
    QPixmap result(device, device);
    result.fill(Qt::transparent);
    {
        QPainter painter(&result);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, device, device));
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(result.rect(), color.isValid() ? color : QColor(Qt::black));
    }
    result.setDevicePixelRatio(devicePixelRatio);
    return result;
}

QIcon icon(const QString &name, const QColor &color)
{
    if (!has(name))
        return {};
    const QColor tint = color.isValid() ? color : QGuiApplication::palette().color(QPalette::WindowText);
    QIcon result;
    for (int size : {12, 16, 18, 20, 24, 32, 48, 64})
        result.addPixmap(pixmap(name, size, tint));
    return result;
}

} // namespace Symbols
