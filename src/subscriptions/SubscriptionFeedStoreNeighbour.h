#pragma once

#include "state/AppNeighbours.h"
#include "subscriptions/SubscriptionFeedStore.h"

#include <QPointer>

class AccountScope;

// The feed store as the application state reaches it: failures go to the banner of
// the attached account while it exists.
class SubscriptionFeedStoreNeighbour final : public SubscriptionStorePort {
public:
    explicit SubscriptionFeedStoreNeighbour(SubscriptionFeedStore::Options options);

    void attach(AccountScope *scope) override;
    void configure(const QString &baseURL, const QString &userID) override;
    void synchronizeSubscriptions() override;
    QObject *object() override { return &m_store; }
    SubscriptionFeedStore *store() { return &m_store; }

private:
    SubscriptionFeedStore m_store;
    QPointer<AccountScope> m_scope;
};
