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
    // (a page set them so) are set again with it, which replaces them in the store. A
    // page that sets a cookie and clears it at once does not get it back: a removal the
    // store reports before the copy is made cancels the copy, and a copy the store
    // applied after the page's removal is deleted again.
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
    void copyOverHttpsOnlyLater(const QNetworkCookie &cookie);
    void sendDueMarker();
    void onMarkerReported(const QByteArray &value);
    void makeCopiesDue();

    ProfileProvider m_profile;
    std::function<bool()> m_profileExists;
    QPointer<WebCookieJar> m_store;
    QHash<QString, QNetworkCookie> m_mirror;
    std::function<bool(const QNetworkCookie &)> m_purge;
    std::function<bool(const QNetworkCookie &)> m_overHttpsOnly;
    qint64 m_purgeUntilMs = 0;
    // A copy with the Secure flag asked of the store and not reported yet.
    struct Copy {
        QNetworkCookie plain;
        QByteArray marker;    // the marker set just before it
        bool guarded = false; // that marker has been reported
        bool cleared = false; // the plain one was removed before that marker
    };
    // A plain cookie to be set again with the flag once the store has reported a marker
    // set after the cookie's report; a removal reported before then drops it.
    struct Due {
        QNetworkCookie plain;
        bool markerSent = false; // the marker on its way was set after its report
    };
    QHash<QString, Due> m_copiesDue; // by keyOf
    QByteArray m_dueMarker; // empty: none on its way
    QHash<QString, Copy> m_copiesMade;
    // The markers on their way just before copies, with the copy's key.
    QHash<QByteArray, QString> m_copyMarkers;
    // Copies deleted again because the page had cleared the cookie: their removal is
    // not reported on either.
    QSet<QString> m_copiesTakenBack;
    bool m_live = false;
    QList<AsyncLatch> m_waits;
};
