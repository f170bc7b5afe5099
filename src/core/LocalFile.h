#pragma once

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

class QThreadPool;

// Reading a file the reader named, safely: special files (a device, a pipe, a
// folder) are refused without blocking, and so is a file beyond the size allowed.
namespace LocalFile {

struct ReadResult {
    enum class Failure { None, Unreadable, NotRegularFile, TooLarge };
    QByteArray bytes;            // the whole file when failure is None
    Failure failure = Failure::None;
    QString reason;              // the system's text for Unreadable

    bool ok() const { return failure == Failure::None; }
};

// Reads a regular file of at most `maxBytes`; runs on any thread. A file that grows
// beyond the cap while it is read is refused too.
ReadResult readRegularFile(const QString &path, qint64 maxBytes);

// The same on a worker of `pool` (the background pool when none): a slow mount never
// stalls the calling thread, which resumes with the result.
QCoro::Task<ReadResult> readRegularFileOffThread(QString path, qint64 maxBytes, QThreadPool *pool = nullptr);

} // namespace LocalFile
