#pragma once

#include "core/Cancellation.h"
#include "subscriptions/ExaAnswerRecords.h"
#include "subscriptions/ExaSearchQuery.h"
#include "subscriptions/SubscriptionFeedItem.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

class QNetworkAccessManager;

// One request to the Exa answer endpoint: QNetworkRequest carries neither the method
// nor the body.
struct ExaRequest {
    QNetworkRequest request;
    QByteArray verb;
    QByteArray body;
};

// The Exa client: the request of a question, its transport, the reading and checking
// of an answer, the status check and the masking of error texts. Every operation but
// fetch() works on values only and may run on any thread, several at once.
class SubscriptionFeedClient {
public:
    // The time a question may wait for the server.
    static constexpr std::chrono::milliseconds kTimeout{90'000};

    // Asks one question and returns the entries its answer proves. GUI thread; the
    // answer is read off it. Throws ExaError (a blank key before anything is sent; a
    // time-out as transport(-1001)), or CancelledError once `token` fires: only a
    // caller's cancellation is silent.
    static QCoro::Task<QList<SubscriptionFeedItem>> fetch(ExaSearchQuery query, QString apiKey,
                                                          CancellationToken token = {},
                                                          std::chrono::milliseconds timeout = kTimeout);
    // The manager every question goes through: cookies are neither kept nor sent,
    // nothing is cached, no redirect is followed. Made on first use, kept for the
    // process.
    static QNetworkAccessManager *session();
    // https, or http towards this machine only (a test's server).
    static bool isAcceptedEndpoint(const QUrl &url);

    // The answer endpoint, an installation setting (CORVANTA_EXA_ANSWER_URL).
    static QUrl endpoint();
    // Lets a test point the client at its own server: only https, or http on the
    // loopback interface, is taken. An empty URL restores the installation's.
    static bool setEndpointForTesting(const QUrl &url);

    // The question as a POST with the "x-api-key" header. The key is trimmed once and
    // only the trimmed key is sent. Throws ExaError::missingKey for a blank key and
    // ExaError::unauthorized for one holding a control character (a pasted line
    // break would split the header); nothing is built then.
    static ExaRequest request(const ExaSearchQuery &query, const QString &apiKey);
    // The JSON schema the structured answer must follow, for the kind's list.
    static QJsonObject outputSchema(SubscriptionContentKind kind);
    static QString systemPrompt();

    // The entries an answer proves, in the answer's order. Throws the status check's
    // ExaError::http, or ExaError::invalidResponse for an answer that cannot be read
    // or that holds an in-year event its citations do not back.
    static QList<SubscriptionFeedItem> parse(const QByteArray &body, int status, const ExaSearchQuery &query);
    // An http(s) address with a host and no user info, without fragment and tracking
    // query items; none otherwise.
    static std::optional<QUrl> safeURL(const QString &text);
    // A canonical "yyyy-MM-dd" date as midnight in Asia/Shanghai; none otherwise.
    static std::optional<QDateTime> parseDate(const std::optional<QString> &text);

    // Returns when `status` is allowed; otherwise throws ExaError::http with the reason
    // the body gives (or the status's own), masked.
    static void checkStatus(int status, const QList<int> &allowed, const QByteArray &data,
                            const std::optional<QString> &apiKey);
    // The text with the key (as given and trimmed) and every UUID masked, white space
    // folded and cut to 600 graphemes.
    static QString redacted(const QString &text, const std::optional<QString> &apiKey);

private:
    static QList<SubscriptionFeedItem> parsePersonal(const QByteArray &answerData, const QList<ExaCitation> &citations,
                                                     const ExaSearchQuery &query);
    static std::optional<QString> errorDetail(const QByteArray &data);
};
