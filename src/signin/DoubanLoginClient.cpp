#include "signin/DoubanLoginClient.h"

#include "core/Async.h"
#include "core/DoubanSites.h"
#include "core/Network.h"
#include "core/UrlEncoding.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

// The jar of one attempt; QNetworkCookieJar keeps its full list protected.
class DoubanLoginCookieJar : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> all() const { return allCookies(); }
};

namespace {

constexpr int kMaxRedirects = 5;

const QString kConnectFailed = u"连接豆瓣失败，请稍后重试"_s;
const QString kUnreadableAnswer = u"豆瓣暂时无法响应，请稍后重试"_s;
const QString kCaptchaUnavailable = u"无法加载豆瓣安全验证，请稍后重试"_s;
const QString kNotSignedIn = u"登录未成功，请检查输入后重试"_s;
const QString kInvalidQRAddress = u"二维码地址无效，请刷新"_s;

bool hostIsOrIsBelow(const QString &host, const QString &domain)
{
    return !domain.isEmpty() && (host == domain || host.endsWith(u'.' + domain));
}

// Links the caller's token and the client's invalidation to the one reply. The
// manager stays alive until the wait is over: QCoro resumes the waiting coroutine
// through a queued call on the reply, which never comes once the manager has taken
// its replies down with it.
QCoro::Task<ReplyPtr> awaitLinked(QNetworkReply *reply, CancellationToken caller, CancellationToken invalidated,
                                  std::shared_ptr<QNetworkAccessManager> keepAlive)
{
    Q_UNUSED(keepAlive);
    const LinkedCancellation linked({caller, invalidated});
    co_return co_await awaitReply(reply, linked.token());
}

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// A redirect the two GETs follow: to the same host and port, over https (or, where the
// hosts allow plain HTTP for a test, the request's own scheme).
bool staysOnHost(const QUrl &from, const QUrl &to, const DoubanAccountsHosts &hosts)
{
    const bool secure = to.scheme() == u"https"_s || (hosts.allowsPlainHTTP && to.scheme() == from.scheme());
    return to.isValid() && secure && !to.host().isEmpty()
           && to.host().compare(from.host(), Qt::CaseInsensitive) == 0 && to.port() == from.port();
}

// GET that follows redirects within the request's own host (the login page and the QR
// picture may move there); a redirect anywhere else is the answer as it came, and
// fails as a status outside 2xx. The jar keeps what every hop sets.
QCoro::Task<ReplyPtr> getWithinHost(QNetworkRequest request, DoubanAccountsHosts hosts, CancellationToken caller,
                                    CancellationToken invalidated, std::shared_ptr<QNetworkAccessManager> manager)
{
    for (int hop = 0;; ++hop) {
        ReplyPtr reply = co_await awaitLinked(Network::send(manager.get(), request), caller, invalidated, manager);
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (!isRedirect(status) || hop >= kMaxRedirects)
            co_return reply;
        const QUrl target = request.url().resolved(reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl());
        if (!staysOnHost(request.url(), target, hosts))
            co_return reply;
        request.setUrl(target);
    }
}

// A transport failure passes on unchanged, also one after the status line; an answer
// outside 2xx is a failed one, and an answer beyond the size cap no answer the
// service meant.
void checkAnswer(const QNetworkReply &reply)
{
    if (Network::answerTooLarge(reply))
        throw DoubanLoginError::message(kUnreadableAnswer);
    if (Network::failedInTransport(reply))
        throw NetworkError::fromReply(reply);
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status < 200 || status > 299)
        throw DoubanLoginError::message(kConnectFailed);
}

// Optional text: absent or null gives none, any other non-text fails.
bool readText(const QJsonObject &object, const QString &key, std::optional<QString> &out)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}

// "tc_app_id": a text, or an integer written as its decimal text.
bool readTextOrInteger(const QJsonObject &object, const QString &key, std::optional<QString> &out)
{
    const QJsonValue value = object.value(key);
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (std::trunc(number) != number || number < double(std::numeric_limits<qint64>::min())
            || number >= double(std::numeric_limits<qint64>::max()))
            return false;
        out = QString::number(value.toInteger());
        return true;
    }
    return readText(object, key, out);
}

// Strict standard Base64: the alphabet, then at most two "=", length a multiple of 4.
std::optional<QByteArray> strictBase64(const QByteArray &text)
{
    static const QRegularExpression pattern(u"\\A[A-Za-z0-9+/]*={0,2}\\z"_s);
    if (text.size() % 4 != 0 || !pattern.match(QString::fromLatin1(text)).hasMatch())
        return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

// A text with a lone surrogate has no UTF-8 form.
bool isWellFormed(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate()) {
            if (i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate())
                return false;
            ++i;
        } else if (c.isLowSurrogate()) {
            return false;
        }
    }
    return true;
}

QString percentEncoded(const QString &text)
{
    if (!isWellFormed(text))
        return {};
    return UrlEncoding::component(text);
}

// What every request of the attempt carries (the accounts service's request policy):
// the Safari identity, one time-out of 25 s of waiting for the service, no answer
// from or into a cache, no redirect followed by Qt, and the answer cap.
QNetworkRequest baseRequest(const QUrl &url)
{
    return Network::makeRequest(url, Network::RequestPolicy::doubanAccounts());
}

QString rootText(const QUrl &root)
{
    QString text = root.toString(QUrl::FullyEncoded);
    while (text.endsWith(u'/'))
        text.chop(1);
    return text;
}

QStringList splitDomains(const char *list)
{
    QStringList domains;
    for (const QString &part : QString::fromUtf8(list).split(u',', Qt::SkipEmptyParts)) {
        const QString domain = part.trimmed().toLower();
        if (!domain.isEmpty())
            domains << domain;
    }
    return domains;
}

} // namespace

// ---- hosts ------------------------------------------------------------------------

DoubanAccountsHosts DoubanAccountsHosts::installed()
{
    const DoubanSites &sites = DoubanSites::installed();
    DoubanAccountsHosts hosts;
    hosts.accountsRoot = sites.accountsSite.adjusted(QUrl::RemovePath);
    hosts.cookieDomain = sites.cookieDomain;
    hosts.imageDomain = sites.imageDomain;
    hosts.captchaScriptDomains = splitDomains(CORVANTA_CAPTCHA_SCRIPT_DOMAINS);
    return hosts;
}

QUrl DoubanAccountsHosts::pageURL() const
{
    return QUrl(rootText(accountsRoot) + u"/passport/login?source=book"_s, QUrl::StrictMode);
}

QUrl DoubanAccountsHosts::actionURL(const QString &action) const
{
    return QUrl(rootText(accountsRoot) + u"/j/mobile/login/"_s + action);
}

QString DoubanAccountsHosts::origin() const
{
    return rootText(accountsRoot.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment
                                          | QUrl::RemoveUserInfo));
}

// ---- captcha, errors, answers -------------------------------------------------------

bool DoubanCaptchaChallenge::permitsScript(const QUrl &url, const DoubanAccountsHosts &hosts)
{
    if (!url.isValid() || url.scheme() != u"https"_s || url.host().isEmpty())
        return false;
    const QString host = url.host().toLower();
    for (const QString &domain : hosts.captchaScriptDomains) {
        if (hostIsOrIsBelow(host, domain.toLower()))
            return true;
    }
    return false;
}

DoubanLoginError::DoubanLoginError(Kind kind, QString text, std::optional<DoubanCaptchaChallenge> challenge)
    : AppError(std::move(text))
    , m_kind(kind)
    , m_challenge(std::move(challenge))
{
}

DoubanLoginError DoubanLoginError::message(QString text)
{
    return DoubanLoginError(Kind::Message, std::move(text));
}

DoubanLoginError DoubanLoginError::captcha(DoubanCaptchaChallenge challenge)
{
    return DoubanLoginError(Kind::Captcha, u"请完成安全验证后继续"_s, std::move(challenge));
}

DoubanLoginError DoubanLoginError::requiresQR()
{
    return DoubanLoginError(Kind::RequiresQR, u"豆瓣要求使用常用设备扫码，请使用豆瓣 App 登录"_s);
}

std::optional<DoubanLoginResponse> DoubanLoginResponse::decode(const QByteArray &json)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();

    DoubanLoginResponse response;
    const QJsonValue status = object.value(u"status"_s);
    if (!status.isString())
        return std::nullopt;
    response.status = status.toString();
    if (!readText(object, u"message"_s, response.message)
        || !readText(object, u"description"_s, response.description)
        || !readText(object, u"localized_message"_s, response.localizedMessage))
        return std::nullopt;

    const QJsonValue payload = object.value(u"payload"_s);
    if (payload.isObject()) {
        const QJsonObject fields = payload.toObject();
        Payload read;
        if (!readText(fields, u"code"_s, read.code) || !readText(fields, u"img"_s, read.img)
            || !readText(fields, u"login_status"_s, read.loginStatus)
            || !readText(fields, u"touch_cap_url"_s, read.touchCapURL)
            || !readTextOrInteger(fields, u"tc_app_id"_s, read.tcAppID))
            return std::nullopt;
        response.payload = std::move(read);
    } else if (!payload.isUndefined() && !payload.isNull()) {
        return std::nullopt;
    }
    return response;
}

DoubanLoginResponse DoubanLoginResponse::validated(const DoubanAccountsHosts &hosts) const
{
    if (message == u"captcha_required"_s) {
        if (payload && payload->tcAppID && payload->touchCapURL) {
            QString address = *payload->touchCapURL;
            if (address.startsWith(u"//"_s))
                address.prepend(u"https:"_s);
            const QUrl url(address, QUrl::StrictMode);
            if (url.isValid() && !url.isRelative() && DoubanCaptchaChallenge::permitsScript(url, hosts))
                throw DoubanLoginError::captcha(DoubanCaptchaChallenge{QUuid::createUuid(), *payload->tcAppID, url});
        }
        throw DoubanLoginError::message(kCaptchaUnavailable);
    }
    if (message == u"uncommon_loc_login"_s)
        throw DoubanLoginError::requiresQR();
    if (status == u"success"_s)
        return *this;
    // Only absence moves on: an empty description is the service's own text.
    throw DoubanLoginError::message(description ? *description : localizedMessage ? *localizedMessage : kNotSignedIn);
}

// ---- client -------------------------------------------------------------------------

const QByteArray DoubanLoginClient::kUserAgent = Network::kSafariUserAgent;

DoubanLoginClient::DoubanLoginClient(DoubanAccountsHosts hosts, QObject *parent)
    : QObject(parent)
    , m_hosts(std::move(hosts))
    , m_manager(new QNetworkAccessManager, [](QNetworkAccessManager *manager) {
        // The last owner may be a request resuming inside a call on one of the
        // manager's replies: those are still around then, so delete it later.
        if (manager->findChildren<QNetworkReply *>().isEmpty())
            delete manager;
        else
            manager->deleteLater();
    })
    , m_jar(new DoubanLoginCookieJar)
{
    m_manager->setCookieJar(m_jar); // the manager owns it from here
    // No cache is installed, so nothing is ever answered from local data. Time-out,
    // redirects and identity come with each request (baseRequest).
    m_manager->setCache(nullptr);
}

DoubanLoginClient::~DoubanLoginClient()
{
    // Aborts what is in flight; those requests hold the manager until they have
    // resumed with their cancellation.
    m_invalidated.cancel();
}

void DoubanLoginClient::invalidate()
{
    m_invalidated.cancel();
}

QCoro::Task<> DoubanLoginClient::initialize(CancellationToken token)
{
    if (m_initialized)
        co_return;
    if (m_invalidated.isCancelled())
        throw CancelledError();
    const Liveness live(this, {});
    auto reply = co_await getWithinHost(baseRequest(pageURL()), m_hosts, token, m_invalidated, m_manager);
    checkAnswer(*reply);
    live.ensure();
    m_initialized = true;
}

QCoro::Task<DoubanLoginResponse> DoubanLoginClient::request(QString action, QString method,
                                                            DoubanLoginFields fields, CancellationToken token)
{
    const Liveness live(this, m_invalidated);
    co_await initialize(token);
    live.ensure();

    // A solved captcha goes with exactly this request, whatever its outcome.
    for (auto it = m_captchaFields.cbegin(); it != m_captchaFields.cend(); ++it)
        fields.insert(it.key(), it.value());
    m_captchaFields.clear();

    fields.remove(u"ck"_s);
    for (const QNetworkCookie &cookie : m_jar->cookiesForUrl(pageURL())) {
        if (cookie.name() == "ck") {
            fields.insert(u"ck"_s, QString::fromUtf8(cookie.value()));
            break;
        }
    }

    QUrl url = m_hosts.actionURL(action);
    const QString encoded = formEncoded(fields);
    const QByteArray verb = method.toUtf8();
    QByteArray body;
    if (verb == "GET")
        url.setQuery(encoded, QUrl::StrictMode);
    else if (verb == "POST")
        body = encoded.toUtf8();

    QNetworkRequest request = baseRequest(url);
    request.setRawHeader("Referer", pageURL().toString(QUrl::FullyEncoded).toUtf8());
    request.setRawHeader("Origin", m_hosts.origin().toUtf8());
    request.setRawHeader("Accept", "application/json");
    // A login action never follows a redirect: an answer that redirects has failed.
    std::optional<QByteArray> payload;
    if (verb == "POST") {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
        payload = body;
    }
    QNetworkReply *sent = Network::send(m_manager.get(), request, verb, payload);

    const DoubanAccountsHosts hosts = m_hosts;
    auto reply = co_await awaitLinked(sent, token, m_invalidated, m_manager);
    // Nothing of the client is touched from here on: it may be gone.
    checkAnswer(*reply);
    const auto response = DoubanLoginResponse::decode(Network::takeBody(*reply));
    if (!response)
        throw DoubanLoginError::message(kUnreadableAnswer);
    co_return response->validated(hosts);
}

QCoro::Task<QByteArray> DoubanLoginClient::imageData(QString img, CancellationToken token)
{
    if (img.startsWith(u"data:image/"_s)) {
        const qsizetype comma = img.indexOf(u',');
        if (comma >= 0 && QStringView(img).left(comma).endsWith(u";base64"_s)) {
            if (auto bytes = strictBase64(img.mid(comma + 1).toLatin1()))
                co_return *bytes;
        }
    }

    const QUrl url(img, QUrl::StrictMode);
    const QString host = url.host();
    const bool acceptedHost = !host.isEmpty()
                              && (isDoubanDomain(host, m_hosts) || hostIsOrIsBelow(host, m_hosts.imageDomain));
    if (!url.isValid() || url.isRelative() || url.scheme() != m_hosts.imageScheme
        || !img.startsWith(m_hosts.imageScheme + u':') || !acceptedHost)
        throw DoubanLoginError::message(kInvalidQRAddress);
    if (m_invalidated.isCancelled())
        throw CancelledError();

    QNetworkRequest request = baseRequest(url);
    request.setRawHeader("Referer", pageURL().toString(QUrl::FullyEncoded).toUtf8());
    auto reply = co_await getWithinHost(request, m_hosts, token, m_invalidated, m_manager);
    checkAnswer(*reply);
    co_return Network::takeBody(*reply);
}

QString DoubanLoginClient::formEncoded(const DoubanLoginFields &fields)
{
    QStringList pairs;
    pairs.reserve(fields.size());
    for (auto it = fields.cbegin(); it != fields.cend(); ++it)
        pairs << percentEncoded(it.key()) + u'=' + percentEncoded(it.value());
    return pairs.join(u'&');
}

bool DoubanLoginClient::isDoubanDomain(const QString &domain, const DoubanAccountsHosts &hosts)
{
    QString normalized = domain.toLower();
    while (normalized.startsWith(u'.'))
        normalized.remove(0, 1);
    while (normalized.endsWith(u'.'))
        normalized.chop(1);
    return hostIsOrIsBelow(normalized, hosts.cookieDomain.toLower());
}

QList<QNetworkCookie> DoubanLoginClient::cookies() const
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<QNetworkCookie> result;
    for (const QNetworkCookie &cookie : m_jar->all()) {
        if (isDoubanDomain(cookie.domain(), m_hosts) && (cookie.isSessionCookie() || cookie.expirationDate() > now))
            result << cookie;
    }
    return result;
}

void DoubanLoginClient::importCookies(const QList<QNetworkCookie> &cookies)
{
    for (const QNetworkCookie &cookie : cookies) {
        if (isDoubanDomain(cookie.domain(), m_hosts))
            m_jar->insertCookie(cookie);
    }
}

void DoubanLoginClient::setCaptcha(const QString &ticket, const QString &randstr, const QString &appID)
{
    m_captchaFields = {{u"ticket"_s, ticket}, {u"randstr"_s, randstr}, {u"tc_app_id"_s, appID}};
}
