/*
 * Forwards the application's Douban session calls to one owned manager and translates the
 * manager's connection state into the application's own type. State passes through convert() on
 * its way out, both when it is asked for and when the manager reports a change. Login and
 * readiness calls go straight to the manager, while book and author requests go to client code
 * that is lent a raw pointer to it. That pointer is valid only while the adapter lives.
 */
#include "app/DoubanSessionAdapter.h"

#include "douban/DoubanAuthorClient.h"
#include "douban/DoubanBookClient.h"
#include "douban/DoubanSessionManager.h"

DoubanSessionAdapter::DoubanSessionAdapter(std::unique_ptr<DoubanSessionManager> manager)
    : m_manager(std::move(manager))
{
}

DoubanSessionAdapter::~DoubanSessionAdapter()
{
    // The manager may report a last change while it goes away; nobody listens then.
    m_manager->setOnStateChange({});
}

DoubanSessionState DoubanSessionAdapter::convert(const DoubanConnectionState &state)
{
    switch (state.kind) {
    // The one kind that carries its expiry time over; the other kinds are given no expiry,
    // whatever the manager's state holds.
    case DoubanConnectionState::Kind::Connected: return DoubanSessionState::connected(state.expiresAt);
    case DoubanConnectionState::Kind::Connecting: return {DoubanSessionState::Kind::Connecting, std::nullopt};
    case DoubanConnectionState::Kind::Expired: return {DoubanSessionState::Kind::Expired, std::nullopt};
    // Leaves the switch for the default-constructed state below, as would a value outside the
    // enum. Without a default label, a compiler can warn when a new kind is added and not handled.
    case DoubanConnectionState::Kind::Disconnected: break;
    }
    return {};
}

DoubanSessionState DoubanSessionAdapter::state() const
{
    return convert(m_manager->state());
}

void DoubanSessionAdapter::setOnStateChange(StateHandler handler)
{
    // An empty handler is passed on as empty. Wrapped in the lambda below, it would reach the
    // manager as a callable that looks set but fails at the first state change.
    if (!handler) {
        m_manager->setOnStateChange({});
        return;
    }
    // The lambda owns the handler and does not capture the adapter, which works because convert()
    // is static.
    m_manager->setOnStateChange(
        [handler = std::move(handler)](const DoubanConnectionState &state) { handler(convert(state)); });
}

QCoro::Task<> DoubanSessionAdapter::ready()
{
    return m_manager->ready();
}

void DoubanSessionAdapter::disconnect()
{
    m_manager->disconnect();
}

void DoubanSessionAdapter::beginLogin()
{
    m_manager->beginLogin();
}

void DoubanSessionAdapter::cancelLogin()
{
    m_manager->cancelLogin();
}

QCoro::Task<DoubanAuthProfile> DoubanSessionAdapter::resolveLogin(QList<QNetworkCookie> cookies,
                                                                  CancellationToken token)
{
    return m_manager->resolveLogin(std::move(cookies), std::move(token));
}

QCoro::Task<BookDetail> DoubanSessionAdapter::fetchBookDetail(QString subjectID, std::optional<QString> isbnHint,
                                                              CancellationToken token)
{
    // The manager is only lent through get(); the by-value arguments are moved on, so they must
    // not be read after this call.
    return DoubanBookClient::fetchBookDetail(m_manager.get(), std::move(subjectID), std::move(isbnHint),
                                             std::move(token));
}

QCoro::Task<DoubanBookLookup> DoubanSessionAdapter::lookupBook(QString isbn, CancellationToken token)
{
    return DoubanBookClient::lookupBook(m_manager.get(), std::move(isbn), std::move(token));
}

QCoro::Task<AuthorWorksPage> DoubanSessionAdapter::fetchAuthorWorks(QString personageID, qint64 start, qint64 count,
                                                                    CancellationToken token)
{
    // The paging values go through as given; no limit is applied to them here.
    return DoubanAuthorClient(m_manager.get()).fetchAuthorWorks(std::move(personageID), start, count, std::move(token));
}

QCoro::Task<DoubanWorksPage> DoubanSessionAdapter::fetchWorksPage(QString personageID, qint64 start, qint64 count,
                                                                  CancellationToken token)
{
    return DoubanAuthorClient(m_manager.get()).fetchWorksPage(std::move(personageID), start, count, std::move(token));
}

QCoro::Task<QList<DoubanAuthorSearchResult>> DoubanSessionAdapter::searchAuthors(QString keyword, qint64 start,
                                                                                 qint64 count, CancellationToken token)
{
    return DoubanAuthorClient(m_manager.get()).searchAuthors(std::move(keyword), start, count, std::move(token));
}
