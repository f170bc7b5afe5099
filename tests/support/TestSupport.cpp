#include "TestSupport.h"

#include "core/AppError.h"

#include <QFile>

#include <sys/resource.h>
#include <sys/stat.h>

namespace TestSupport {

QString messageOf(const std::exception_ptr &error)
{
    return error ? errorMessage(error) : QString();
}

QByteArray fixture(const QString &relativePath)
{
    QFile file(QStringLiteral(CORVANTA_TESTS_DIR "/") + relativePath);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(relativePath));
    return file.readAll();
}

unsigned fileMode(const QString &path, unsigned mask)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return unsigned(info.st_mode) & mask;
}

long peakMemoryKiB()
{
    // The peak of this program's own memory (VmHWM): getrusage's ru_maxrss keeps the peak
    // of a parent process that started this one, which a child's figures must not count.
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').value(0).toLong();
        }
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace TestSupport
