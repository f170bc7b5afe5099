/*
 * Carries out the store's subscription calls through an APIClient. Each operation gets its own
 * client from clientFor, fitted with that call's token, and awaits the matching client method;
 * results and failures pass through unchanged.
 */
#include "subscriptions/AuthorSubscriptionRemote.h"

#include "core/Network.h"

std::shared_ptr<AuthorSubscriptionRemote> APIAuthorSubscriptionRemote::make(const QString &baseURL,
                                                                           const QString &userID)
{
    return std::make_shared<APIAuthorSubscriptionRemote>(APIClient::make(baseURL, userID, Network::shared()));
}

// Works on a copy, so one call's token is not left in m_client for the next call.
APIClient APIAuthorSubscriptionRemote::clientFor(CancellationToken token) const
{
    APIClient client = m_client;
    client.setCancellation(std::move(token));
    return client;
}

// Each operation awaits inside its own frame: the client copy lives until the answer.
QCoro::Task<QList<SubscribedAuthor>> APIAuthorSubscriptionRemote::fetchAuthorSubscriptions(CancellationToken token)
{
    const APIClient client = clientFor(std::move(token));
    co_return co_await client.fetchAuthorSubscriptions();
}

QCoro::Task<SubscribedAuthor> APIAuthorSubscriptionRemote::subscribeAuthor(AuthorReference author,
                                                                           CancellationToken token)
{
    // A local in the coroutine's frame; returning the client's task without awaiting it here would
    // destroy the client before the answer.
    const APIClient client = clientFor(std::move(token));
    co_return co_await client.subscribeAuthor(author);
}

QCoro::Task<> APIAuthorSubscriptionRemote::unsubscribeAuthor(QString id, CancellationToken token)
{
    const APIClient client = clientFor(std::move(token));
    co_await client.unsubscribeAuthor(id);
}

QCoro::Task<> APIAuthorSubscriptionRemote::importAuthorSubscriptions(QList<SubscribedAuthor> authors,
                                                                     QString migrationID, CancellationToken token)
{
    // The list and the id are parameters by value, so they too stay alive in the frame during the
    // import.
    const APIClient client = clientFor(std::move(token));
    co_await client.importAuthorSubscriptions(authors, migrationID);
}
