#pragma once

#include "core/AppError.h"
#include "core/Cancellation.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QNetworkCookie>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class DoubanLoginCookieJar;

// Where the Douban accounts service and its neighbours live. Installation settings;
// tests point `accountsRoot` at a local fake and set the domains to match it.
struct DoubanAccountsHosts {
    QUrl accountsRoot;                // scheme and host (and port), no path
    QString cookieDomain;             // domain of the Douban login cookies, e.g. "douban.com"
    QString imageDomain;              // Douban image domain, e.g. "doubanio.com"
    QStringList captchaScriptDomains; // where the captcha provider's script may come from
    // The scheme a QR picture address must have. Always "https" in the application;
    // tests serve pictures from a plain-HTTP fake.
    QString imageScheme = QStringLiteral("https");
    // Whether the two GETs may follow a redirect that keeps plain HTTP (tests only);
    // otherwise only https redirects within the same host are followed.
    bool allowsPlainHTTP = false;

    static DoubanAccountsHosts installed();

    // The login page: the accounts root followed by "/passport/login?source=book".
    QUrl pageURL() const;
    // A login action: the accounts root followed by "/j/mobile/login/" and the action.
    QUrl actionURL(const QString &action) const;
    // Scheme, host and port of the accounts root, without a trailing "/".
    QString origin() const;
};

// One captcha demand of the accounts service.
struct DoubanCaptchaChallenge {
    QUuid id;       // new for every demand
    QString appID;  // the captcha application id ("tc_app_id")
    QUrl scriptURL; // the captcha provider's browser script

    // Whether the captcha page may load `url` as the provider's script: https, with a
    // host equal to or below one of the captcha script domains.
    static bool permitsScript(const QUrl &url, const DoubanAccountsHosts &hosts = DoubanAccountsHosts::installed());

    friend bool operator==(const DoubanCaptchaChallenge &, const DoubanCaptchaChallenge &) = default;
};

// The failure of the sign-in transport and of the sign-in flows.
class DoubanLoginError : public AppError {
public:
    enum class Kind { Message, Captcha, RequiresQR };

    using AppError::message; // the reader's text
    static DoubanLoginError message(QString text);
    static DoubanLoginError captcha(DoubanCaptchaChallenge challenge); // "请完成安全验证后继续"
    static DoubanLoginError requiresQR(); // "豆瓣要求使用常用设备扫码，请使用豆瓣 App 登录"

    Kind kind() const noexcept { return m_kind; }
    const std::optional<DoubanCaptchaChallenge> &challenge() const noexcept { return m_challenge; }

private:
    DoubanLoginError(Kind kind, QString text, std::optional<DoubanCaptchaChallenge> challenge = std::nullopt);

    Kind m_kind;
    std::optional<DoubanCaptchaChallenge> m_challenge;
};

// The JSON answer of a login action. Keys not named here are ignored.
struct DoubanLoginResponse {
    struct Payload {
        std::optional<QString> code;        // "code": the QR token
        std::optional<QString> img;         // "img": the QR picture
        std::optional<QString> loginStatus; // "login_status"
        std::optional<QString> touchCapURL; // "touch_cap_url": captcha script address
        std::optional<QString> tcAppID;     // "tc_app_id": text, or an integer's decimal text
    };

    QString status;                          // "status", required
    std::optional<QString> message;          // "message": the outcome's machine word
    std::optional<QString> description;      // "description": the reason for the reader
    std::optional<QString> localizedMessage; // "localized_message"
    std::optional<Payload> payload;          // "payload"

    // Strict decoding: a missing "status", a value of the wrong type or a payload that
    // is neither an object nor null gives none.
    static std::optional<DoubanLoginResponse> decode(const QByteArray &json);

    // Returns the answer when it reports success; otherwise throws the DoubanLoginError
    // it stands for. The message words ("captcha_required", "uncommon_loc_login") win
    // over the status.
    DoubanLoginResponse validated(const DoubanAccountsHosts &hosts = DoubanAccountsHosts::installed()) const;
};

// Form fields of a login action, kept sorted by key.
using DoubanLoginFields = QMap<QString, QString>;

// The transport of one Douban sign-in attempt, on the GUI thread. It has a network
// manager and a cookie jar of its own, so the attempt's cookies never mix with the
// shared session or with the reader's saved Douban session. The first visit and the
// QR picture follow https redirects within their own host; a login action never
// follows one: an answer that redirects counts as a failed one.
//
// Every asynchronous operation takes the calling worker's token: firing it aborts
// the request in flight and the operation throws CancelledError. invalidate() does
// the same for everything the client runs, for good.
class DoubanLoginClient : public QObject {
    Q_OBJECT
public:
    static const QByteArray kUserAgent;

    explicit DoubanLoginClient(DoubanAccountsHosts hosts = DoubanAccountsHosts::installed(),
                               QObject *parent = nullptr);
    ~DoubanLoginClient() override;

    const DoubanAccountsHosts &hosts() const { return m_hosts; }
    // The login page; also the Referer of every action and the captcha page's address.
    QUrl pageURL() const { return m_hosts.pageURL(); }
    bool isInitialized() const { return m_initialized; }
    bool isInvalidated() const { return m_invalidated.isCancelled(); }

    // Visits the login page once for the service's cookies. After one success it
    // returns at once; a failed visit is repeated by the next call.
    QCoro::Task<> initialize(CancellationToken token = {});

    // One login action ("basic", "request_phone_code", "verify_phone_code",
    // "qrlogin_code", "qrlogin_status") with method "GET" or "POST". Adds the "ck"
    // cookie's value (or drops a "ck" field when there is no such cookie) and the
    // fields of a solved captcha, which go with exactly this one request. Returns an
    // answer that passed validated().
    QCoro::Task<DoubanLoginResponse> request(QString action, QString method, DoubanLoginFields fields,
                                             CancellationToken token = {});

    // The bytes of the QR picture that an answer's "img" names: an inline base64 data
    // address, or an https address on a Douban host.
    QCoro::Task<QByteArray> imageData(QString img, CancellationToken token = {});

    // The form encoding: pairs sorted by key, every byte outside "A-Za-z0-9-._~"
    // percent-encoded (a blank is %20, never "+"), joined with "&".
    static QString formEncoded(const DoubanLoginFields &fields);

    // Whether `domain` (lowercased, dots at both ends removed) is the Douban cookie
    // domain or lies below it.
    static bool isDoubanDomain(const QString &domain,
                               const DoubanAccountsHosts &hosts = DoubanAccountsHosts::installed());

    // The collected Douban cookies that are session cookies or not yet expired, in the
    // jar's order. Secrets: never log them.
    QList<QNetworkCookie> cookies() const;
    // Puts each given Douban cookie into the jar (replacing one of the same name,
    // domain and path); cookies of other domains are dropped.
    void importCookies(const QList<QNetworkCookie> &cookies);
    // The solved captcha's fields, sent with the next request only.
    void setCaptcha(const QString &ticket, const QString &randstr, const QString &appID);
    DoubanLoginFields pendingCaptchaFields() const { return m_captchaFields; }

    // Aborts everything in flight; later calls fail with CancelledError. The attempt
    // is over and the client is not used again.
    void invalidate();

private:
    DoubanAccountsHosts m_hosts;
    std::shared_ptr<QNetworkAccessManager> m_manager; // shared with the requests in flight
    DoubanLoginCookieJar *m_jar;
    CancellationToken m_invalidated;
    bool m_initialized = false;
    DoubanLoginFields m_captchaFields;
};
