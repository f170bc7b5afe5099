// The transport of a question: its own manager, the checks on the reply, and the
// reading of the answer off the GUI thread.
#include "subscriptions/SubscriptionFeedClient.h"

#include "core/AppError.h"
#include "core/Network.h"
#include "core/OffThread.h"
#include "subscriptions/ExaError.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace {

// Answers carry no session: a cookie an answer sets is dropped, none is ever sent.
class DiscardingCookieJar final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
};

// The negative codes the error texts carry, in the numbering of URL-loading errors.
int loadingErrorCode(const NetworkError &error)
{
    if (error.timedOut())
        return -1001;
    switch (error.code()) {
    case QNetworkReply::HostNotFoundError:
        return -1003;
    case QNetworkReply::ConnectionRefusedError:
        return -1004;
    case QNetworkReply::RemoteHostClosedError:
        return -1005;
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return -1009;
    case QNetworkReply::ProtocolFailure:
        return -1017;
    case QNetworkReply::SslHandshakeFailedError:
        return -1200;
    default:
        return -1;
    }
}

struct ExaReply {
    int status = 0;
    QByteArray body;
};

// Sends the request and returns the status and body of a complete HTTP answer from
// the address asked, below the cap. Throws ExaError, or CancelledError for a
// caller's cancellation.
QCoro::Task<ExaReply> send(ExaRequest built, CancellationToken token)
{
    const QString sentKey = QString::fromUtf8(built.request.rawHeader("x-api-key"));
    QNetworkReply *sent = Network::send(SubscriptionFeedClient::session(), built.request, built.verb, built.body);
    const ReplyPtr reply = co_await awaitReply(sent, token);
    // The cap aborts the reply, which then looks like a time-out: ask it first.
    if (Network::answerTooLarge(*reply))
        throw ExaError::invalidResponse();
    if (Network::failedInTransport(*reply)) {
        const NetworkError error = NetworkError::fromReply(*reply);
        if (error.abortedByCaller())
            throw CancelledError();
        throw ExaError::transport(loadingErrorCode(error), SubscriptionFeedClient::redacted(error.message(), sentKey));
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throw ExaError::invalidResponse();
    if (reply->url() != built.request.url())
        throw ExaError::invalidResponse();
    co_return ExaReply{status.toInt(), Network::takeBody(*reply)};
}

} // namespace

QNetworkAccessManager *SubscriptionFeedClient::session()
{
    static QPointer<QNetworkAccessManager> manager;
    if (!manager) {
        manager = new QNetworkAccessManager(QCoreApplication::instance());
        manager->setCookieJar(new DiscardingCookieJar(manager));
        manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        // No cache is set: the manager has none unless given one.
    }
    return manager;
}

QCoro::Task<QList<SubscriptionFeedItem>> SubscriptionFeedClient::fetch(ExaSearchQuery query, QString apiKey,
                                                                       CancellationToken token,
                                                                       std::chrono::milliseconds timeout)
{
    ExaRequest built = request(query, apiKey); // a blank key: nothing is sent
    if (!isAcceptedEndpoint(built.request.url()))
        throw ExaError::transport(-1022, u"只允许通过 https 连接 Exa 服务"_s);
    built.request.setTransferTimeout(int(timeout.count()));
    token.throwIfCancelled();

    const ExaReply reply = co_await send(std::move(built), token);
    token.throwIfCancelled();

    // An error body may be megabytes: reading its message and masking it is work for
    // the pool, like reading an answer.
    auto reading = offThread([body = reply.body, status = reply.status, query, apiKey]() {
        checkStatus(status, {200}, body, apiKey);
        return parse(body, 200, query);
    });
    QList<SubscriptionFeedItem> entries = co_await std::move(reading);
    token.throwIfCancelled();
    co_return entries;
}
