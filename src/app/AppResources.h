#pragma once

#include <QIcon>
#include <QImage>
#include <QString>

// The shell's compiled-in resources (src/resources/corvanta.qrc): the application
// icon and the shell's symbols, which join the shared ":/symbols" set.
namespace AppResources {

// Registers the resources; the library is static, so nothing else pulls them in.
// Cheap after the first call.
void initialize();

// The resource path of `name`.`extension` in `folder` (empty: top level), e.g.
// ("Rezud", "inner-green-3d", "html").
QString path(const QString &folder, const QString &name, const QString &extension);

// "AppIcon" ("png"); a null image when it cannot be read.
QImage appIcon();
QIcon appWindowIcon();

} // namespace AppResources
