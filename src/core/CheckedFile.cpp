#include "core/CheckedFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace CheckedFile {

namespace {

WriteResult failure(const QString &error)
{
    return {false, error.isEmpty() ? u"unknown error"_s : error};
}

} // namespace

WriteResult makeFolder(const QString &folder, Access access)
{
    const QString clean = QDir::cleanPath(QDir(folder).absolutePath());
    if (QFileInfo(clean).isDir())
        return {true, {}};
    // Walk up to the first folder that exists, then create the rest top-down, so
    // each folder made here gets its mode at creation and is never briefly open.
    QStringList missing;
    QString at = clean;
    while (!QFileInfo::exists(at)) {
        missing.prepend(at);
        const QString parent = QFileInfo(at).path();
        if (parent == at)
            break;
        at = parent;
    }
    const QFileDevice::Permissions mode =
        access == Access::Private ? (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)
                                  : QFileDevice::Permissions();
    for (const QString &path : std::as_const(missing)) {
        errno = 0;
        const bool made = access == Access::Private ? QDir().mkdir(path, mode) : QDir().mkdir(path);
        const int reason = errno;
        if (!made && !QFileInfo(path).isDir())
            return failure(reason ? u"cannot create folder %1: %2"_s.arg(path, qt_error_string(reason))
                                  : u"cannot create folder %1"_s.arg(path));
    }
    return {true, {}};
}

namespace {

// 0700 for a folder open to others; a link, a file or a folder already private stays.
WriteResult narrow(const QString &folder)
{
    const QByteArray native = QFile::encodeName(folder);
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0)
        return failure(qt_error_string(errno));
    if (!S_ISDIR(info.st_mode) || (info.st_mode & (S_IRWXG | S_IRWXO)) == 0)
        return {true, {}};
    if (::chmod(native.constData(), info.st_mode & S_IRWXU) != 0)
        return failure(qt_error_string(errno));
    return {true, {}};
}

WriteResult narrowInside(const QString &folder, int depth)
{
    if (depth <= 0)
        return {true, {}};
    const QStringList inner = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks);
    for (const QString &name : inner) {
        const QString path = folder + u'/' + name;
        if (WriteResult narrowed = narrow(path); !narrowed)
            return narrowed;
        if (WriteResult narrowed = narrowInside(path, depth - 1); !narrowed)
            return narrowed;
    }
    return {true, {}};
}

} // namespace

WriteResult makeOwnFolder(const QString &top, const QString &folder, int depth)
{
    const QString clean = QDir::cleanPath(QDir(folder).absolutePath());
    if (WriteResult made = makeFolder(clean); !made)
        return made;
    const QString ceiling = QDir::cleanPath(QDir(top).absolutePath());
    // From `folder` up to (not including) `top`; only `folder` when it is not below it.
    for (QString at = clean; at.startsWith(ceiling + u'/'); at = QFileInfo(at).path()) {
        if (WriteResult narrowed = narrow(at); !narrowed)
            return narrowed;
    }
    if (!clean.startsWith(ceiling + u'/')) {
        if (WriteResult narrowed = narrow(clean); !narrowed)
            return narrowed;
    }
    return narrowInside(clean, depth);
}

WriteResult write(const QString &path, const QByteArray &bytes, Access access)
{
    if (const WriteResult folder = makeFolder(QFileInfo(path).absolutePath(), access); !folder)
        return folder;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return failure(file.errorString());
    // The temporary file takes the umask's mode; a private file is never readable
    // by others, not even before the rename.
    if (access == Access::Private && ::fchmod(file.handle(), S_IRUSR | S_IWUSR) != 0) {
        file.cancelWriting();
        return failure(u"cannot restrict the file's permissions"_s);
    }
    if (const WriteResult written = writeAll(file, bytes); !written) {
        file.cancelWriting();
        return written;
    }
    if (!file.commit())
        return failure(file.errorString());
    return {true, {}};
}

WriteResult writeAll(QFileDevice &file, QByteArrayView bytes)
{
    // Straight to the descriptor: QSaveFile buffers small writes until commit(), which
    // renames even when that last flush failed, and a short write leaves Qt with no
    // error text. Written here, every failure has the system's reason.
    if (!file.flush())
        return failure(file.errorString());
    const int fd = file.handle();
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return failure(n < 0 ? qt_error_string(errno) : qt_error_string(ENOSPC));
        done += n;
    }
    if (::fsync(fd) != 0)
        return failure(qt_error_string(errno));
    return {true, {}};
}

} // namespace CheckedFile
