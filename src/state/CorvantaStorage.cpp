#include "state/CorvantaStorage.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace CorvantaStorage {

QString applicationSupportDirectory()
{
    // A function-local static is initialised once, also under concurrent first use.
    static const QString directory = [] {
        // The XDG data folder (~/.local/share) holds "Corvanta" beside the legacy folder.
        return migratedDirectory(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    }();
    return directory;
}

QString migratedDirectory(const QString &base)
{
    const QDir dir(base);
    const QString current = dir.filePath(u"Corvanta"_s);
    const QString legacy = dir.filePath(u"CorvantaMac"_s);
    // Any kind of item counts as existing, a plain file as much as a folder.
    if (QFileInfo::exists(current))
        return current;
    if (!QFileInfo::exists(legacy))
        return current;
    if (QDir().rename(legacy, current))
        return current;
    return legacy;
}

} // namespace CorvantaStorage
