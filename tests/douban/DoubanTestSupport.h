#pragma once

#include "FakeHttpServer.h"
#include "douban/DoubanSessionManager.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QUuid>

// Douban under test host names ("http://book.douban.test/", cookie domain
// "douban.test"), all answered by one FakeHttpServer acting as the HTTP proxy of a
// network manager of the test's own. Each fixture has its own keychain service name
// in the real keyring and its own settings file.
struct DoubanFixture {
    FakeHttpServer server;
    QNetworkAccessManager network;
    QTemporaryDir dir;
    DoubanHosts hosts = DoubanHosts::testing();
    std::shared_ptr<DoubanCookieKeychain> keychain = std::make_shared<DoubanCookieKeychain>(
        QStringLiteral("com.brenco.corvanta.douban.test.") + QUuid::createUuid().toString(QUuid::WithoutBraces),
        QStringLiteral("session-cookies"));
    QDateTime now = QDateTime(QDate(2024, 5, 1), QTime(8, 0), Qt::UTC);

    bool start()
    {
        if (!server.listen() || !dir.isValid())
            return false;
        network.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), server.port()));
        return true;
    }

    DoubanSessionOptions options()
    {
        DoubanSessionOptions options;
        options.hosts = hosts;
        options.network = &network;
        options.keychain = keychain;
        options.settingsFile = dir.filePath(QStringLiteral("settings.ini"));
        options.clock = [this] { return now; };
        options.webCookieWait = std::chrono::milliseconds(2000);
        options.webPurgeWindow = std::chrono::milliseconds(2000);
        return options;
    }

    // Requests that reached `host` (the authority the proxy saw).
    QList<RecordedRequest> requestsTo(const QString &host) const
    {
        QList<RecordedRequest> result;
        for (const auto &request : server.requests())
            if (request.host == host)
                result.append(request);
        return result;
    }
};

inline QNetworkCookie makeCookie(const QByteArray &name, const QByteArray &value,
                                 const QString &domain = QStringLiteral(".douban.test"),
                                 const QDateTime &expires = {}, const QString &path = QStringLiteral("/"))
{
    QNetworkCookie cookie(name, value);
    cookie.setDomain(domain);
    cookie.setPath(path);
    if (expires.isValid())
        cookie.setExpirationDate(expires);
    return cookie;
}

inline StoredDoubanCookie makeRecord(const QString &name, const QString &value,
                                     std::optional<QDateTime> expires = std::nullopt,
                                     const QString &domain = QStringLiteral(".douban.test"),
                                     const QString &path = QStringLiteral("/"))
{
    StoredDoubanCookie record;
    record.name = name;
    record.value = value;
    record.domain = domain;
    record.path = path;
    record.expiresAt = std::move(expires);
    return record;
}

// The kind of a DoubanSessionError held by `error`, or none.
inline std::optional<DoubanSessionError::Kind> sessionErrorKind(const std::exception_ptr &error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const DoubanSessionError &e) {
        return e.kind();
    } catch (...) {
    }
    return std::nullopt;
}

// The diagnostic of a requestRejected error held by `error`, or none.
inline std::optional<DoubanRequestDiagnostic> diagnosticOf(const std::exception_ptr &error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const DoubanSessionError &e) {
        return e.diagnostic();
    } catch (...) {
    }
    return std::nullopt;
}

// The real keychain, except for the operations a test tells to fail.
class FailingKeychain : public DoubanCookieKeychain {
public:
    using DoubanCookieKeychain::DoubanCookieKeychain;

    mutable bool failSave = false;
    mutable bool failRemove = false;
    mutable int saves = 0;
    mutable int removes = 0;

    QCoro::Task<bool> save(QByteArray data) const override
    {
        ++saves;
        if (failSave)
            co_return false;
        const bool saved = co_await DoubanCookieKeychain::save(std::move(data));
        co_return saved;
    }
    QCoro::Task<bool> remove() const override
    {
        ++removes;
        if (failRemove)
            co_return false;
        const bool removed = co_await DoubanCookieKeychain::remove();
        co_return removed;
    }
};

// Opens a page in the application's web profile, as the in-app browser would: Qt
// starts the profile's cookie service only then, and reports cookie changes after.
class WebProfileWaker {
public:
    WebProfileWaker() = default;
    WebProfileWaker(const WebProfileWaker &) = delete;
    WebProfileWaker &operator=(const WebProfileWaker &) = delete;
    ~WebProfileWaker() { reset(); }
    bool wake();
    void reset();

private:
    class QWebEnginePage *page = nullptr;
};
