/*
 * Passes account changes and refresh requests on to the feed store it owns, and shows the store's
 * errors in whichever account scope was attached last.
 */
#include "subscriptions/SubscriptionFeedStoreNeighbour.h"

#include "state/AccountScope.h"

SubscriptionFeedStoreNeighbour::SubscriptionFeedStoreNeighbour(SubscriptionFeedStore::Options options)
    : m_store(std::move(options))
{
    m_store.setOnError([this](const QString &text) {
        // Null before attach() and after the scope's destruction; the text is then dropped.
        if (m_scope)
            m_scope->showAPIError(text);
    });
}

void SubscriptionFeedStoreNeighbour::attach(AccountScope *scope)
{
    m_scope = scope;
}

void SubscriptionFeedStoreNeighbour::configure(const QString &baseURL, const QString &userID)
{
    m_store.configure(baseURL, userID);
}

void SubscriptionFeedStoreNeighbour::synchronizeSubscriptions()
{
    // Failures are published by the store.
    settle(m_store.synchronizeSubscriptions(SubscriptionFeedStore::Refresh{}));
}
