#pragma once

#include <QNetworkReply>
#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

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
// copy may cancel, and every copy sees it. Work that runs under a token hands it to
// awaitReply (or to sleepFor), which aborts the wait when the token fires and then
// throws CancelledError.
//
// A coroutine that runs for a QObject may outlive it (QCoro 0.8 cannot stop a
// coroutine, and a destroyed Task keeps running). The whole pattern (core/Async.h):
//
//     QCoro::Task<> ShelfModel::reload()
//     {
//         const Liveness live(this, m_lifetime); // before the first co_await
//         try {
//             auto books = co_await m_client.fetchBooks(m_lifetime);
//             live.ensure();                     // first thing after every co_await
//             setBooks(std::move(books));
//         } catch (const AppError &error) {
//             // The owner may be gone here: test `live` before touching a member.
//             if (!live || isRequestCancellation(error))
//                 co_return;                     // cancellations are never shown
//             setErrorText(error.message());
//         }
//     }
//
//     ShelfModel::~ShelfModel() { m_lifetime.cancel(); }   // aborts what is in flight
//
// The destructor cancels first, so an aborted reply resumes the coroutine while the
// owner may still look alive: Liveness tests the token too. Never write a coroutine
// lambda that captures `this`; a fire-and-forget task catches its own errors (or is
// handed to settle()), since a task nobody awaits drops its failure silently. In
// tests, use TestSupport::await; QCoro::waitFor never returns when the task throws.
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
    friend class LinkedCancellation;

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

// A token that fires as soon as any of its sources fires (at once when one has
// already), for one operation that both a caller and an owner may stop. The links
// end with this object, so a long-lived source does not collect them.
class LinkedCancellation {
public:
    explicit LinkedCancellation(std::initializer_list<CancellationToken> sources);
    ~LinkedCancellation();
    LinkedCancellation(const LinkedCancellation &) = delete;
    LinkedCancellation &operator=(const LinkedCancellation &) = delete;

    const CancellationToken &token() const noexcept { return m_token; }

private:
    CancellationToken m_token;
    std::vector<QMetaObject::Connection> m_links;
};

// Takes ownership of `reply` and waits until it has finished. When `token` fires
// first, the reply is aborted and CancelledError is thrown. Any other outcome, a
// transport error included, is returned for the caller to read; use
// NetworkError::fromReply to turn a failed reply into an error.
QCoro::Task<ReplyPtr> awaitReply(QNetworkReply *reply, CancellationToken token = {});
