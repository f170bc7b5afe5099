#pragma once

#include <QString>

// The application's own data folder, and the one-time move of the folder that
// earlier versions used.
namespace CorvantaStorage {

// "Corvanta" inside the user's data location (the parent of the XDG application
// data folder), with the legacy folder moved there first. Computed once per
// process; later calls return the same path without touching the disk.
QString applicationSupportDirectory();

// The folder "Corvanta" inside `base`. When nothing exists there but a legacy
// folder "CorvantaMac" does, that folder is moved first; when the move fails the
// legacy folder is returned (the next start tries again). Creates nothing, never
// fails.
QString migratedDirectory(const QString &base);

} // namespace CorvantaStorage
