/*
 * Small helpers with no shared state: they turn failures into text, read files and their modes,
 * pick values out of printed output, and measure this process's time and memory. A fixture that
 * can't be opened ends the run, while a missing file mode, printed value or error comes back as
 * zero or an empty text.
 */
#include "TestSupport.h"

#include "core/AppError.h"

#include <QFile>
#include <QRegularExpression>

#include <sys/resource.h>
#include <sys/stat.h>

#include <ctime>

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
    // stat follows symbolic links, so a link reports its target's mode. A result of 0 can also
    // mean that no bit of the mask is set.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return unsigned(info.st_mode) & mask;
}

double processorMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    // For instance 2 s and 500,000,000 ns give 2500.
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

QString printedValue(const QString &output, const QString &name)
{
    // The name is escaped to match literally, and multiline mode lets ^ and $ match at each line;
    // the first matching line wins.
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(name) + QStringLiteral("=(.*)$"),
                           QRegularExpression::MultilineOption)
            .match(output);
    return match.hasMatch() ? match.captured(1) : QString();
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
