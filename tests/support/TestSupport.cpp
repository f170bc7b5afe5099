#include "TestSupport.h"

#include "core/AppError.h"

#include <QFile>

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

} // namespace TestSupport
