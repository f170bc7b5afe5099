#pragma once

#include "DoubanTestSupport.h"
#include "TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// A session manager over the fake Douban sites for the lookup tests. The keychain
// refuses every write and no browser profile is attached: these tests read Douban
// with cookies held in memory and never touch the keyring or a web view.
struct LookupFixture {
    DoubanFixture douban;
    std::shared_ptr<FailingKeychain> keychain;
    std::unique_ptr<DoubanSessionManager> manager;

    bool start()
    {
        if (!douban.start())
            return false;
        keychain = std::make_shared<FailingKeychain>(douban.keychain->service, douban.keychain->account);
        keychain->failSave = true;
        keychain->failRemove = true;
        DoubanSessionOptions options = douban.options();
        options.keychain = keychain;
        options.webProfile = [] { return static_cast<QWebEngineProfile *>(nullptr); };
        manager = std::make_unique<DoubanSessionManager>(false, options);
        return true;
    }

    // A live session: "dbcl2" and "ck" for the whole cookie domain, plus `extra`.
    void signIn(const QList<QNetworkCookie> &extra = {})
    {
        QList<QNetworkCookie> cookies{makeCookie("dbcl2", "\"123:SECRET\""), makeCookie("ck", "TOKEN")};
        cookies += extra;
        manager->accept(cookies);
    }

    FakeHttpServer &server() { return douban.server; }
    QList<RecordedRequest> requestsTo(const QString &host) const { return douban.requestsTo(host); }
};

inline QByteArray jsonBytes(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The names of the cookies a request carried, in order.
inline QStringList sentCookieNames(const RecordedRequest &request)
{
    if (!request.hasHeader("Cookie"))
        return {};
    QStringList names;
    for (const QString &piece : QString::fromUtf8(request.header("Cookie")).split(u';', Qt::SkipEmptyParts))
        names.append(piece.section(u'=', 0, 0).trimmed());
    return names;
}
