#pragma once

#include "backend/AccountRecords.h"
#include "core/AppError.h"
#include "core/Cancellation.h"
#include "core/AsyncLatch.h"
#include "douban/DoubanCookieKeychain.h"
#include "douban/DoubanHosts.h"
#include "douban/DoubanSessionError.h"
#include "douban/StoredDoubanCookie.h"

#include <QDateTime>
#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QMetaType>
#include <QNetworkCookie>
#include <QObject>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QWebEngineProfile;
class DoubanWebCookieStore;

// The state of the reader's Douban session.
struct DoubanConnectionState {
    enum class Kind { Connected, Disconnected, Connecting, Expired };

    Kind kind = Kind::Disconnected;
    std::optional<QDateTime> expiresAt; // Connected only: the first "dbcl2" cookie's expiry

    static DoubanConnectionState connected(std::optional<QDateTime> expiresAt)
    {
        return {Kind::Connected, std::move(expiresAt)};
    }
    static DoubanConnectionState disconnected() { return {Kind::Disconnected, std::nullopt}; }
    static DoubanConnectionState connecting() { return {Kind::Connecting, std::nullopt}; }
    static DoubanConnectionState expired() { return {Kind::Expired, std::nullopt}; }

    friend bool operator==(const DoubanConnectionState &a, const DoubanConnectionState &b)
    {
        if (a.kind != b.kind)
            return false;
        return a.kind != Kind::Connected || a.expiresAt == b.expiresAt;
    }
};
Q_DECLARE_METATYPE(DoubanConnectionState)

// A Douban page as read: its text and the address of the final answer.
struct DoubanPage {
    QString html;
    QUrl responseURL;
};

// What a session manager is built with; tests point it at fake servers.
struct DoubanSessionOptions {
    DoubanHosts hosts = DoubanHosts::production();
    QNetworkAccessManager *network = nullptr; // none: Network::shared()
    std::shared_ptr<const DoubanCookieKeychain> keychain; // none: the fixed service and account
    QString settingsFile;                     // empty: the application's settings
    std::function<QDateTime()> clock;         // none: the current time
    std::function<QWebEngineProfile *()> webProfile; // none: WebProfile::shared
    // How long a sign-in waits for the web profile to report each cookie it sets.
    std::chrono::milliseconds webCookieWait{3000};
    // After a sign-out, Douban cookies the profile reports within this time (a page's
    // own, reported late) are deleted too.
    std::chrono::milliseconds webPurgeWindow{15000};
};

// The single owner of the reader's Douban web session: its cookies (restored from the
// keychain, mirrored into the shared web profile), its state, and every
// cookie-authenticated Douban read. Lives on the main thread for the life of the
// process.
//
// Restoring the saved session reads the keychain, which is asynchronous: ready()
// starts it on first call, and every Douban read awaits ready() before it looks at
// the cookies, so a read right after start sees the saved session.
class DoubanSessionManager : public QObject {
    Q_OBJECT
public:
    using Options = DoubanSessionOptions;

    explicit DoubanSessionManager(bool loadSavedSession, Options options = {}, QObject *parent = nullptr);
    ~DoubanSessionManager() override;

    // ---- Application interface ----------------------------------------------------

    // Restores the saved session on first call; finishes once the state reflects the
    // keychain. Never fails, except with CancelledError when the manager goes away.
    QCoro::Task<> ready();
    bool isReady() const { return m_ready.isOpen(); }

    const DoubanConnectionState &state() const { return m_state; }
    // Called after every state change (also when the restore finishes) with the new
    // state; stateChanged is emitted right after.
    void setOnStateChange(std::function<void(const DoubanConnectionState &)> callback);

    void beginLogin();
    void cancelLogin();
    void markExpired();
    // Forgets the session everywhere: memory, keychain (a failed delete is reported
    // and retried before the next restore) and the web profile.
    void disconnect();

    // Identifies the Douban user of a finished sign-in and then makes `cookies` the
    // session. Throws DoubanSessionError, a transport error or CancelledError; the
    // previous session stays unless it succeeds.
    QCoro::Task<DoubanAuthProfile> resolveLogin(QList<QNetworkCookie> cookies, CancellationToken token = {});

    // ---- Douban reads (for the Douban clients) ---------------------------------------

    // GET of a page. The Cookie header is sent only to https (or, in a test
    // configuration, http) addresses on Douban hosts, and redirects are followed only
    // to such addresses. 401, a final address on the accounts service and (with the
    // flag) 403 mark the session expired and throw expired; other refusals throw
    // requestRejected with a diagnostic; transport errors pass unchanged.
    QCoro::Task<DoubanPage> requestHTML(QUrl url, std::optional<QString> cookieHeader, QString referer,
                                        bool treatsForbiddenAsExpired, CancellationToken token = {});
    // The same with the given Accept header, returning the body's bytes as received.
    QCoro::Task<QByteArray> requestBytes(QUrl url, std::optional<QString> cookieHeader, QString referer,
                                         QByteArray accept, bool treatsForbiddenAsExpired,
                                         CancellationToken token = {});
    // The same for JSON, decoded strictly as T (T::fromJson); an undecodable answer
    // throws invalidResponse.
    template<typename T>
    QCoro::Task<T> requestJSON(QUrl url, std::optional<QString> cookieHeader, QString referer,
                               bool treatsForbiddenAsExpired, CancellationToken token = {});
    QCoro::Task<QJsonValue> requestJSONValue(QUrl url, std::optional<QString> cookieHeader, QString referer,
                                             bool treatsForbiddenAsExpired, CancellationToken token = {});

    // Group 1 of the first match; none without a match, without a group 1 that took
    // part, or when the pattern does not compile. \s, \d, \w are Unicode-aware.
    static std::optional<QString> firstMatch(const QString &pattern, const QString &text,
                                             QRegularExpression::PatternOptions options = {});

    // ---- The session's cookies -----------------------------------------------------

    // Replaces the session with the Douban cookies among `cookies` when one is named
    // "dbcl2": saved to the keychain, state connected. Leaves the web profile alone.
    void accept(const QList<QNetworkCookie> &cookies);
    // Every live cookie; none (and expired, when cookies are stored) without a live "dbcl2".
    std::optional<QString> cookieHeader();
    // The live cookies matching `url` (and named in `allowedNames` when given).
    std::optional<QString> cookieHeader(const QUrl &url, const std::optional<QSet<QString>> &allowedNames);
    // The live records of `cookies` that match `url`; empty when none.
    static QString loginCookieHeader(const QList<StoredDoubanCookie> &cookies, const QUrl &url,
                                     const QDateTime &now);
    static QStringList cookieNames(const std::optional<QString> &header);
    static std::optional<QDateTime> loginExpiry(const QList<StoredDoubanCookie> &cookies);

    void restoreIntoWebKit(const QList<StoredDoubanCookie> &cookies);
    void clearWebKitCookies();

    const QList<StoredDoubanCookie> &cookies() const { return m_cookies; }
    // Douban personage id -> works collection id; emptied by sign-out and sign-in.
    QHash<QString, QString> &collectionIDs() { return m_collectionIDs; }
    const DoubanHosts &hosts() const { return m_options.hosts; }
    QDateTime now() const;
    DoubanWebCookieStore *webCookies() const { return m_webCookies; }
    // Waits until the keychain work queued so far has finished.
    QCoro::Task<> keychainSettled();

    // ---- Current user identification -------------------------------------------------

    QCoro::Task<DoubanAuthProfile> resolveCurrentUserProfile(QList<StoredDoubanCookie> cookies,
                                                             CancellationToken token = {});
    QCoro::Task<DoubanAuthProfile> fetchCurrentUserProfile(QString peopleID, QList<StoredDoubanCookie> cookies,
                                                           CancellationToken token = {});

    static QString decodeHTMLEntities(const QString &text);
    static bool isUsableProfileName(const QString &name, const QString &fallbackID);
    static QString cleanProfileName(const QString &name);
    static std::optional<QString> extractProfileName(const QString &html, const QString &fallbackID);
    static std::optional<QString> extractProfileAvatar(const QString &html);
    // The people id at the start of a "dbcl2" value ("123:..." or "\"123:...").
    static std::optional<QString> peopleIDFromLogin(const QString &dbcl2Value);

Q_SIGNALS:
    void stateChanged(const DoubanConnectionState &state);
    // A keychain failure the reader should hear of; the text is Chinese and holds no secret.
    void keychainFailed(const QString &message);

private:
    struct Answer;
    QCoro::Task<Answer> fetch(QUrl url, std::optional<QString> cookieHeader, QString referer, QByteArray accept,
                              CancellationToken token);
    QCoro::Task<QByteArray> checkedBody(QUrl url, std::optional<QString> cookieHeader, QString referer,
                                        QByteArray accept, bool treatsForbiddenAsExpired, CancellationToken token,
                                        QUrl *responseURL);
    QCoro::Task<> restoreSession();
    QCoro::Task<DoubanPage> fetchProfilePage(QUrl url, QString cookieHeader, QString referer,
                                             CancellationToken token);
    void removeCopiedWebCookies(const QList<QNetworkCookie> &copied);
    void copySessionIntoWebProfile();
    void setState(const DoubanConnectionState &state);
    QNetworkAccessManager *network() const;

    Options m_options;
    bool m_loadSavedSession;
    bool m_restoreStarted = false;
    AsyncLatch m_ready;
    std::function<void(const DoubanConnectionState &)> m_onStateChange;
    DoubanConnectionState m_state;
    QList<StoredDoubanCookie> m_cookies;
    QHash<QString, QString> m_collectionIDs;
    // Bumped whenever the session is replaced or forgotten; a restore that finishes
    // later than that is dropped.
    quint64 m_sessionGeneration = 0;
    std::unique_ptr<DoubanSessionVault> m_vault;
    DoubanWebCookieStore *m_webCookies = nullptr;
};

template<typename T>
QCoro::Task<T> DoubanSessionManager::requestJSON(QUrl url, std::optional<QString> cookieHeader, QString referer,
                                                 bool treatsForbiddenAsExpired, CancellationToken token)
{
    const QJsonValue value = co_await requestJSONValue(std::move(url), std::move(cookieHeader), std::move(referer),
                                                       treatsForbiddenAsExpired, std::move(token));
    std::optional<T> decoded;
    try {
        decoded.emplace(T::fromJson(value, QString()));
    } catch (const DecodingError &) {
        throw DoubanSessionError::invalidResponse();
    }
    co_return std::move(*decoded);
}
