#pragma once

#include "core/CheckedFile.h"

#include <QSettings>

namespace SettingsFile {

// The settings' format: QSettings' INI text in the file the native format uses
// ("<name>.conf"), written through CheckedFile. QSettings replaces its file even when
// the last bytes did not reach the disk (a full disk or a file-size limit cuts the file
// short, with no error); in this format such a save fails, the old file stays and the
// QSettings' status becomes AccessError. Registered on first use; the application makes
// it the default format before its first QSettings.
QSettings::Format format();

// Saves what `settings` (or any QSettings on its file) changed and not yet saved; a
// failure is logged (the reason, never a value) and returned. Call after
// setValue/remove: a QSettings keeps the first error it ever met, so its status()
// tells nothing of a later save.
CheckedFile::WriteResult save(const QSettings &settings);

// Makes the file behind `settings` the reader's alone: 0600, in its own folder made
// (or tightened to) 0700. The settings hold the account's user id, which is all the
// backend asks of a caller, and the account's e-mail. QSettings replaces its file on
// every save and keeps the mode of the file it replaces, so creating the file private
// before the first save is enough. Call once at start, before anything is saved.
CheckedFile::WriteResult makePrivate(const QSettings &settings);

} // namespace SettingsFile
