#pragma once

#include "core/AppError.h"
#include "core/Cancellation.h"
#include "douban/DoubanHosts.h"
#include "recommendations/DoubanHomeSnapshot.h"

#include <QDateTime>
#include <QNetworkProxy>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

// The home-page reader's own failure: no usable page.
class DoubanHomeError : public AppError {
public:
    DoubanHomeError();
    static const QString &unavailableText();
};

// Reads the root page of the Douban book site without signing in and turns its three
// sections (new books, reading events, book news) into a snapshot. A small value made
// per use; it keeps nothing between reads.
//
// The read is anonymous: it goes through a network manager of its own whose cookie
// jar neither sends nor keeps anything, so neither the signed-in session nor a cookie
// the page sets can travel with it.
class DoubanHomeClient {
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{25'000};
    static inline const QByteArray kUserAgent =
        QByteArrayLiteral("Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15");

    explicit DoubanHomeClient(DoubanHosts hosts = DoubanHosts::production());

    // Tests reach the fake server through a proxy and shorten the time-out.
    void setProxy(const QNetworkProxy &proxy) { m_proxy = proxy; }
    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }

    // The book site's root page: the address read, the Referer sent, the base of
    // relative links and what the page's "打开豆瓣" opens.
    static QUrl homeURL(const DoubanHosts &hosts);
    QUrl homeURL() const { return homeURL(m_hosts); }

    // Loads and parses the page off the GUI thread. Throws DoubanHomeError for an
    // answer that is not status 200 from the book host with UTF-8 text, or when all
    // three sections failed; NetworkError for a transport failure (a time-out
    // included, never read as a cancellation); CancelledError when `token` fires.
    QCoro::Task<DoubanHomeSnapshot> fetch(CancellationToken token = {}) const;

    // ---- Pure steps, exposed for tests --------------------------------------------------

    // Parses a page; links are resolved against `home`. Throws DoubanHomeError when
    // every section failed, HtmlDocumentError when no document can be built.
    static DoubanHomeSnapshot parse(const QString &html, const QUrl &home, const QDateTime &now);
    // The page without script and style blocks, with a UTF-8 charset declaration after
    // a literal "<head>".
    static QString prepareMarkup(const QString &html);
    // Runs of white space folded to one blank, trimmed; none when nothing is left.
    static std::optional<QString> foldedText(const QString &text);
    // An absolute http(s) address with a host, resolved against `home`; none otherwise.
    static std::optional<QUrl> webAddress(const std::optional<QString> &text, const QUrl &home);
    // The address inside a style's "url(...)", resolved as webAddress does.
    static std::optional<QString> backgroundImage(const std::optional<QString> &style, const QUrl &home);

private:
    DoubanHosts m_hosts;
    std::optional<QNetworkProxy> m_proxy;
    std::chrono::milliseconds m_timeout = kDefaultTimeout;
};
