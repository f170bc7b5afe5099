/*
 * Turns an ISBN into a parsed book page in three steps: clean the ISBN, find its subject id, then
 * read and parse that subject's page. The static entry points wait for the session, take its
 * Cookie header once and give it to a short-lived client, whose requests all pass through
 * requestData(). An ordinary failure or an empty result of the mobile search leads on to the
 * search page, while a needed sign-in or a cancellation ends the lookup. The member coroutines
 * work on a copy of the client, and those that use the session pointer check it first, since
 * client and manager may both go away during a suspension.
 */
#include "douban/DoubanBookClient.h"

#include "backend/APIClient.h"
#include "core/OffThread.h"
#include "douban/BookPageReader.h"
#include "douban/DoubanLookupSupport.h"
#include "douban/DoubanRecords.h"
#include "douban/DoubanSessionManager.h"
#include "douban/IsbnText.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {

// One value serves both kinds of read: the mobile search answers in JSON, the other addresses in
// HTML.
const QByteArray kAccept = "text/html,application/json";

} // namespace

DoubanBookClient::DoubanBookClient(DoubanSessionManager *session, QString cookieHeader)
    : m_session(session)
    , m_cookieHeader(std::move(cookieHeader))
{
}

// ---- Pure steps ------------------------------------------------------------------------

std::optional<QString> DoubanBookClient::normalizedISBN(const QString &input)
{
    // The length is tested on the cleaned text, so "978-7-02-000220-7" passes with its 13 digits
    // although 17 characters were typed.
    const QString kept = IsbnText::keptCharacters(input);
    if (kept.size() != 10 && kept.size() != 13)
        return std::nullopt;
    return kept;
}

std::optional<QString> DoubanBookClient::subjectIDFromSearch(const DoubanSearchResponse &response)
{
    QList<DoubanSearchItem> candidates;
    if (response.subjects && response.subjects->items)
        candidates += *response.subjects->items;
    if (response.items)
        candidates += *response.items;
    // The first book entry decides even when it has no id: for a movie, a book without an id and a
    // book with id 7, the movie is skipped, the second entry ends the search with nothing, and 7
    // is not looked at.
    for (const DoubanSearchItem &item : std::as_const(candidates)) {
        if (item.targetType != u"book"_s)
            continue;
        // Only the first book entry counts.
        if (item.targetId)
            return item.targetId;
        // The id nested in the target is only a fallback for an entry without its own targetId.
        if (item.target && item.target->id)
            return item.target->id;
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<QString> DoubanBookClient::subjectIDFromSearchPage(const QString &html)
{
    // Runs from the template name to the nearest following "id" with an unquoted number, so
    // `"tpl_name": "search_subject", "id": 123` gives 123. [\s\S] lets the gap span line breaks,
    // which a plain dot would not.
    static const QRegularExpression embedded(
        uR"(\"tpl_name\"\s*:\s*\"search_subject\"[\s\S]*?\"id\"\s*:\s*(\d+))"_s);
    static const QRegularExpression link(u"/subject/(\\d+)/"_s);
    // The order matters: the link pattern takes the first subject link anywhere in the page, so it
    // is tried only when the embedded data gives no id.
    for (const QRegularExpression *pattern : {&embedded, &link}) {
        const QRegularExpressionMatch match = pattern->match(html);
        if (match.hasMatch() && match.capturedStart(1) >= 0)
            return match.captured(1);
    }
    return std::nullopt;
}

QUrl DoubanBookClient::mobileSearchURL(const DoubanHosts &hosts, const QString &isbn)
{
    // start and count ask for one page of ten from the top; when it holds no usable book entry,
    // searchSubjectID() goes on to the search page.
    return DoubanLookupSupport::addressWithQuery(hosts.mobileSite, u"/rexxar/api/v2/search"_s,
                                                 {{u"q"_s, isbn},
                                                  {u"type"_s, QString()},
                                                  {u"loc_id"_s, QString()},
                                                  {u"start"_s, u"0"_s},
                                                  {u"count"_s, u"10"_s},
                                                  {u"sort"_s, u"relevance"_s}});
}

// ---- Reads -----------------------------------------------------------------------------

QCoro::Task<QByteArray> DoubanBookClient::requestData(QUrl url, QString referer, CancellationToken token) const
{
    const DoubanBookClient self = *this; // the caller's client may be gone when this resumes
    // Nothing suspends between this check and the request call, so the pointer is still good
    // there.
    if (!self.m_session)
        throw CancelledError();
    std::optional<QByteArray> body;
    try {
        body = co_await self.m_session->requestBytes(std::move(url), self.m_cookieHeader, std::move(referer),
                                                     kAccept, true, token);
    } catch (const DoubanSessionError &error) {
        // A refused answer carries only the fixed text here.
        if (error.kind() == DoubanSessionError::Kind::RequestRejected)
            throw APIClientError::server(u"请求失败"_s);
        // Other kinds keep their type, because searchSubjectID() asks needsSignIn() of them and
        // callers must be able to tell an expired session.
        throw;
    }
    co_return std::move(*body);
}

QCoro::Task<QString> DoubanBookClient::searchSubjectID(QString isbn, CancellationToken token) const
{
    const DoubanBookClient self = *this;
    if (!self.m_session)
        throw CancelledError();
    // Copied before the first suspension, so building the search-page address later does not need
    // the manager.
    const DoubanHosts hosts = self.m_session->hosts();

    std::optional<QString> found;
    try {
        const QByteArray body =
            co_await self.requestData(mobileSearchURL(hosts, isbn), DoubanHosts::root(hosts.mobileSite), token);
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
        // An answer that is not a JSON object is no error here: `found` stays empty and the search
        // page is tried.
        if (parseError.error == QJsonParseError::NoError && document.isObject())
            found = subjectIDFromSearch(DoubanSearchResponse::fromJson(document.object(), QString()));
    } catch (const DoubanSessionError &error) {
        // Both searches send the same Cookie header, so going on without a sign-in would gain
        // nothing. Other session errors end here and leave `found` empty.
        if (error.needsSignIn())
            throw;
    } catch (const AppError &error) {
        // Every other failure of the mobile search only sends us to the search page,
        // except the caller's cancellation.
        if (isRequestCancellation(error))
            throw;
    }
    // Stops a cancelled lookup before it sends the second request or returns an id.
    token.throwIfCancelled();
    if (found)
        co_return *found;

    // The ISBN goes into the path as it stands; lookup() has already reduced it to digits and X.
    const QByteArray page = co_await self.requestData(
        DoubanHosts::address(hosts.bookSite, u"/search/"_s + isbn), DoubanHosts::root(hosts.bookSite), token);
    // A named task: GCC 12 destroys a lambda temporary inside a co_await expression twice.
    QCoro::Task<std::optional<QString>> reading = offThread([page] {
        const std::optional<QString> text = DoubanLookupSupport::strictUtf8(page);
        if (!text)
            throw APIClientError::invalidResponse();
        return subjectIDFromSearchPage(*text);
    });
    const std::optional<QString> id = co_await std::move(reading);
    // The worker is not given the token, so a cancel during the scan takes effect here, ahead of
    // the "not found" error.
    token.throwIfCancelled();
    if (!id)
        throw APIClientError::server(u"未找到该 ISBN 对应的图书"_s);
    co_return *id;
}

QCoro::Task<BookDetail> DoubanBookClient::fetchDetail(QString subjectID, std::optional<QString> isbnHint,
                                                      CancellationToken token) const
{
    const DoubanBookClient self = *this;
    if (!self.m_session)
        throw CancelledError();
    // The id goes into the path: digits only.
    if (!isDoubanDigitsID(subjectID))
        throw APIClientError::invalidResponse();
    const DoubanHosts hosts = self.m_session->hosts();
    const QByteArray page =
        co_await self.requestData(DoubanHosts::address(hosts.bookSite, u"/subject/"_s + subjectID + u"/"_s),
                                  DoubanHosts::root(hosts.bookSite), token);
    // The lambda captures copies, so the worker does not depend on this coroutine's variables.
    QCoro::Task<BookDetail> parsing = offThread([page, subjectID, isbnHint] {
        // Read from the bytes: the page is never copied into a string.
        return BookPageReader::parseDetailUtf8(page, subjectID, isbnHint);
    });
    BookDetail detail = co_await std::move(parsing);
    token.throwIfCancelled();
    co_return detail;
}

QCoro::Task<DoubanBookLookup> DoubanBookClient::lookup(QString isbn, CancellationToken token) const
{
    const DoubanBookClient self = *this;
    // lookup() can be called directly, so it normalises for itself even though lookupBook() has
    // checked already. The search and the hint both get the cleaned form, not the typed one.
    const std::optional<QString> normalized = normalizedISBN(isbn);
    if (!normalized)
        throw APIClientError::server(u"请输入有效的 ISBN"_s);
    QString subjectID = co_await self.searchSubjectID(*normalized, token);
    BookDetail detail = co_await self.fetchDetail(subjectID, *normalized, token);
    co_return DoubanBookLookup{std::move(subjectID), std::move(detail)};
}

// ---- The session's book operations --------------------------------------------------------

namespace {

// The session's Cookie header once the saved session has been restored; none makes
// notConnected (asking may mark the session expired).
QCoro::Task<QString> sessionCookieHeader(QPointer<DoubanSessionManager> session)
{
    if (!session)
        throw CancelledError();
    co_await session->ready();
    // Checked again because the manager may have been destroyed while ready() was awaited.
    if (!session)
        throw CancelledError();
    const std::optional<QString> header = session->cookieHeader();
    if (!header)
        throw DoubanSessionError::notConnected();
    co_return *header;
}

} // namespace

QCoro::Task<DoubanBookLookup> DoubanBookClient::lookupBook(DoubanSessionManager *session, QString isbn,
                                                           CancellationToken token)
{
    // A mistyped ISBN is told at once, before any sign-in is asked for.
    if (!normalizedISBN(isbn))
        throw APIClientError::server(u"请输入有效的 ISBN"_s);
    // The guard is made before the first suspension, and the raw pointer is not used after it.
    QPointer guard(session);
    QString header = co_await sessionCookieHeader(guard);
    token.throwIfCancelled();
    // The client lives in this coroutine's frame, which lasts until the awaited lookup has ended.
    const DoubanBookClient client(guard, std::move(header));
    co_return co_await client.lookup(std::move(isbn), std::move(token));
}

// Takes the same steps as lookupBook() without the search. The id is checked only in
// fetchDetail(), so without a session a malformed id still gives notConnected.
QCoro::Task<BookDetail> DoubanBookClient::fetchBookDetail(DoubanSessionManager *session, QString subjectID,
                                                          std::optional<QString> isbnHint, CancellationToken token)
{
    QPointer guard(session);
    QString header = co_await sessionCookieHeader(guard);
    token.throwIfCancelled();
    const DoubanBookClient client(guard, std::move(header));
    co_return co_await client.fetchDetail(std::move(subjectID), std::move(isbnHint), std::move(token));
}
