#pragma once

#include "backend/BookDetail.h"
#include "core/Cancellation.h"
#include "douban/DoubanBookLookup.h"
#include "douban/DoubanHosts.h"
#include "douban/DoubanSessionManager.h"

#include <QPointer>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <optional>

struct DoubanSearchResponse;

// Finds a Douban book by ISBN and reads book pages, lending the session's Cookie
// header for each read. A small value made per call; it keeps no state between
// calls. Reads go through the session manager's request layer (Douban addresses
// only, answer size capped); page parsing runs on a worker thread.
//
// Failures: APIClientError::server with "请输入有效的 ISBN", "未找到该 ISBN 对应的图书",
// "请求失败" or "返回了无法识别的图书详情"; APIClientError::invalidResponse for a page
// that is not UTF-8 or a subject id that is not all digits; DoubanSessionError
// expired (the session is marked expired) or invalidResponse (an oversized answer);
// transport errors and CancelledError unchanged.
class DoubanBookClient {
public:
    DoubanBookClient(DoubanSessionManager *session, QString cookieHeader);

    // Normalises the ISBN, finds its subject id (mobile search, else the search page)
    // and reads that book page with the ISBN as hint.
    QCoro::Task<DoubanBookLookup> lookup(QString isbn, CancellationToken token = {}) const;
    // Reads "/subject/<id>/" of the book site.
    QCoro::Task<BookDetail> fetchDetail(QString subjectID, std::optional<QString> isbnHint,
                                        CancellationToken token = {}) const;

    // ---- The session's book operations (what the application state calls) ----------

    // With the session's current Cookie header; DoubanSessionError::notConnected
    // without one (no live "dbcl2"). notConnected and expired mean: sign in, retry once.
    static QCoro::Task<DoubanBookLookup> lookupBook(DoubanSessionManager *session, QString isbn,
                                                    CancellationToken token = {});
    static QCoro::Task<BookDetail> fetchBookDetail(DoubanSessionManager *session, QString subjectID,
                                                   std::optional<QString> isbnHint, CancellationToken token = {});

    // ---- Pure steps, exposed for tests ------------------------------------------------

    // Characters with a decimal digit value (any script, full-width included) as ASCII
    // digits, plus X/x as "X"; everything else dropped. None unless 10 or 13 remain.
    static std::optional<QString> normalizedISBN(const QString &input);
    // The id of the first "book" entry (subjects.items before items); none when the
    // first such entry carries no id or there is none.
    static std::optional<QString> subjectIDFromSearch(const DoubanSearchResponse &response);
    // The subject id named by the book site's search page; none without one.
    static std::optional<QString> subjectIDFromSearchPage(const QString &html);
    // The mobile-search address for a normalised ISBN.
    static QUrl mobileSearchURL(const DoubanHosts &hosts, const QString &isbn);

private:
    QCoro::Task<QByteArray> requestData(QUrl url, QString referer, CancellationToken token) const;
    QCoro::Task<QString> searchSubjectID(QString isbn, CancellationToken token) const;

    QPointer<DoubanSessionManager> m_session;
    QString m_cookieHeader;
};
