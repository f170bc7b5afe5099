/*
 * Declares a class that answers the application's session interface by handing the calls to one
 * manager it holds for its whole life. State is turned into the application's type on the way out,
 * and requests give back QCoro tasks.
 */
#pragma once

#include "state/AppNeighbours.h"

#include <memory>

struct DoubanConnectionState;

// The application's Douban session port over the real session manager, which it owns.
class DoubanSessionAdapter final : public DoubanSessionPort {
public:
    // Takes ownership of `manager`, which must not be null: the destructor and the forwarding
    // methods use it without a check.
    explicit DoubanSessionAdapter(std::unique_ptr<DoubanSessionManager> manager);
    ~DoubanSessionAdapter() override;

    // Static, so the change callback can use it without holding on to an adapter.
    static DoubanSessionState convert(const DoubanConnectionState &state);

    DoubanSessionState state() const override;
    void setOnStateChange(StateHandler handler) override;
    QCoro::Task<> ready() override;
    void disconnect() override;
    void beginLogin() override;
    void cancelLogin() override;
    QCoro::Task<DoubanAuthProfile> resolveLogin(QList<QNetworkCookie> cookies, CancellationToken token) override;
    QCoro::Task<BookDetail> fetchBookDetail(QString subjectID, std::optional<QString> isbnHint,
                                            CancellationToken token) override;
    QCoro::Task<DoubanBookLookup> lookupBook(QString isbn, CancellationToken token) override;
    QCoro::Task<AuthorWorksPage> fetchAuthorWorks(QString personageID, qint64 start, qint64 count,
                                                  CancellationToken token) override;
    QCoro::Task<DoubanWorksPage> fetchWorksPage(QString personageID, qint64 start, qint64 count,
                                                CancellationToken token) override;
    QCoro::Task<QList<DoubanAuthorSearchResult>> searchAuthors(QString keyword, qint64 start, qint64 count,
                                                               CancellationToken token) override;
    // Lends the manager without giving up ownership; the pointer must not be deleted or kept past
    // the adapter's life.
    DoubanSessionManager *manager() const override { return m_manager.get(); }

private:
    std::unique_ptr<DoubanSessionManager> m_manager;
};
