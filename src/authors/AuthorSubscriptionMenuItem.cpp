/*
 * Turns an author and the subscription store into one menu row whose title, symbol and enabled
 * state are worked out from the store at the moment of asking. entry() gathers the three and adds
 * an action with its own copies of the store pointer and the author, so the row works without the
 * item that built it. The store is held weakly and tested for null before use, because it may be
 * destroyed first.
 */
#include "authors/AuthorSubscriptionMenuItem.h"

#include "core/Async.h"
#include "state/AppState.h"
#include "subscriptions/SubscriptionFeedStore.h"

using namespace Qt::StringLiterals;

namespace {

// The store may go (a closed application) before the toggle starts; once started,
// the store carries it.
QCoro::Task<> toggleOn(QPointer<SubscriptionFeedStore> store, AuthorReference author)
{
    if (!store)
        co_return;
    co_await store->toggle(std::move(author));
}

} // namespace

SubscriptionFeedStore *subscriptionFeedStoreOf(const AppState *appState)
{
    if (!appState || !appState->subscriptionStore())
        return nullptr;
    return qobject_cast<SubscriptionFeedStore *>(appState->subscriptionStore()->object());
}

AuthorSubscriptionMenuItem::AuthorSubscriptionMenuItem(SubscriptionFeedStore *store, AuthorReference author)
    : m_store(store), m_author(std::move(author))
{
}

bool AuthorSubscriptionMenuItem::isSubscribed() const
{
    return m_store && m_store->isSubscribed(m_author.personageID.value_or(QString()));
}

AuthorSubscriptionMenuItem::State AuthorSubscriptionMenuItem::state() const
{
    // The store's empty updating id means no change runs.
    if (m_store && m_author.personageID && !m_store->updatingAuthorID().isEmpty()
        && m_store->updatingAuthorID() == *m_author.personageID)
        return State::Busy;
    return isSubscribed() ? State::Subscribed : State::NotSubscribed;
}

QString AuthorSubscriptionMenuItem::title() const
{
    switch (state()) {
    case State::Busy: return u"正在处理…"_s;
    case State::Subscribed: return u"取消订阅"_s;
    case State::NotSubscribed: break;
    }
    return u"订阅该作家"_s;
}

QString AuthorSubscriptionMenuItem::symbol() const
{
    // Busy has no symbol of its own: the bell keeps following the stored subscription while the
    // title reads "正在处理…".
    return isSubscribed() ? u"bell.slash"_s : u"bell.badge"_s;
}

bool AuthorSubscriptionMenuItem::isEnabled() const
{
    if (!m_store || m_author.personageID.value_or(QString()).isEmpty())
        return false;
    // Another author's running change disables this row too, though its title stays the ordinary
    // one.
    return !m_store->isSyncingSubscriptions();
}

NativeMenuEntry AuthorSubscriptionMenuItem::entry() const
{
    NativeMenuEntry entry;
    entry.title = title();
    entry.systemImage = symbol();
    entry.isEnabled = isEnabled();
    entry.action = [store = m_store, author = m_author] { settle(toggleOn(store, author)); };
    return entry;
}
