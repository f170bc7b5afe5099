#include "core/SettingsFile.h"

#include "core/IniText.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace SettingsFile {

namespace {

// The reason the last save on this thread failed: QSettings only keeps a status.
thread_local QString t_writeError;

bool readSettings(QIODevice &device, QSettings::SettingsMap &map)
{
    // QSettings drops every key when this returns false; its own INI reader keeps
    // those of the lines it can read, and so does this one.
    if (!IniText::read(device.readAll(), map))
        qWarning("settings file: some lines could not be read");
    return true;
}

bool writeSettings(QIODevice &device, const QSettings::SettingsMap &map)
{
    // QSettings hands its QSaveFile, which is discarded when this returns false.
    auto *file = qobject_cast<QFileDevice *>(&device);
    if (!file) {
        t_writeError = u"the settings file cannot be written"_s;
        return false;
    }
    // The account's id is in there: private from the first byte, whatever the umask.
    if (::fchmod(file->handle(), S_IRUSR | S_IWUSR) != 0) {
        t_writeError = qt_error_string(errno);
        return false;
    }
    const CheckedFile::WriteResult written = CheckedFile::writeAll(*file, IniText::write(map));
    if (!written)
        t_writeError = written.error;
    return written.ok;
}

} // namespace

QSettings::Format format()
{
    static const QSettings::Format registered = QSettings::registerFormat(u"conf"_s, readSettings, writeSettings);
    return registered;
}

CheckedFile::WriteResult save(const QSettings &settings)
{
    if (settings.fileName().isEmpty())
        return {false, u"the settings have no file"_s};
    t_writeError.clear();
    // QSettings on one file share its pending changes: a new one saves them as it
    // opens, and its status is this save's alone.
    const QSettings saving(settings.fileName(), settings.format());
    if (saving.status() != QSettings::AccessError)
        return {true, {}};
    const QString error = t_writeError.isEmpty() ? u"the settings file cannot be written"_s : t_writeError;
    qWarning("settings not saved to %s: %s", qPrintable(settings.fileName()), qPrintable(error));
    return {false, error};
}

CheckedFile::WriteResult makePrivate(const QSettings &settings)
{
    const QString path = settings.fileName();
    if (path.isEmpty() || !QFileInfo(path).isAbsolute())
        return {false, u"the settings have no file"_s};
    const QString folder = QFileInfo(path).absolutePath();
    if (CheckedFile::WriteResult made = CheckedFile::makeFolder(folder); !made)
        return made;
    // The folder is the application's own; an earlier version left it open to all.
    if (::chmod(QFile::encodeName(folder).constData(), S_IRWXU) != 0)
        return {false, qt_error_string(errno)};
    // Created empty when missing (an empty file reads as no settings); a link in its
    // place is refused rather than followed.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return {false, qt_error_string(errno)};
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return {false, u"the settings file is not a regular file"_s};
    }
    const bool restricted = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    const QString error = restricted ? QString() : qt_error_string(errno);
    ::close(fd);
    return {restricted, error};
}

} // namespace SettingsFile
