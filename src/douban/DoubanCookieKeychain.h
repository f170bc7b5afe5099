#pragma once

#include "core/AsyncLatch.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

// The keychain item that holds the saved Douban session: one secret of the Secret
// Service (through QtKeychain), looked up by service and account. Never the
// plain-text fallback. The operations are virtual so that a test can make one of
// them fail while the others reach the real keyring.
class DoubanCookieKeychain {
public:
    DoubanCookieKeychain() = default;
    DoubanCookieKeychain(QString service, QString account);
    virtual ~DoubanCookieKeychain() = default;

    QString service = QStringLiteral("com.brenco.corvanta.douban");
    QString account = QStringLiteral("session-cookies");

    struct ReadResult {
        enum class Status { Found, NotFound, Failed };
        Status status = Status::NotFound;
        QByteArray data;
    };

    virtual QCoro::Task<ReadResult> loadData() const;
    // True when the item now holds `data`.
    virtual QCoro::Task<bool> save(QByteArray data) const;
    // True when no item is left (deleted, or there was none).
    virtual QCoro::Task<bool> remove() const;
};

// The session's keychain work, one job after another in call order, with a marker
// (in the settings, never secret) that a sign-out's delete has not gone through yet.
// While the marker is set the saved item is not restored: the delete is retried first.
// Queued work finishes even when the owner goes away; only the failure handler is
// dropped then.
class DoubanSessionVault {
public:
    // `settingsFile` empty: the application's settings.
    DoubanSessionVault(std::shared_ptr<const DoubanCookieKeychain> keychain, QString settingsFile);
    ~DoubanSessionVault();

    struct Restored {
        enum class Status { Found, NotFound, Failed };
        Status status = Status::NotFound;
        QByteArray data;
    };

    // Reports a failure with the reader's text; never holds a secret.
    void setFailureHandler(std::function<void(const QString &)> handler);

    QCoro::Task<Restored> restore();
    void save(QByteArray data);
    void remove();
    // Waits until every job queued so far has finished.
    QCoro::Task<> settled();

    bool deletePending() const;

    static QString saveFailedText();
    static QString deleteFailedText();
    static QString readFailedText();

private:
    struct Shared;
    static QCoro::Task<Restored> runRestore(std::shared_ptr<Shared> shared, AsyncLatch previous, AsyncLatch mine);
    static QCoro::Task<> runSave(std::shared_ptr<Shared> shared, QByteArray data, AsyncLatch previous,
                                 AsyncLatch mine);
    static QCoro::Task<> runRemove(std::shared_ptr<Shared> shared, AsyncLatch previous, AsyncLatch mine);
    AsyncLatch enqueue();

    std::shared_ptr<Shared> m_shared;
};
