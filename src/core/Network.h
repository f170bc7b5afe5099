#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QUrl>

#include <chrono>
#include <optional>

class QNetworkDiskCache;
class QNetworkReply;

// The one place that configures network access. Everything lives on the GUI thread.
namespace Network {

// The process-wide manager ("the shared URL session"): redirects that lower security
// are refused, and its disk cache is the shared HTTP cache below.
QNetworkAccessManager *shared();

// The shared HTTP disk cache in the cache folder. Image answers are kept here; the
// settings show its size and can clear it. Backend answers never enter it.
QNetworkDiskCache *diskCache();

// Browser identities the Douban sites see: the session's reads send the short one,
// the sign-in transport and its captcha page the full Safari text.
inline constexpr char kDoubanUserAgent[] = "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15";
inline constexpr char kSafariUserAgent[] = "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 "
                                           "(KHTML, like Gecko) Version/17.0 Safari/605.1.15";

// How one kind of request goes out: its time-out, whether the HTTP cache takes part,
// whether redirects are followed, the browser identity and the largest answer
// accepted. Every client of the program takes its settings from one of the policies
// below.
struct RequestPolicy {
    enum class Redirects {
        FollowSafe, // followed unless they lower security (https to http)
        SameOrigin, // followed only to the same scheme, host and port; any other fails the request
        Refuse,     // never followed by Qt; a client that follows some does so itself
    };

    std::chrono::milliseconds timeout{60'000}; // of waiting for the peer, not of the whole transfer
    bool usesHttpCache = false;                // false: neither read from nor written to the disk cache
    Redirects redirects = Redirects::FollowSafe;
    QByteArray userAgent;  // empty: Qt's own
    qint64 maxAnswerBytes; // the answer body is cut off beyond this

    // The backend REST API: answers depend on "x-user-id", which a URL-keyed cache
    // cannot see. The backend trusts that header, so it and the request body never
    // follow a redirect to another host. 60 s, 20 MB.
    static RequestPolicy backend();
    // Pictures: through the HTTP cache. 60 s, 64 MiB.
    static RequestPolicy images();
    // Cookie-authenticated Douban reads: redirects are followed by hand, only to
    // Douban's own addresses. 60 s, 5 MB.
    static RequestPolicy douban();
    // The Douban accounts service during a sign-in. 25 s, 5 MB.
    static RequestPolicy doubanAccounts();
    // The update feed. 30 s, 1 MB.
    static RequestPolicy updateFeed();
    // Questions to the Exa answer API: an answer may take long, redirects are never
    // followed, and an answer of 5,000,000 bytes or more is refused. 90 s.
    static RequestPolicy exaAnswers();
};

// A request for `url` configured by `policy`. The answer cap travels with it and
// holds once the request is sent with send().
QNetworkRequest makeRequest(const QUrl &url, const RequestPolicy &policy);

// Sends `request` with `verb` (and `body`, when given) and reads the answer as it
// arrives: once its announced length or the bytes received pass the cap of the
// request's policy, the reply is aborted, so no more than the cap is ever held.
// Read the body of such a reply with takeBody(), not readAll().
QNetworkReply *send(QNetworkAccessManager *manager, const QNetworkRequest &request, const QByteArray &verb = "GET",
                    const std::optional<QByteArray> &body = std::nullopt);

// True when the cap cut the reply off. Check this before anything else: the reply
// then ends with OperationCanceledError.
bool answerTooLarge(const QNetworkReply &reply);
// The body of a finished reply sent with send() (once: it is handed over).
QByteArray takeBody(QNetworkReply &reply);

// True when a finished reply failed in transport: no connection, a time-out, an
// abort, also after the status line arrived (a body cut short, a time-out after the
// headers). A completed answer with an HTTP error status is not a transport failure.
bool failedInTransport(const QNetworkReply &reply);

} // namespace Network
