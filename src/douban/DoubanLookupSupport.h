#pragma once

#include "core/UrlEncoding.h"

#include "core/AppError.h"
#include "core/Async.h"

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringDecoder>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

// Helpers shared by the Douban lookups.
namespace DoubanLookupSupport {

namespace detail {

template<typename T>
QCoro::Task<T> awaitOutcome(QFuture<void> done, std::shared_ptr<std::optional<TaskOutcome<T>>> outcome)
{
    co_await qCoro(done).waitForFinished();
    co_return (*outcome)->take();
}

} // namespace detail

// Runs `work` (a pure function of what it captured) on the global thread pool and
// resumes on the awaiting thread with its value or its exception. QtConcurrent only
// carries QException across threads, so the outcome travels in shared state of its
// own; the future only says that the work has finished.
template<typename F>
QCoro::Task<std::invoke_result_t<F>> offThread(F work)
{
    using T = std::invoke_result_t<F>;
    auto outcome = std::make_shared<std::optional<TaskOutcome<T>>>();
    QFuture<void> done = QtConcurrent::run([work = std::move(work), outcome]() {
        try {
            outcome->emplace(TaskOutcome<T>::success(work()));
        } catch (...) {
            outcome->emplace(TaskOutcome<T>::failure(std::current_exception()));
        }
    });
    return detail::awaitOutcome<T>(std::move(done), std::move(outcome));
}

// The text of strictly valid UTF-8; none otherwise.
inline std::optional<QString> strictUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// `site`'s `path` with the query items in the given order, every value fully
// percent-encoded ("+" included, which a form-decoding server would read as a blank).
inline QUrl addressWithQuery(const QUrl &site, const QString &path, const QList<QPair<QString, QString>> &items)
{
    QUrl url = site;
    url.setFragment(QString());
    url.setPath(path, QUrl::TolerantMode);
    url.setQuery(UrlEncoding::formEncode(items), QUrl::StrictMode);
    return url;
}

} // namespace DoubanLookupSupport
