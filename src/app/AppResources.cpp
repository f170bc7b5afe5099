/*
 * Builds paths into the compiled-in resources and loads the application icon from them,
 * registering the resources on first use.
 */
#include "app/AppResources.h"


// Kept outside the namespace because Q_INIT_RESOURCE does not work inside one.
static void initShellResources()
{
    Q_INIT_RESOURCE(corvanta);
}

namespace AppResources {

void initialize()
{
    // A static local runs its initialiser once, even with several threads calling.
    static const bool done = [] {
        initShellResources();
        return true;
    }();
    Q_UNUSED(done);
}

QString path(const QString &folder, const QString &name, const QString &extension)
{
    initialize();
    QString result = QStringLiteral(":/corvanta/");
    if (!folder.isEmpty())
        result += folder + QLatin1Char('/');
    result += name;
    if (!extension.isEmpty())
        result += QLatin1Char('.') + extension;
    return result;
}

QImage appIcon()
{
    return QImage(path({}, QStringLiteral("AppIcon"), QStringLiteral("png")));
}

QIcon appWindowIcon()
{
    const QImage image = appIcon();
    return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}

} // namespace AppResources
