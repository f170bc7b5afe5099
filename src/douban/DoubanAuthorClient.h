#pragma once

#include "backend/AuthorRecords.h"
#include "core/Cancellation.h"
#include "douban/DoubanRecords.h"
#include "douban/DoubanSessionManager.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>


// Douban author search and an author's works, read with the session's cookies through
// the session manager's request layer. A small value made per use; every call reads
// afresh, except that works collection ids are cached in the session manager
// (collectionIDs(), emptied by sign-out and sign-in).
//
// Failures: DoubanSessionError (notConnected without a session cookie for the
// address, expired, requestRejected, invalidResponse), transport errors and
// CancelledError, which also ends a call whose manager has gone.
class DoubanAuthorClient {
public:
    explicit DoubanAuthorClient(DoubanSessionManager *session);

    // Author hits of the search site's book search, in page order: `start` counts every
    // item of the page, at most `count` hits are taken. A blank keyword returns nothing
    // without a request. A hit whose personage id cannot be learned keeps the page's
    // item id.
    QCoro::Task<QList<DoubanAuthorSearchResult>> searchAuthors(QString keyword, qint64 start, qint64 count,
                                                               CancellationToken token = {}) const;

    // The first page: the author's header and one page of works. `count` is the number
    // of records Douban returned (start + count is where the next page starts) and
    // `hasMore` tells whether records remain after that position.
    QCoro::Task<AuthorWorksPage> fetchAuthorWorks(QString personageID, qint64 start, qint64 count,
                                                  CancellationToken token = {}) const;
    // A further page; the works collection id comes from the cache when it is there.
    QCoro::Task<DoubanWorksPage> fetchWorksPage(QString personageID, qint64 start, qint64 count,
                                                CancellationToken token = {}) const;

    // ---- Pure steps, exposed for tests ------------------------------------------------

    // The data object the search page assigns to window.__DATA__ (the first object
    // assigned, read up to its own closing brace), decoded. Throws
    // DoubanSessionError::invalidResponse without one or when it does not decode.
    static DoubanAuthorSearchPage parseSearchPage(const QString &html);
    // The personage id of a "<cookie domain>/personage/<digits>" address in `text`.
    static std::optional<QString> personageIDIn(const QString &text, const QString &cookieDomain);
    // The work of one record; none without subject, subject id or title.
    static std::optional<AuthorWork> mapWork(const DoubanWorkResponse &work);
    // The large image's address, else the normal one's.
    static std::optional<QString> picture(const std::optional<DoubanWorkSubject::Cover> &cover);

private:
    struct Personage {
        DoubanPersonageResponse record;
        QString cookieHeader;
    };
    struct Works {
        QList<AuthorWork> works;
        qint64 total = 0;
        qint64 returned = 0;
    };

    QCoro::Task<std::optional<QString>> resolvePersonageID(QString authorURL, CancellationToken token) const;
    QCoro::Task<Personage> fetchPersonage(QString personageID, CancellationToken token) const;
    QString collectionIDFrom(const DoubanPersonageResponse &record, const QString &personageID) const;
    QCoro::Task<QString> collectionIDFor(QString personageID, CancellationToken token) const;
    QCoro::Task<Works> fetchWorks(QString collectionID, QString personageID, qint64 start, qint64 count,
                                  std::optional<QString> cookieHeader, CancellationToken token) const;

    QPointer<DoubanSessionManager> m_session;
};
