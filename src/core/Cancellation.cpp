/*
 * Spreads a cancellation to handlers, linked tokens and network replies through one shared flag
 * and signal. The flag is set before the signal goes out, so handlers already see the token as
 * cancelled. In awaitReply the abort ends the wait, and the check after it throws.
 */
#include "core/Cancellation.h"

#include "core/AppError.h"

#include <qcoro/qcoronetworkreply.h>

namespace {
constexpr const char *kAbortedByCaller = "corvanta.abortedByCaller";
}

CancellationToken::CancellationToken()
    : d(std::make_shared<detail::CancellationState>())
{
}

void CancellationToken::cancel() const
{
    if (d->cancelled)
        return;
    d->cancelled = true;
    // Keep the state alive while handlers run: one of them may drop the last copy.
    const auto keep = d;
    Q_EMIT keep->triggered();
}

void CancellationToken::throwIfCancelled() const
{
    if (d->cancelled)
        throw CancelledError();
}

QMetaObject::Connection CancellationToken::onCancel(QObject *context, std::function<void()> handler) const
{
    // The signal goes out only once, so a handler connected now would never run.
    if (d->cancelled) {
        handler();
        return {};
    }
    return QObject::connect(d.get(), &detail::CancellationState::triggered, context, std::move(handler),
                            Qt::DirectConnection);
}

void CancellationToken::abortByCaller(QNetworkReply *reply)
{
    if (!reply || reply->isFinished())
        return;
    // abort() emits finished() before it returns, so slots run by it must already find the mark.
    reply->setProperty(kAbortedByCaller, true);
    reply->abort();
}

bool CancellationToken::wasAbortedByCaller(const QNetworkReply &reply)
{
    return reply.property(kAbortedByCaller).toBool();
}

LinkedCancellation::LinkedCancellation(std::initializer_list<CancellationToken> sources)
{
    // The linked token's own state receives the links; the destructor cuts them.
    QObject *receiver = m_token.d.get();
    for (const CancellationToken &source : sources) {
        // The handler holds a token copy, not `this`; a source that has fired cancels it right
        // here.
        const CancellationToken linked = m_token;
        m_links.push_back(source.onCancel(receiver, [linked] { linked.cancel(); }));
    }
}

LinkedCancellation::~LinkedCancellation()
{
    for (const QMetaObject::Connection &link : m_links)
        QObject::disconnect(link);
}

QCoro::Task<ReplyPtr> awaitReply(QNetworkReply *reply, CancellationToken token)
{
    // Owned from the start, so every throw below still schedules the reply's deletion.
    ReplyPtr owned(reply);
    if (token.isCancelled()) {
        CancellationToken::abortByCaller(reply);
        throw CancelledError();
    }
    const auto connection = token.onCancel(reply, [reply] { CancellationToken::abortByCaller(reply); });
    co_await qCoro(reply).waitForFinished();
    QObject::disconnect(connection);
    // The token may fire after the reply finished but before this resumes; abortByCaller then sets
    // no mark, so the token is tested too.
    if (token.isCancelled() || CancellationToken::wasAbortedByCaller(*reply))
        throw CancelledError();
    co_return owned;
}
