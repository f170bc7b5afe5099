#include "TestSupport.h"

#include "core/AppError.h"

#include <QFile>

namespace TestSupport {

QString messageOf(const std::exception_ptr &error)
{
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const AppError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("<unknown>");
    }
}

QByteArray fixture(const QString &relativePath)
{
    QFile file(QStringLiteral(CORVANTA_TESTS_DIR "/") + relativePath);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(relativePath));
    return file.readAll();
}

} // namespace TestSupport
