#pragma once

#include "core/CheckedFile.h"

class QSettings;

namespace SettingsFile {

// Makes the file behind `settings` the reader's alone: 0600, in its own folder made
// (or tightened to) 0700. The settings hold the account's user id, which is all the
// backend asks of a caller, and the account's e-mail. QSettings replaces its file on
// every save and keeps the mode of the file it replaces, so creating the file private
// before the first save is enough. Call once at start, before anything is saved.
CheckedFile::WriteResult makePrivate(const QSettings &settings);

} // namespace SettingsFile
