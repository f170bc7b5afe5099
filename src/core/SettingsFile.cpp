#include "core/SettingsFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace SettingsFile {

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
