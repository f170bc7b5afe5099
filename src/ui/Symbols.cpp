/*
 * Turns bundled SVG files into tinted images, pixmaps and icons. image() is the base: on a cache
 * miss it checks has(), calls render() and keeps the result under a mutex. pixmap() converts that
 * result, and SymbolIconEngine, which icon() wraps in a QIcon, calls pixmap() with the tint worked
 * out when drawn. The resources must be registered before a file is looked up; has() and names()
 * see to that, so render() relies on has() having run first.
 */
#include "ui/Symbols.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QMutex>
#include <QPixmapCache>
#include <QPainter>
#include <QPalette>
#include <QSvgRenderer>

#include <cmath>

// The resource file lives in a static library; its initializer must be called or the
// linker drops it.
static void initSymbolResources()
{
    // The static makes this run once, even with several threads calling. The function stands
    // outside the namespace because Q_INIT_RESOURCE does not work inside one.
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
    // A slash is refused, so a name cannot reach into a subfolder.
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && QFile::exists(pathOf(name));
}

QStringList names()
{
    initSymbolResources();
    QStringList result;
    const auto files = QDir(QStringLiteral(":/symbols")).entryList({QStringLiteral("*.svg")}, QDir::Files, QDir::Name);
    // Cuts ".svg" from the end, so "sidebar.left.svg" gives "sidebar.left".
    for (const auto &file : files)
        result.append(file.chopped(4));
    return result;
}

namespace {

QImage render(const QString &name, int size, const QColor &color, qreal devicePixelRatio)
{
    QSvgRenderer renderer(pathOf(name));
    if (!renderer.isValid())
        return {};
    // Rounded up so that the image covers the whole size: 11 at ratio 1.25 is 13.75, giving 14.
    const int device = int(std::ceil(size * devicePixelRatio));
    QImage result(device, device, QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    {
        QPainter painter(&result);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, device, device));
        // SourceIn keeps the drawn alpha and swaps the colour. The tint's own alpha multiplies in,
        // so a half-transparent tint gives a half-transparent symbol.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(result.rect(), color.isValid() ? color : QColor(Qt::black));
    }
    result.setDevicePixelRatio(devicePixelRatio);
    return result;
}

} // namespace

QImage image(const QString &name, int size, const QColor &color, qreal devicePixelRatio)
{
    if (size <= 0)
        return {};
    const QString key = name + u'|' + QString::number(size) + u'|' + QString::number(devicePixelRatio) + u'|'
                        + (color.isValid() ? QString::number(color.rgba(), 16) : QStringLiteral("-"));
    static QMutex mutex;
    static QHash<QString, QImage> made;
    {
        const QMutexLocker locker(&mutex);
        if (const auto found = made.constFind(key); found != made.cend())
            return *found;
    }
    // Rendered outside the lock: two threads may both render one symbol once.
    const QImage result = has(name) ? render(name, size, color, devicePixelRatio) : QImage();
    const QMutexLocker locker(&mutex);
    // The whole cache goes at once; images already handed out keep their data, since QImage counts
    // its references.
    if (made.size() > 256)
        made.clear(); // themes changed many times over
    // A null image for an unknown name is kept too, so asking again costs no file lookup.
    made.insert(key, result);
    return result;
}

QPixmap pixmap(const QString &name, int size, const QColor &color, qreal devicePixelRatio)
{
    const QImage symbol = image(name, size, color, devicePixelRatio);
    if (symbol.isNull())
        return {};
    QPixmap result = QPixmap::fromImage(symbol);
    result.setDevicePixelRatio(devicePixelRatio);
    return result;
}

namespace {

// Draws the symbol in the tint of the moment, so icons follow the palette.
class SymbolIconEngine : public QIconEngine {
public:
    SymbolIconEngine(QString name, std::function<QColor()> color) : m_name(std::move(name)), m_color(std::move(color))
    {
    }

    QColor tint(QIcon::Mode mode) const
    {
        const QPalette palette = QGuiApplication::palette();
        // A given colour serves for every mode; only a disabled icon differs, with its alpha cut
        // to 45 percent, such as 0.5 to 0.225.
        if (m_color) {
            QColor color = m_color();
            if (mode == QIcon::Disabled)
                color.setAlphaF(color.alphaF() * 0.45f);
            return color;
        }
        switch (mode) {
        case QIcon::Disabled:
            return palette.color(QPalette::Disabled, QPalette::WindowText);
        case QIcon::Selected:
            return palette.color(QPalette::Active, QPalette::HighlightedText);
        case QIcon::Normal:
        case QIcon::Active:
            break;
        }
        return palette.color(QPalette::Active, QPalette::WindowText);
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        // The symbol is square: a 32 by 20 rect gets a 20 by 20 picture in its middle.
        const int side = std::min(rect.width(), rect.height());
        const QPixmap image = pixmapFor(side, mode, state, ratio);
        QRect target(QPoint(), QSize(side, side));
        target.moveCenter(rect.center());
        painter->drawPixmap(target, image);
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return pixmapFor(std::min(size.width(), size.height()), mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return pixmapFor(std::min(size.width(), size.height()), mode, state, scale);
    }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        const int side = std::min(size.width(), size.height());
        return {side, side};
    }

    QIconEngine *clone() const override { return new SymbolIconEngine(m_name, m_color); }
    QString key() const override { return QStringLiteral("CorvantaSymbol"); }
    QString iconName() override { return m_name; }
    bool isNull() override { return !has(m_name); }

private:
    // The state is ignored, so on and off look alike. The tint is part of the key, so a palette
    // change that alters it leads to a new entry and not to a stale colour.
    QPixmap pixmapFor(int side, QIcon::Mode mode, QIcon::State, qreal ratio) const
    {
        if (side <= 0)
            return {};
        const QColor color = tint(mode);
        const QString key = QStringLiteral("symbol:%1:%2:%3:%4")
                                .arg(m_name)
                                .arg(side)
                                .arg(ratio)
                                .arg(color.name(QColor::HexArgb));
        QPixmap cached;
        if (QPixmapCache::find(key, &cached))
            return cached;
        cached = Symbols::pixmap(m_name, side, color, ratio);
        QPixmapCache::insert(key, cached);
        return cached;
    }

    QString m_name;
    std::function<QColor()> m_color;
};

} // namespace

QIcon icon(const QString &name, const QColor &color)
{
    // The empty function selects the overload below and makes tint() use the palette.
    if (!color.isValid())
        return icon(name, std::function<QColor()>());
    return icon(name, [color] { return color; });
}

QIcon icon(const QString &name, std::function<QColor()> color)
{
    if (!has(name))
        return {};
    // QIcon owns the engine. The function runs at each draw and is copied by clone(), so whatever
    // it captures by reference must outlive the icon and its copies.
    return QIcon(new SymbolIconEngine(name, std::move(color)));
}

} // namespace Symbols
