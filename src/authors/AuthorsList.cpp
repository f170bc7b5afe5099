#include "authors/AuthorsList.h"

#include "authors/AuthorSubscriptionMenuItem.h"
#include "authors/AuthorText.h"
#include "core/AppError.h"
#include "core/Async.h"
#include "state/AppState.h"
#include "subscriptions/SubscriptionFeedStore.h"

AuthorsList::AuthorsList(AppState *appState, QObject *parent) : QObject(parent), m_appState(appState)
{
    // An author added in the search window: the running load, if any, is all there is.
    connect(appState, &AppState::authorCollectionRevisionChanged, this, [this] { settle(load()); });
}

AuthorsList::~AuthorsList()
{
    m_lifetime.cancel();
}

void AuthorsList::setSearchText(const QString &text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    Q_EMIT changed();
}

QList<CategoryGroup> AuthorsList::displayedAuthors() const
{
    return AuthorText::filterAuthors(m_authors, m_searchText);
}

AuthorsList::Content AuthorsList::content() const
{
    if (m_isLoading && m_authors.isEmpty())
        return Content::Loading;
    if (m_errorMessage && m_authors.isEmpty())
        return Content::Failed;
    if (m_authors.isEmpty())
        return Content::Empty;
    return displayedAuthors().isEmpty() ? Content::NoMatch : Content::Listed;
}

QCoro::Task<> AuthorsList::load(CancellationToken token)
{
    if (m_isLoading || !m_appState)
        co_return;
    const Liveness live(this, m_lifetime);
    m_isLoading = true;
    m_errorMessage.reset();
    Q_EMIT changed();

    std::exception_ptr failure;
    try {
        // An unusable address is shown in the banner by makeClient itself.
        APIClient client = m_appState->makeClient(true);
        const LinkedCancellation cancellation({token, m_lifetime});
        client.setCancellation(cancellation.token());
        QList<CategoryGroup> groups = co_await client.fetchShelfAuthors();
        if (!live)
            co_return;
        QList<CategoryGroup> withAuthor;
        for (CategoryGroup &group : groups) {
            if (group.authorId)
                withAuthor.append(std::move(group));
        }
        m_authors = std::move(withAuthor);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!live)
        co_return;
    // The caller's own cancellation is no failure of the list; any other error is.
    if (failure && !token.isCancelled())
        m_errorMessage = ::errorMessage(failure);
    m_isLoading = false;
    Q_EMIT changed();
}

QCoro::Task<> AuthorsList::appear(CancellationToken token)
{
    const Liveness live(this, m_lifetime);
    if (m_authors.isEmpty())
        co_await load(token);
    if (!live || token.isCancelled() || !m_appState)
        co_return;
    // Awaited, so that the appearance ends with the menus' subscription state read
    // anew; a refresh asked for while a change runs ends with that change.
    SubscriptionFeedStore *store = subscriptionFeedStoreOf(m_appState);
    if (!store) {
        m_appState->subscriptionStore()->synchronizeSubscriptions();
        co_return;
    }
    // Named first: GCC 12 destroys a braced temporary inside co_await twice.
    auto refreshing = store->synchronizeSubscriptions(SubscriptionFeedStore::Refresh{});
    co_await std::move(refreshing);
}
