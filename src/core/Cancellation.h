#pragma once

#include <QNetworkReply>
#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace detail {
class CancellationState : public QObject {
    Q_OBJECT
public:
    bool cancelled = false;
Q_SIGNALS:
    void triggered();
};
} // namespace detail

// One cancellation token type for the whole program. Copies share one state: any
// copy may cancel, and every copy sees it. Work that runs under a token checks it
// after every co_await (throwIfCancelled) and hands it to awaitReply, which aborts
// the reply when the token fires and then throws CancelledError.
//
// Resuming a coroutine in a QObject that may be gone (QCoro 0.8 cannot stop a
// coroutine, and a destroyed Task keeps running):
//
//     QCoro::Task<> ShelfModel::reload()
//     {
//         QPointer self(this);
//         const auto token = m_token;           // member CancellationToken
//         auto books = co_await client.fetchBooks();
//         if (!self || token.isCancelled())     // first thing after every co_await
//             co_return;
//         m_books = std::move(books);
//     }
//
//     ShelfModel::~ShelfModel() { m_token.cancel(); }   // aborts what is in flight
//
// The destructor cancels first, so an aborted reply resumes the coroutine while
// `self` may still look alive: test the token too, and touch no member on the
// cancellation path. Never write a coroutine lambda that captures `this`.
//
// A task nobody awaits drops its failure silently: a fire-and-forget task catches its
// own errors. (In tests, use TestSupport::await; QCoro::waitFor never returns when the
// task throws.)
class CancellationToken {
public:
    CancellationToken();

    void cancel() const;
    bool isCancelled() const noexcept { return d->cancelled; }
    void throwIfCancelled() const;

    // Runs `handler` once when the token fires, as long as `context` lives. When the
    // token has fired already, the handler runs at once.
    QMetaObject::Connection onCancel(QObject *context, std::function<void()> handler) const;

    // A caller's abort: marks the reply first so that its failure reads as a
    // cancellation and not as a time-out (Qt reports both as OperationCanceledError).
    static void abortByCaller(QNetworkReply *reply);
    static bool wasAbortedByCaller(const QNetworkReply &reply);

    friend bool operator==(const CancellationToken &a, const CancellationToken &b) { return a.d == b.d; }

private:
    std::shared_ptr<detail::CancellationState> d;
};

struct ReplyDeleter {
    void operator()(QNetworkReply *reply) const
    {
        if (reply)
            reply->deleteLater();
    }
};
using ReplyPtr = std::unique_ptr<QNetworkReply, ReplyDeleter>;

// Takes ownership of `reply` and waits until it has finished. When `token` fires
// first, the reply is aborted and CancelledError is thrown. Any other outcome, a
// transport error included, is returned for the caller to read; use
// NetworkError::fromReply to turn a failed reply into an error.
QCoro::Task<ReplyPtr> awaitReply(QNetworkReply *reply, CancellationToken token = {});
