#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

class QFileDevice;

// Writing the application's own files. Every file Corvanta writes goes through
// `write`: the new bytes replace the old file only once they are all on disk, so a
// full disk, a file-size limit or a crash leaves the old file whole and the caller
// hears of the failure.
namespace CheckedFile {

enum class Access {
    Private, // 0600 in folders created 0700: the reader's own data
    Shared,  // the umask decides (files a reader hands to other programs)
};

struct WriteResult {
    bool ok = false;
    QString error; // the system's text when !ok

    explicit operator bool() const { return ok; }
};

// Creates `folder` and any missing parent; folders it creates are 0700 for
// Access::Private. An existing folder keeps its permissions.
WriteResult makeFolder(const QString &folder, Access access = Access::Private);

// Makes `folder` as makeFolder does for Access::Private, and narrows to 0700 every
// existing folder of the application's own that is open to others: those below `top`
// (not `top` itself) down to `folder`, and the folders inside `folder` down to `depth`
// levels. Earlier versions, and Qt's own folders, took the umask's 0755. A link is
// neither followed nor changed.
WriteResult makeOwnFolder(const QString &top, const QString &folder, int depth = 0);

// Writes `bytes` to `path` atomically: a temporary file beside it is written,
// flushed and synced, and renamed over `path` only when every step succeeded.
// The folder is created as by makeFolder. Runs on any thread.
WriteResult write(const QString &path, const QByteArray &bytes, Access access = Access::Private);

// Writes `bytes` at the current end of the open `file` (anything it buffered goes
// first) and syncs it to the disk; the failure carries the system's reason. For a
// file opened by someone else, such as the QSaveFile QSettings hands its writer.
WriteResult writeAll(QFileDevice &file, QByteArrayView bytes);

} // namespace CheckedFile
