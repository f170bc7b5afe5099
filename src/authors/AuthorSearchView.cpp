/*
 * Holds the author search's state and changes it through three coroutines: a search, the load of
 * the collected authors and an add. A search or an add sets its busy mark before it waits and
 * clears it afterwards, so a repeated call in between returns at once. Results go into members,
 * changed() tells listeners to read them, and content() works out from them which page to show.
 * After a wait, each coroutine checks that this object still exists before it touches a member.
 */
#include "authors/AuthorSearchView.h"

#include "core/AppError.h"
#include "core/Async.h"
#include "state/AppState.h"

namespace {

// The task itself was cancelled (not merely its request).
bool isTaskCancellation(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CancelledError &) {
        return true;
    } catch (...) {
    }
    return false;
}

} // namespace

AuthorSearchView::AuthorSearchView(AppState *appState, QString initialQuery, QObject *parent)
    : QObject(parent), m_appState(appState), m_query(std::move(initialQuery))
{
}

AuthorSearchView::~AuthorSearchView()
{
    // search() gets this token only from appear(), so a search submitted later is not ended here.
    m_appearance.cancel();
    m_lifetime.cancel();
}

AppState *AuthorSearchView::appState() const
{
    return m_appState;
}

// The order of the tests is the priority: a running search hides an older selection, and a
// selection hides the list of hits.
AuthorSearchView::Content AuthorSearchView::content() const
{
    if (m_isSearching)
        return Content::Searching;
    if (m_selected)
        return Content::Works;
    if (!m_results.isEmpty())
        return Content::Results;
    return m_hasSearched ? Content::NoHits : Content::Prompt;
}

bool AuthorSearchView::isAuthorAdded(const AuthorReference &author) const
{
    // m_added holds personage ids where known, while m_adding is keyed by author.id; lookups and
    // inserts must keep to the same key.
    return m_added.contains(author.personageID.value_or(author.id));
}

void AuthorSearchView::setQuery(const QString &query)
{
    // The field reports its text on each edit and again on submit; the second report stops here
    // without a signal.
    if (query == m_query)
        return;
    m_query = query;
    if (m_query.trimmed().isEmpty()) {
        m_results.clear();
        m_selected.reset();
        m_errorMessage.reset();
        m_hasSearched = false;
    }
    Q_EMIT changed();
}

void AuthorSearchView::selectAuthor(const AuthorReference &author)
{
    m_selected = author;
    Q_EMIT changed();
}

QCoro::Task<> AuthorSearchView::search(CancellationToken token)
{
    const QString keyword = m_query.trimmed();
    if (keyword.isEmpty() || m_isSearching || !m_appState)
        co_return;
    const QPointer<AuthorSearchView> self(this);
    m_isSearching = true;
    m_hasSearched = true;
    m_errorMessage.reset();
    Q_EMIT changed();

    // No lifetime link: a submitted search outlives the window and lands nowhere.
    std::exception_ptr failure;
    QList<DoubanAuthorSearchResult> hits;
    try {
        hits = co_await m_appState->searchAuthors(keyword, 0, kSearchCount, token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // A failure leaves the earlier hits and selection in place, so the previous page comes back
    // with the error beside it.
    if (!failure) {
        m_results = std::move(hits);
        if (m_results.isEmpty())
            m_selected.reset();
        else
            m_selected = m_results.first().author;
    } else if (!isTaskCancellation(failure)) {
        // The banner already has it (unless it was a request cancellation).
        m_errorMessage = ::errorMessage(failure);
    }
    m_isSearching = false;
    Q_EMIT changed();
}

QCoro::Task<> AuthorSearchView::loadAddedAuthorIDs(CancellationToken token)
{
    if (!m_appState)
        co_return;
    const Liveness live(this, m_lifetime);
    QList<CategoryGroup> groups;
    try {
        APIClient client = m_appState->makeClient(false);
        // Joins the caller's token with m_lifetime, which the destructor cancels.
        const LinkedCancellation cancellation({token, m_lifetime});
        client.setCancellation(cancellation.token());
        groups = co_await client.fetchShelfAuthors();
    } catch (...) {
        co_return; // nothing known: every author counts as not added
    }
    if (!live || token.isCancelled())
        co_return;
    QSet<QString> added;
    for (const CategoryGroup &group : groups) {
        if (group.authorId)
            added.insert(*group.authorId);
    }
    m_added = std::move(added);
    Q_EMIT changed();
}

QCoro::Task<> AuthorSearchView::addAuthor(AuthorReference author)
{
    if (!author.personageID || author.personageID->isEmpty() || !m_appState)
        co_return;
    if (m_adding.contains(author.id) || m_added.contains(*author.personageID))
        co_return;
    const QPointer<AuthorSearchView> self(this);
    const QPointer<AppState> appState = m_appState;
    m_adding.insert(author.id);
    m_errorMessage.reset();
    Q_EMIT changed();

    // Not tied to the window: a late success still counts for the authors page.
    std::exception_ptr failure;
    CategoryGroup stored;
    try {
        APIClient client = appState->makeClient(false);
        stored = co_await client.addAuthor(author);
    } catch (...) {
        failure = std::current_exception();
    }
    // This stands before the self test so that the revision rises, say from 4 to 5, even when the
    // view is gone.
    if (!failure && appState)
        appState->setAuthorCollectionRevision(appState->authorCollectionRevision() + 1);
    if (!self)
        co_return;
    if (!failure)
        m_added.insert(stored.authorId.value_or(*author.personageID));
    else if (!isTaskCancellation(failure))
        m_errorMessage = ::errorMessage(failure);
    // Runs after success and failure alike, so a failed add can be tried again.
    m_adding.remove(author.id);
    Q_EMIT changed();
}

void AuthorSearchView::appear()
{
    // Ends an earlier start-up pair, then gives the new pair a token that is not yet cancelled.
    m_appearance.cancel();
    m_appearance = CancellationToken();
    if (!m_query.trimmed().isEmpty())
        settle(search(m_appearance));
    settle(loadAddedAuthorIDs(m_appearance));
}

void AuthorSearchView::disappear()
{
    m_appearance.cancel();
}
