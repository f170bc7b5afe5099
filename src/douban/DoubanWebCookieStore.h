#pragma once

#include "core/AsyncLatch.h"

#include <QHash>
#include <QList>
#include <QNetworkCookie>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

class QWebEngineProfile;
class WebCookieJar;

// The cookie store of the application's shared web profile, with a mirror of what it
// holds (Qt 6.4 can neither list the store nor report when a cookie has been set).
// The profile is created on first use only; the store is reached through the web
// engine module.
class DoubanWebCookieStore : public QObject {
    Q_OBJECT
public:
    using ProfileProvider = std::function<QWebEngineProfile *()>;

    // `profileExists` tells whether the provider would return a profile without
    // creating one; none: the provider never creates one.
    explicit DoubanWebCookieStore(ProfileProvider profile, std::function<bool()> profileExists = {},
                                  QObject *parent = nullptr);
    ~DoubanWebCookieStore() override;

    bool isAttached() const;
    // Starts following the profile's store, creating the profile when the provider
    // does: cookies it reports from then on reach the mirror.
    void attach() { store(); }
    bool profileExists() const;
    // The store has reported a cookie change: its network service is running.
    bool isLive() const { return m_live; }

    // Sets the cookie without waiting. It is sent over https only, whatever its flag;
    // a delete finds it either way.
    void setCookie(const QNetworkCookie &cookie);
    // Sets the cookie and waits until the store reports it, or `timeout` passes.
    // Returns whether the store reported it. Qt holds cookie operations back until a
    // page of the profile has started its network service, and applies them in order
    // then; while the store has reported nothing yet there is nothing to wait for.
    // Throws CancelledError when the store goes away meanwhile.
    QCoro::Task<bool> setCookieAndWait(QNetworkCookie cookie, std::chrono::milliseconds timeout);
    void deleteCookie(const QNetworkCookie &cookie);

    // Deletes every mirrored cookie that `matches` accepts, and for `window` deletes any
    // such cookie that the store reports later (persistent cookies arrive from disk
    // after the profile is created). Setting a cookie ends the window.
    void purge(std::function<bool(const QNetworkCookie &)> matches, std::chrono::milliseconds window);

    // Cookies that `matches` accepts and that the store reports without the Secure flag
    // (a page set them so) are set again with it, which replaces them in the store. The
    // copy carries what the site set last, and what the site clears stays cleared: a
    // copy that lands over a newer value, or after the site cleared the cookie, is
    // followed by the newer value's copy, or taken back; a take-back that meets a value
    // set after it sets that value again.
    void keepOverHttpsOnly(std::function<bool(const QNetworkCookie &)> matches);

    // The mirror: the store's cookies as reported so far, one per name, domain and path,
    // but for the marker this store sets for its own use.
    QList<QNetworkCookie> cookies() const { return m_mirror.values(); }

    static QString keyOf(const QNetworkCookie &cookie);

Q_SIGNALS:
    void cookieAdded(const QNetworkCookie &cookie);
    void cookieRemoved(const QNetworkCookie &cookie);

private:
    WebCookieJar *store();
    void onAdded(const QNetworkCookie &cookie);
    void onRemoved(const QNetworkCookie &cookie);
    void settleLater(const QString &key);
    void sendSyncMarker(const QByteArray &value);
    void onMarkerReported(const QByteArray &value);
    void settle(const QByteArray &value, quint64 serial);

    ProfileProvider m_profile;
    std::function<bool()> m_profileExists;
    QPointer<WebCookieJar> m_store;
    QHash<QString, QNetworkCookie> m_mirror;
    std::function<bool(const QNetworkCookie &)> m_purge;
    std::function<bool(const QNetworkCookie &)> m_overHttpsOnly;
    qint64 m_purgeUntilMs = 0;

    // One copy or take-back on its way, between a guard marker set just before it and a
    // marker set just after it.
    struct Round {
        std::optional<QNetworkCookie> copy; // none: a take-back
        QByteArray guard;
        QByteArray end;
        bool guarded = false; // the guard has been reported: what follows may be ours
        bool landed = false;  // the change has been reported
        // Reported after the guard and before the copy: the copy replacing what was
        // there, if the copy is what comes next.
        bool removalUnsure = false;
    };
    // A cookie a page set without the flag, from its report until the store holds its
    // copy (or nothing, when the site cleared it).
    struct Track {
        QNetworkCookie sample;              // for the purge's test
        std::optional<QNetworkCookie> site; // set last, not by a copy of ours; none: cleared
        std::optional<Round> round;
        bool due = false;    // to be settled at a sync marker sent after `dueAfter`
        quint64 dueAfter = 0;
    };
    QHash<QString, Track> m_tracks; // by keyOf
    // Markers on their way: the sync markers (with their serial) settle what was
    // reported before them; the guards open a round.
    QHash<QByteArray, quint64> m_syncMarkers;
    QSet<QByteArray> m_guards;
    quint64 m_syncSerial = 0;
    bool m_live = false;
    QList<AsyncLatch> m_waits;
};
