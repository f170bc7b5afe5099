#include "core/Network.h"

#include "core/CheckedFile.h"
#include "core/TrimmedDiskCache.h"

#include <QCoreApplication>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QStandardPaths>

namespace {

constexpr qint64 kMiB = 1024 * 1024;
// How much the reply itself may hold before the connection waits for it to be read.
constexpr qint64 kReadBufferBytes = 64 * 1024;
// The cap travels with the request from makeRequest() to send().
constexpr auto kCapAttribute = QNetworkRequest::Attribute(QNetworkRequest::User + 1);

// The answer as it is drained from its reply, which owns it.
class AnswerBuffer : public QObject {
public:
    AnswerBuffer(QNetworkReply *reply, qint64 maxBytes)
        : QObject(reply)
        , m_reply(reply)
        , m_maxBytes(maxBytes)
    {
        setObjectName(QStringLiteral("corvanta-answer"));
        // Flow control: the connection stops reading while the reply holds this much,
        // so data never piles up faster than it is counted here.
        reply->setReadBufferSize(kReadBufferBytes);
        connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
            bool ok = false;
            const qint64 announced = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
            if (ok && announced > m_maxBytes)
                cut();
        });
        connect(reply, &QIODevice::readyRead, this, &AnswerBuffer::drain);
        // Connected before anyone who waits for the reply: the body is complete when they resume.
        connect(reply, &QNetworkReply::finished, this, &AnswerBuffer::drain);
    }

    bool tooLarge() const { return m_tooLarge; }
    QByteArray take() { return std::exchange(m_body, {}); }

private:
    void drain()
    {
        if (m_tooLarge)
            return;
        const qint64 available = m_reply->bytesAvailable();
        if (available <= 0)
            return;
        if (m_body.size() + available > m_maxBytes) {
            cut();
            return;
        }
        m_body += m_reply->read(available);
    }

    void cut()
    {
        if (m_tooLarge)
            return;
        m_tooLarge = true;
        m_body.clear();
        if (!m_reply->isFinished())
            m_reply->abort();
    }

    QNetworkReply *m_reply;
    qint64 m_maxBytes;
    QByteArray m_body;
    bool m_tooLarge = false;
};

AnswerBuffer *bufferOf(const QNetworkReply &reply)
{
    return reply.findChild<AnswerBuffer *>(QStringLiteral("corvanta-answer"), Qt::FindDirectChildrenOnly);
}

} // namespace

namespace Network {

QNetworkAccessManager *shared()
{
    static QNetworkAccessManager *manager = [] {
        auto *nam = new QNetworkAccessManager(QCoreApplication::instance());
        nam->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
        auto *cache = new TrimmedDiskCache(nam);
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/http");
        // The cache folders are the reader's alone (they hold what the reader looked at,
        // the recommendations and the shelf's sort keys beside them); the disk cache
        // makes its own folders inside with the umask's mode, two levels deep.
        const auto makeOwn = [top = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation),
                              folder](int depth) {
            if (const CheckedFile::WriteResult made = CheckedFile::makeOwnFolder(top, folder, depth); !made)
                qWarning("cache folders not made private: %s", qPrintable(made.error));
        };
        makeOwn(0);
        cache->setCacheDirectory(folder);
        makeOwn(2);
        cache->setMaximumCacheSize(200LL * 1024 * 1024);
        nam->setCache(cache);
        // Storing never walks the folder; the first trim of the run starts here.
        cache->startTrim();
        return nam;
    }();
    return manager;
}

QNetworkDiskCache *diskCache()
{
    return qobject_cast<QNetworkDiskCache *>(shared()->cache());
}

RequestPolicy RequestPolicy::backend()
{
    return {std::chrono::seconds(60), false, Redirects::SameOrigin, {}, 20 * kMiB};
}

RequestPolicy RequestPolicy::images()
{
    return {std::chrono::seconds(60), true, Redirects::FollowSafe, {}, 64 * kMiB};
}

RequestPolicy RequestPolicy::douban()
{
    return {std::chrono::seconds(60), false, Redirects::Refuse, kDoubanUserAgent, 5 * kMiB};
}

RequestPolicy RequestPolicy::doubanAccounts()
{
    return {std::chrono::seconds(25), false, Redirects::Refuse, kSafariUserAgent, 5 * kMiB};
}

RequestPolicy RequestPolicy::updateFeed()
{
    return {std::chrono::seconds(30), false, Redirects::FollowSafe, {}, 1 * kMiB};
}

RequestPolicy RequestPolicy::exaAnswers()
{
    return {std::chrono::seconds(90), false, Redirects::Refuse, {}, 4'999'999};
}

QNetworkRequest makeRequest(const QUrl &url, const RequestPolicy &policy)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(int(policy.timeout.count()));
    if (policy.usesHttpCache) {
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferNetwork);
    } else {
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    }
    QNetworkRequest::RedirectPolicy redirects = QNetworkRequest::NoLessSafeRedirectPolicy;
    if (policy.redirects == RequestPolicy::Redirects::SameOrigin)
        redirects = QNetworkRequest::SameOriginRedirectPolicy;
    else if (policy.redirects == RequestPolicy::Redirects::Refuse)
        redirects = QNetworkRequest::ManualRedirectPolicy;
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, redirects);
    if (!policy.userAgent.isEmpty())
        request.setRawHeader("User-Agent", policy.userAgent);
    request.setAttribute(kCapAttribute, policy.maxAnswerBytes);
    return request;
}

QNetworkReply *send(QNetworkAccessManager *manager, const QNetworkRequest &request, const QByteArray &verb,
                    const std::optional<QByteArray> &body)
{
    QNetworkReply *reply = nullptr;
    if (verb == "GET" && !body)
        reply = manager->get(request);
    else if (body)
        reply = manager->sendCustomRequest(request, verb, *body);
    else
        reply = manager->sendCustomRequest(request, verb);
    bool ok = false;
    const qint64 cap = request.attribute(kCapAttribute).toLongLong(&ok);
    // A request made without a policy still gets the smallest cap of any.
    new AnswerBuffer(reply, ok && cap > 0 ? cap : RequestPolicy::updateFeed().maxAnswerBytes);
    return reply;
}

bool answerTooLarge(const QNetworkReply &reply)
{
    const AnswerBuffer *buffer = bufferOf(reply);
    return buffer && buffer->tooLarge();
}

QByteArray takeBody(QNetworkReply &reply)
{
    if (AnswerBuffer *buffer = bufferOf(reply))
        return buffer->take();
    return reply.readAll();
}

bool failedInTransport(const QNetworkReply &reply)
{
    const QNetworkReply::NetworkError code = reply.error();
    if (code == QNetworkReply::NoError)
        return false;
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return true;
    const int http = status.toInt();
    // Qt reports no error of its own for a 2xx status: any error is the transport's.
    if (http >= 200 && http <= 299)
        return true;
    // For other statuses Qt derives a content, server or protocol error from the
    // status itself (407 as a proxy error); the connection and proxy layers lie below.
    if (code == QNetworkReply::ProxyAuthenticationRequiredError && http == 407)
        return false;
    return code < QNetworkReply::ContentAccessDenied || code == QNetworkReply::ProtocolFailure;
}

} // namespace Network
