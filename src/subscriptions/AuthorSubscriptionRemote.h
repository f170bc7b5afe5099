#pragma once

#include "backend/APIClient.h"
#include "backend/AuthorRecords.h"
#include "core/Cancellation.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

// The backend's list of the reader's subscribed authors, as the feed store uses it.
// Each call runs under the store's token: firing it aborts the request, which then
// fails with a cancellation.
class AuthorSubscriptionRemote {
public:
    virtual ~AuthorSubscriptionRemote() = default;

    // In the backend's order.
    virtual QCoro::Task<QList<SubscribedAuthor>> fetchAuthorSubscriptions(CancellationToken token) = 0;
    // The author as the backend stored it.
    virtual QCoro::Task<SubscribedAuthor> subscribeAuthor(AuthorReference author, CancellationToken token) = 0;
    virtual QCoro::Task<> unsubscribeAuthor(QString id, CancellationToken token) = 0;
    // The one-time import of a list an older feed file kept; `migrationID` lets the
    // backend recognise a repeated attempt.
    virtual QCoro::Task<> importAuthorSubscriptions(QList<SubscribedAuthor> authors, QString migrationID,
                                                    CancellationToken token) = 0;
};

// The backend client in that role, without an error handler: failures reach only the
// store, which reports them itself.
class APIAuthorSubscriptionRemote final : public AuthorSubscriptionRemote {
public:
    explicit APIAuthorSubscriptionRemote(APIClient client) : m_client(std::move(client)) {}

    // The client of the process-wide manager; throws APIClientError::invalidBaseURL
    // for an address without a scheme.
    static std::shared_ptr<AuthorSubscriptionRemote> make(const QString &baseURL, const QString &userID);

    QCoro::Task<QList<SubscribedAuthor>> fetchAuthorSubscriptions(CancellationToken token) override;
    QCoro::Task<SubscribedAuthor> subscribeAuthor(AuthorReference author, CancellationToken token) override;
    QCoro::Task<> unsubscribeAuthor(QString id, CancellationToken token) override;
    QCoro::Task<> importAuthorSubscriptions(QList<SubscribedAuthor> authors, QString migrationID,
                                            CancellationToken token) override;

private:
    APIClient clientFor(CancellationToken token) const;

    APIClient m_client;
};
