/*
 * Loads the category groups for the chosen type and works out what the page should show. setType()
 * and appear() both go through restartTypeLoad(), which cancels the previous type load before it
 * starts a new one. Each load() records its own id, and after the await writes a result only while
 * that id is still the active one. Groups already listed stay in place during a reload, so
 * content() keeps reporting Listed.
 */
#include "authors/CategoryGroups.h"

#include "core/AppError.h"
#include "core/Async.h"
#include "state/AppState.h"

CategoryGroups::CategoryGroups(AppState *appState, QObject *parent) : QObject(parent), m_appState(appState) {}

CategoryGroups::~CategoryGroups()
{
    m_typeLoad.cancel();
    m_lifetime.cancel();
}

CategoryGroups::Content CategoryGroups::content() const
{
    if (m_isLoading && m_groups.isEmpty())
        return Content::Loading;
    if (m_errorMessage && m_groups.isEmpty())
        return Content::Failed;
    if (m_groups.isEmpty())
        return Content::Empty;
    return Content::Listed;
}

QString CategoryGroups::symbol() const
{
    return CategoryTypes::symbol(m_loadedType.value_or(m_type));
}

QString CategoryGroups::sheetType() const
{
    return CategoryTypes::rawValue(m_loadedType.value_or(m_type));
}

QCoro::Task<> CategoryGroups::load(CancellationToken token)
{
    if (!m_appState)
        co_return;
    const QPointer<CategoryGroups> self(this);
    // m_type can change during the await; the copy keeps the request and m_loadedType in
    // agreement.
    const CategoryType requested = m_type;
    const QUuid loadID = QUuid::createUuid();
    m_activeLoadID = loadID;
    m_isLoading = true;
    m_errorMessage.reset();
    Q_EMIT changed();

    std::exception_ptr failure;
    QList<CategoryGroup> groups;
    try {
        // An unusable address reaches the banner through makeClient itself.
        APIClient client = m_appState->makeClient(true);
        // Either token ends the request: the caller's or the one the destructor cancels.
        const LinkedCancellation cancellation({token, m_lifetime});
        client.setCancellation(cancellation.token());
        groups = co_await client.fetchCategoryGroups(CategoryTypes::rawValue(requested));
    } catch (...) {
        failure = std::current_exception();
    }
    // A superseded or cancelled load drops its outcome and leaves the flag to the newer one.
    if (!self || m_activeLoadID != loadID || token.isCancelled())
        co_return;
    if (!failure) {
        m_groups = std::move(groups);
        m_loadedType = requested;
    } else {
        // Emptying the list is what lets content() report Failed.
        m_groups.clear();
        m_errorMessage = ::errorMessage(failure);
    }
    m_isLoading = false;
    Q_EMIT changed();
}

void CategoryGroups::appear()
{
    m_onScreen = true;
    restartTypeLoad();
}

void CategoryGroups::disappear()
{
    m_onScreen = false;
    m_typeLoad.cancel();
}

// Off screen the type is just recorded; the next appear() loads it.
void CategoryGroups::setType(CategoryType type)
{
    if (type == m_type)
        return;
    m_type = type;
    Q_EMIT changed();
    if (m_onScreen)
        restartTypeLoad();
}

void CategoryGroups::restartTypeLoad()
{
    m_typeLoad.cancel();
    m_typeLoad = CancellationToken();
    settle(load(m_typeLoad));
}
