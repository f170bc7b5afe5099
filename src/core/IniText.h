#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QSettings>

// The INI text of QSettings (its IniFormat, and its native format on Linux), read and
// written here so that the settings file can be saved by a writer that checks every
// byte (SettingsFile). The text is the one Qt reads and writes: a file either side
// wrote reads the same on the other. Keys are full paths ("group/key"); a key's first
// part is its section, and sections and keys are written in the order of their names.
namespace IniText {

// The text for `map`.
QByteArray write(const QSettings::SettingsMap &map);

// Adds the keys of `text` to `map`; false when a line could not be read (every other
// line still is).
bool read(QByteArrayView text, QSettings::SettingsMap &map);

} // namespace IniText
