#pragma once

// A scripted Douban accounts service on 127.0.0.1 for the sign-in tests.

#include "FakeHttpServer.h"
#include "signin/DoubanLoginClient.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace AccountsFixture {

// The client's settings for a fake on 127.0.0.1: its cookies are host cookies of
// 127.0.0.1, and QR pictures may be served over plain HTTP.
inline DoubanAccountsHosts hostsFor(const FakeHttpServer &server)
{
    DoubanAccountsHosts hosts = DoubanAccountsHosts::installed();
    hosts.accountsRoot = server.baseUrl();
    hosts.cookieDomain = QStringLiteral("127.0.0.1");
    hosts.imageDomain = QStringLiteral("doubanio.test");
    hosts.imageScheme = QStringLiteral("http");
    hosts.allowsPlainHTTP = true;
    return hosts;
}

inline QString actionPath(const QString &action)
{
    return QStringLiteral("/j/mobile/login/") + action;
}

// The login page, setting the service's cookies ("bid" and, unless empty, "ck").
inline void serveLoginPage(FakeHttpServer &server, const QByteArray &ck = "ck-from-page")
{
    FakeResponse page = FakeResponse::html("<html><body>login</body></html>");
    page.withHeader("Set-Cookie", "bid=bid-1; Path=/");
    if (!ck.isEmpty())
        page.withHeader("Set-Cookie", "ck=" + ck + "; Path=/");
    server.route("GET", QStringLiteral("/passport/login"), page);
}

inline FakeResponse answer(const QJsonObject &object)
{
    return FakeResponse::json(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

inline FakeResponse success(const QJsonObject &payload = {})
{
    QJsonObject object{{QStringLiteral("status"), QStringLiteral("success")}};
    if (!payload.isEmpty())
        object.insert(QStringLiteral("payload"), payload);
    return answer(object);
}

// A successful sign-in: the answer sets the "dbcl2" login cookie.
inline FakeResponse signedIn(const QJsonObject &payload = {})
{
    FakeResponse response = success(payload);
    response.withHeader("Set-Cookie", "dbcl2=\"1001:secret\"; Path=/; HttpOnly");
    return response;
}

inline FakeResponse failed(const QString &description)
{
    return answer({{QStringLiteral("status"), QStringLiteral("failed")},
                   {QStringLiteral("description"), description}});
}

inline FakeResponse captchaRequired(const QString &appID = QStringLiteral("2009"),
                                    const QString &script = QStringLiteral("//turing.captcha.qcloud.com/TCaptcha.js"))
{
    return answer({{QStringLiteral("status"), QStringLiteral("failed")},
                   {QStringLiteral("message"), QStringLiteral("captcha_required")},
                   {QStringLiteral("payload"),
                    QJsonObject{{QStringLiteral("tc_app_id"), appID}, {QStringLiteral("touch_cap_url"), script}}}});
}

inline QByteArray pngBytes()
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::black);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

inline QString pngDataAddress()
{
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(pngBytes().toBase64());
}

// The answer of "qrlogin_code" with the token and an inline picture.
inline FakeResponse qrCode(const QString &token, const QString &img = pngDataAddress())
{
    return success({{QStringLiteral("code"), token}, {QStringLiteral("img"), img}});
}

inline FakeResponse qrStatus(const QString &status)
{
    return success({{QStringLiteral("login_status"), status}});
}

} // namespace AccountsFixture
