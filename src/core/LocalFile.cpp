/*
 * Reads a whole regular file into memory up to a size cap, and reports refusals and system errors
 * in the ReadResult. The file is opened once, then examined and read through that descriptor, so
 * the type tested is that of the file whose bytes are returned. The off-thread variant runs the
 * same function on a thread pool.
 */
#include "core/LocalFile.h"

#include "core/OffThread.h"

#include <QFile>
#include <QFuture>
#include <QPromise>
#include <QScopeGuard>
#include <QThreadPool>

#include <qcoro/qcorofuture.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace LocalFile {

ReadResult readRegularFile(const QString &path, qint64 maxBytes)
{
    const auto failed = [](ReadResult::Failure failure, QString reason = {}) {
        ReadResult result;
        result.failure = failure;
        result.reason = std::move(reason);
        return result;
    };
    // Reads errno, so it must run before another call can change it; the guard's close() comes
    // only after the result is built.
    const auto systemText = [] { return QString::fromLocal8Bit(std::strerror(errno)); };
    const QByteArray native = QFile::encodeName(path);
    // O_NONBLOCK: opening a FIFO or a device must not wait for a writer.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return failed(ReadResult::Failure::Unreadable, systemText());
    const auto closer = qScopeGuard([fd] { ::close(fd); });

    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return failed(ReadResult::Failure::Unreadable, systemText());
    if (!S_ISREG(info.st_mode))
        return failed(ReadResult::Failure::NotRegularFile);
    if (info.st_size > maxBytes)
        return failed(ReadResult::Failure::TooLarge);

    QByteArray data;
    data.resize(qsizetype(info.st_size));
    qint64 filled = 0;
    // The file may grow while it is read; one byte beyond the cap is enough to tell.
    while (true) {
        // A full buffer must grow first, since a read of zero bytes returns 0 and would pass for
        // the end of the file. With maxBytes 10000, a 10000-byte file gets a buffer of 10001: a
        // read of 0 accepts it, one more byte means TooLarge.
        if (filled == data.size()) {
            if (data.size() > maxBytes)
                return failed(ReadResult::Failure::TooLarge);
            data.resize(std::min<qint64>(maxBytes + 1, std::max<qint64>(data.size() * 2, 4096)));
        }
        const ssize_t n = ::read(fd, data.data() + filled, size_t(data.size() - filled));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return failed(ReadResult::Failure::Unreadable, systemText());
        }
        if (n == 0)
            break;
        filled += n;
    }
    if (filled > maxBytes)
        return failed(ReadResult::Failure::TooLarge);
    data.truncate(filled);
    ReadResult result;
    result.bytes = std::move(data);
    return result;
}

QCoro::Task<ReadResult> readRegularFileOffThread(QString path, qint64 maxBytes, QThreadPool *pool)
{
    // A QPromise cannot be copied; sharing it lets the lambda be copied and keeps the promise
    // alive until the worker finishes.
    auto promise = std::make_shared<QPromise<ReadResult>>();
    QFuture<ReadResult> future = promise->future();
    promise->start();
    (pool ? pool : backgroundPool())->start([promise, path, maxBytes] {
        promise->addResult(readRegularFile(path, maxBytes));
        promise->finish();
    });
    co_return co_await future;
}

} // namespace LocalFile
