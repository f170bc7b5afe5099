/*
 * Builds the program's exceptions with their display texts and sorts caught failures into
 * cancellations and real errors. The subclasses compose their text first and hand it to AppError,
 * which keeps it both as a QString and as UTF-8.
 */
#include "core/AppError.h"

#include "core/Cancellation.h"

// The bytes are stored because what() returns a pointer that must stay valid as long as the error.
// They come from m_message, since the parameter has been moved from by then; this relies on
// m_message being declared first.
AppError::AppError(QString message)
    : m_message(std::move(message))
    , m_utf8(m_message.toUtf8())
{
}

CancelledError::CancelledError()
    : AppError(QStringLiteral("操作已取消"))
{
}

NetworkError::NetworkError(QNetworkReply::NetworkError code, QString message, bool abortedByCaller,
                           bool timedOut)
    : AppError(std::move(message))
    , m_code(code)
    , m_abortedByCaller(abortedByCaller)
    , m_timedOut(timedOut)
{
}

// OperationCanceledError with the caller's flag gives abortedByCaller; the same code without it
// gives timedOut. Other codes keep Qt's text, or a fixed one if that is empty.
NetworkError NetworkError::fromReply(const QNetworkReply &reply)
{
    const auto code = reply.error();
    const bool byCaller = CancellationToken::wasAbortedByCaller(reply);
    // A transfer time-out ends the reply with OperationCanceledError too; only our own
    // flag says whether a caller aborted it.
    const bool timedOut = code == QNetworkReply::TimeoutError
                          || (code == QNetworkReply::OperationCanceledError && !byCaller);
    QString text = timedOut ? QStringLiteral("请求超时，请检查网络后重试") : reply.errorString();
    if (text.isEmpty())
        text = QStringLiteral("网络请求失败");
    return NetworkError(code, text, byCaller, timedOut);
}

namespace {
QString decodingKindText(DecodingError::Kind kind)
{
    switch (kind) {
    case DecodingError::Kind::KeyNotFound:
        return QStringLiteral("缺少字段");
    case DecodingError::Kind::ValueNotFound:
        return QStringLiteral("字段为空");
    case DecodingError::Kind::TypeMismatch:
        return QStringLiteral("字段类型不符");
    case DecodingError::Kind::DataCorrupted:
        return QStringLiteral("数据已损坏");
    }
    return {};
}
} // namespace

// A KeyNotFound at "book.title" with detail "x" reads "数据解析失败：缺少字段 book.title（x）"; an empty path
// becomes "(根)" and an empty detail leaves out the brackets. The base is built before the members,
// so path and detail are still whole when the text is composed and are moved only afterwards.
DecodingError::DecodingError(Kind kind, QString path, QString detail)
    : AppError(QStringLiteral("数据解析失败：%1 %2%3")
                   .arg(decodingKindText(kind), path.isEmpty() ? QStringLiteral("(根)") : path,
                        detail.isEmpty() ? QString() : QStringLiteral("（%1）").arg(detail)))
    , m_kind(kind)
    , m_path(std::move(path))
    , m_detail(std::move(detail))
{
}

// Casting pointers gives null for another type instead of throwing, which suits noexcept.
bool isRequestCancellation(const std::exception &error) noexcept
{
    if (dynamic_cast<const CancelledError *>(&error))
        return true;
    if (const auto *network = dynamic_cast<const NetworkError *>(&error))
        return network->abortedByCaller();
    return false;
}

bool isRequestCancellation(const std::exception_ptr &error) noexcept
{
    // A null pointer must not be rethrown, and no error is no cancellation.
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return isRequestCancellation(e);
    } catch (...) {
        return false;
    }
}

// Needs a non-null pointer, as rethrowing null is undefined. AppError is caught before its base
// std::exception, so its QString is returned without a detour through UTF-8.
QString errorMessage(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AppError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("未知错误");
    }
}
