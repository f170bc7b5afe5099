/*
 * Turns Douban search pages and mobile JSON answers into author hits, profiles and pages of works.
 * A search reads the object embedded in the page, then looks up a personage id for the hits it
 * accepts. Listing works goes from personage id to collection id to one page of records, which are
 * then mapped one by one. Requests, cookies and the collection id cache belong to the session,
 * whose pointer is tested again after a suspension before it is used. The coroutines work on their
 * own copy of the client.
 */
#include "douban/DoubanAuthorClient.h"

#include "core/OffThread.h"
#include "core/TextScan.h"
#include "douban/DoubanHosts.h"
#include "douban/DoubanLookupSupport.h"
#include "douban/DoubanSessionManager.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSet>

using namespace Qt::StringLiterals;

namespace {

// The book site's root without its trailing "/", the Referer of search-site reads.
QString bookSiteReferer(const DoubanHosts &hosts)
{
    QString root = DoubanHosts::root(hosts.bookSite);
    if (root.endsWith(QLatin1Char('/')))
        root.chop(1);
    return root;
}

// The object literal of the first "<name> = {" in the page, up to its own closing
// brace: a pattern that stops at the first "};" would also stop inside a text value.
std::optional<QStringView> assignedObject(QStringView html, QStringView name)
{
    // A name not followed by "=" and "{" is a mere mention, so the search resumes one character
    // further on. White space around "=" may be present or absent.
    for (qsizetype at = html.indexOf(name); at >= 0; at = html.indexOf(name, at + 1)) {
        qsizetype pos = TextScan::skipSpaces(html, at + name.size());
        if (pos >= html.size() || html.at(pos) != u'=')
            continue;
        pos = TextScan::skipSpaces(html, pos + 1);
        if (pos >= html.size() || html.at(pos) != u'{')
            continue;
        // Only the first assignment counts: an object that never closes is no data,
        // and its text is not searched again for a later one.
        const std::optional<qsizetype> end = TextScan::jsonValueEnd(html, pos);
        if (!end)
            return std::nullopt;
        // The result is a view into the page, not a copy, so it is valid only while the caller's
        // text lives.
        return html.sliced(pos, *end - pos);
    }
    return std::nullopt;
}

QString personageRefererPath(const QString &personageID)
{
    return u"/personage/"_s + personageID + u"/"_s;
}

} // namespace

DoubanAuthorClient::DoubanAuthorClient(DoubanSessionManager *session)
    : m_session(session)
{
}

// ---- Pure steps ------------------------------------------------------------------------

DoubanAuthorSearchPage DoubanAuthorClient::parseSearchPage(const QString &html)
{
    // A page without the assignment, broken JSON and a field that does not decode all end in the
    // same invalidResponse(), so callers meet one error for an unusable page.
    const std::optional<QStringView> data = assignedObject(html, u"window.__DATA__"_s);
    if (!data)
        throw DoubanSessionError::invalidResponse();
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data->toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw DoubanSessionError::invalidResponse();
    try {
        // The text starts with "{", so a parse that succeeded has an object at its root.
        return DoubanAuthorSearchPage::fromJson(document.object(), QString());
    } catch (const DecodingError &) {
        throw DoubanSessionError::invalidResponse();
    }
}

std::optional<QString> DoubanAuthorClient::personageIDIn(const QString &text, const QString &cookieDomain)
{
    // Without a domain the pattern would shrink to the bare path and accept a personage link of
    // any host.
    if (cookieDomain.isEmpty())
        return std::nullopt;
    // Escaping makes the dots of the domain match literally. The pattern is not anchored, so it
    // serves both a single address and the whole text of a page; "/personage/123/" after the
    // domain yields 123.
    return DoubanSessionManager::firstMatch(QRegularExpression::escape(cookieDomain) + u"/personage/([0-9]+)/?"_s,
                                            text, QRegularExpression::CaseInsensitiveOption);
}

// The large picture wins; the normal one is used when the large one is absent or has no address.
std::optional<QString> DoubanAuthorClient::picture(const std::optional<DoubanWorkSubject::Cover> &cover)
{
    if (!cover)
        return std::nullopt;
    if (cover->large && cover->large->url)
        return cover->large->url;
    if (cover->normal && cover->normal->url)
        return cover->normal->url;
    return std::nullopt;
}

// A record without a subject, an id or a title gives none. fetchWorks() then leaves it out of the
// list but still counts it for paging.
std::optional<AuthorWork> DoubanAuthorClient::mapWork(const DoubanWorkResponse &work)
{
    if (!work.subject || !work.subject->id || !work.subject->title)
        return std::nullopt;
    const DoubanWorkSubject &subject = *work.subject;

    // One value per label; a repeated label keeps its first value.
    QHash<QString, QString> labels;
    if (subject.extra && subject.extra->info) {
        // A row needs a label and a value to count; cells after the second are ignored.
        for (const QStringList &row : *subject.extra->info)
            if (row.size() >= 2 && !labels.contains(row.at(0)))
                labels.insert(row.at(0), row.at(1));
    }
    const auto label = [&](const QString &name) -> std::optional<QString> {
        const auto found = labels.constFind(name);
        if (found == labels.constEnd())
            return std::nullopt;
        return *found;
    };

    AuthorWork result;
    result.subjectId = *subject.id;
    result.isbn = std::nullopt;
    result.title = *subject.title;
    result.cover = picture(subject.cover);
    result.author = label(u"作者"_s);
    result.publisher = label(u"出版社"_s);
    if (subject.extra) {
        result.published = subject.extra->year;
        result.shortInfo = subject.extra->shortInfo;
        if (subject.extra->ratingGroup && subject.extra->ratingGroup->rating) {
            result.rating = subject.extra->ratingGroup->rating->value;
            result.ratingCount = subject.extra->ratingGroup->rating->count;
        }
    }
    result.roles = work.roles.value_or(QStringList());
    result.url = subject.url;
    return result;
}

// ---- Author search ----------------------------------------------------------------------

QCoro::Task<QList<DoubanAuthorSearchResult>> DoubanAuthorClient::searchAuthors(QString keyword, qint64 start,
                                                                               qint64 count,
                                                                               CancellationToken token) const
{
    const DoubanAuthorClient self = *this; // the caller's client may be gone when this resumes
    const QString trimmed = keyword.trimmed();
    // Tested before the session, so a blank keyword gives an empty list even when there is no
    // session.
    if (trimmed.isEmpty())
        co_return {};
    if (!self.m_session)
        throw CancelledError();
    const DoubanHosts hosts = self.m_session->hosts();
    const QUrl url = DoubanLookupSupport::addressWithQuery(hosts.searchSite, u"/book/subject_search"_s,
                                                           {{u"search_text"_s, trimmed}, {u"cat"_s, u"1001"_s}});
    if (!url.isValid())
        throw DoubanSessionError::invalidResponse();

    // The cookies are read after this wait, so a session that is still getting ready is not taken
    // for one that is not connected.
    co_await self.m_session->ready();
    if (!self.m_session)
        throw CancelledError();
    token.throwIfCancelled();
    const std::optional<QString> header = self.m_session->cookieHeader(url, std::nullopt);
    if (!header)
        throw DoubanSessionError::notConnected();

    const DoubanPage page = co_await self.m_session->requestHTML(url, header, bookSiteReferer(hosts), false, token);
    // The worker's lambda captures this string by value. QString shares its text, so the copy is
    // cheap and the parse does not depend on this coroutine's frame.
    const QString html = page.html;
    // A named task: GCC 12 destroys a lambda temporary inside a co_await expression twice.
    QCoro::Task<DoubanAuthorSearchPage> parsing = offThread([html] { return parseSearchPage(html); });
    const DoubanAuthorSearchPage data = co_await std::move(parsing);
    token.throwIfCancelled();

    QList<DoubanAuthorSearchResult> results;
    QSet<QString> taken;
    // This is a position among the raw items of the page, not among accepted hits: start 5 begins
    // at the sixth item whatever the first five were, and a negative start becomes 0.
    const qint64 first = std::max<qint64>(start, 0);
    for (qint64 index = first; index < data.items.size(); ++index) {
        // The count limits accepted hits, so skipped items do not use it up. A count of zero or
        // less gives an empty list without reading an author page.
        if (results.size() >= count)
            break;
        const DoubanAuthorSearchPage::Item &item = data.items.at(index);
        // The checks from here on need no network and run first, because resolving a personage id
        // can cost one request per hit.
        if (item.tplName != u"search_common"_s)
            continue;
        if (!item.url || !item.url->contains(u"/author/"_s))
            continue;
        const QString id = item.id ? item.id->text() : QString();
        if (id.isEmpty())
            continue;
        const QString name = item.title.value_or(QString()).trimmed();
        if (name.isEmpty())
            continue;
        if (taken.contains(id))
            continue;
        // Recorded only after the name check, so an item dropped for its empty name does not block
        // a later item with the same id.
        taken.insert(id);

        std::optional<QString> personageID;
        try {
            personageID = co_await self.resolvePersonageID(*item.url, token);
        } catch (const std::exception &) {
            // A failed author page costs the hit its personage id, nothing more.
        }
        // The catch above may have swallowed a cancellation or a lost session as well, so both are
        // tested again before the loop goes on.
        if (!self.m_session)
            throw CancelledError();
        token.throwIfCancelled();
        if (!personageID)
            personageID = personageIDIn(*item.url, hosts.cookieDomain);

        AuthorReference author;
        // Without a personage id the search item's own id stands in. author.personageID tells the
        // two cases apart: it is empty when author.id is the search id.
        author.id = personageID.value_or(id);
        author.personageID = personageID;
        author.name = name;
        author.avatarURL = item.coverURL;
        author.profileURL = item.url;
        // The second abstract is preferred, and the same text also goes into the search result
        // built below.
        author.intro = item.abstract2 ? item.abstract2 : item.abstract;
        author.worksCount = std::nullopt;
        results.append(DoubanAuthorSearchResult{author, author.intro, u"作者"_s});
    }
    co_return results;
}

// Tries the cheapest source first: the link's own text, then the address the answer came from,
// which differs from the link after a redirect, and last the text of the page. The result is none
// when no source names an id.
QCoro::Task<std::optional<QString>> DoubanAuthorClient::resolvePersonageID(QString authorURL,
                                                                          CancellationToken token) const
{
    const DoubanAuthorClient self = *this;
    if (!self.m_session)
        throw CancelledError();
    const DoubanHosts hosts = self.m_session->hosts();
    const QUrl link(authorURL);
    if (authorURL.isEmpty() || !link.isValid())
        co_return std::nullopt;
    if (auto id = personageIDIn(authorURL, hosts.cookieDomain))
        co_return id;
    // The link comes from the page: it is read only when it is a Douban address that may
    // carry the session, and then with the cookies of its own address.
    if (!hosts.isTrustedAddress(link))
        co_return std::nullopt;
    // Unlike in searchAuthors(), a missing header does not stop the read; the empty optional is
    // passed on as it is.
    const std::optional<QString> header = self.m_session->cookieHeader(link, std::nullopt);
    const DoubanPage page = co_await self.m_session->requestHTML(link, header, bookSiteReferer(hosts), false, token);
    if (auto id = personageIDIn(page.responseURL.toString(QUrl::FullyEncoded), hosts.cookieDomain))
        co_return id;
    co_return personageIDIn(page.html, hosts.cookieDomain);
}

// ---- Author works ------------------------------------------------------------------------

QCoro::Task<DoubanAuthorClient::Personage> DoubanAuthorClient::fetchPersonage(QString personageID,
                                                                              CancellationToken token) const
{
    const DoubanAuthorClient self = *this;
    if (!self.m_session)
        throw CancelledError();
    // The id goes into the path: digits only.
    if (!isDoubanDigitsID(personageID))
        throw DoubanSessionError::invalidResponse();
    const DoubanHosts hosts = self.m_session->hosts();
    const QUrl url = DoubanLookupSupport::addressWithQuery(
        hosts.mobileSite, u"/rexxar/api/v2/elessar/subject/"_s + personageID + u"/"_s, {{u"id"_s, personageID}});
    if (!url.isValid())
        throw DoubanSessionError::invalidResponse();

    co_await self.m_session->ready();
    if (!self.m_session)
        throw CancelledError();
    token.throwIfCancelled();
    const std::optional<QString> header = self.m_session->cookieHeader(url, std::nullopt);
    if (!header)
        throw DoubanSessionError::notConnected();
    const QString referer =
        DoubanHosts::address(hosts.mobileSite, personageRefererPath(personageID)).toString(QUrl::FullyEncoded);
    DoubanPersonageResponse record =
        co_await self.m_session->requestJSON<DoubanPersonageResponse>(url, header, referer, true, token);
    // The header travels with the record so that fetchAuthorWorks() can send the works request
    // with the same cookies.
    co_return Personage{std::move(record), *header};
}

// Takes the collection id from a personage record and caches it under the personage id. A record
// without a works module and a module without a usable id both throw, so callers get a digits-only
// id or an exception.
QString DoubanAuthorClient::collectionIDFrom(const DoubanPersonageResponse &record, const QString &personageID) const
{
    // Only the first works module counts.
    for (const DoubanModule &module : record.modules) {
        if (module.type != u"work_collections"_s)
            continue;
        const std::optional<QString> id = module.payload ? module.payload->id : std::nullopt;
        // The id goes into a path: digits only.
        if (!id || !isDoubanDigitsID(*id))
            throw DoubanSessionError::invalidResponse();
        // Caching is a side effect: the id is returned even when the session is gone. insert()
        // replaces an id cached earlier.
        if (m_session)
            m_session->collectionIDs().insert(personageID, *id);
        return *id;
    }
    throw DoubanSessionError::invalidResponse();
}

QCoro::Task<QString> DoubanAuthorClient::collectionIDFor(QString personageID, CancellationToken token) const
{
    const DoubanAuthorClient self = *this;
    if (!self.m_session)
        throw CancelledError();
    // The iterator must be used before any co_await. While this coroutine is suspended, another
    // call can insert into the same hash and make the iterator invalid.
    const auto cached = self.m_session->collectionIDs().constFind(personageID);
    if (cached != self.m_session->collectionIDs().constEnd())
        co_return *cached;
    const Personage personage = co_await self.fetchPersonage(personageID, token);
    if (!self.m_session)
        throw CancelledError();
    token.throwIfCancelled();
    co_return self.collectionIDFrom(personage.record, personageID);
}

// Reads one page of a collection. It does not wait for ready() itself: fetchAuthorWorks() has done
// so through fetchPersonage(), and fetchWorksPage() does it directly. A new caller has to do the
// same.
QCoro::Task<DoubanAuthorClient::Works> DoubanAuthorClient::fetchWorks(QString collectionID, QString personageID,
                                                                      qint64 start, qint64 count,
                                                                      std::optional<QString> cookieHeader,
                                                                      CancellationToken token) const
{
    const DoubanAuthorClient self = *this;
    if (!self.m_session)
        throw CancelledError();
    // The collection id goes into the request path and the personage id into the referer. Both are
    // tested here whichever way the caller obtained them.
    if (!isDoubanDigitsID(collectionID) || !isDoubanDigitsID(personageID))
        throw DoubanSessionError::invalidResponse();
    const DoubanHosts hosts = self.m_session->hosts();
    const QUrl url = DoubanLookupSupport::addressWithQuery(
        hosts.mobileSite, u"/rexxar/api/v2/elessar/work_collections/"_s + collectionID + u"/works"_s,
        {{u"id"_s, collectionID},
         {u"start"_s, QString::number(start)},
         {u"count"_s, QString::number(count)},
         {u"buyable"_s, u"0"_s},
         {u"playable"_s, u"0"_s},
         {u"collection_title"_s, u"图书"_s},
         {u"sortby"_s, u"time"_s}});
    if (!url.isValid())
        throw DoubanSessionError::invalidResponse();
    // fetchAuthorWorks() hands in the header of its personage request. fetchWorksPage() passes
    // none, and the header is then looked up for this address.
    if (!cookieHeader) {
        cookieHeader = self.m_session->cookieHeader(url, std::nullopt);
        if (!cookieHeader)
            throw DoubanSessionError::notConnected();
    }
    const QString referer = DoubanHosts::address(hosts.mobileSite, u"/personage/"_s + personageID + u"/works"_s)
                                .toString(QUrl::FullyEncoded);
    const DoubanWorksResponse response =
        co_await self.m_session->requestJSON<DoubanWorksResponse>(url, cookieHeader, referer, true, token);
    Works works;
    works.total = response.total;
    // Counts the records as received, before mapping: of 20 records with one lacking a title,
    // returned is 20 while works holds 19.
    works.returned = response.works.size();
    for (const DoubanWorkResponse &record : response.works)
        if (auto work = mapWork(record))
            works.works.append(std::move(*work));
    co_return works;
}

// Fetches the personage record on each call instead of using a cached collection id, because the
// author's profile is built from that record. The two requests run one after the other, since the
// second needs the id found in the first.
QCoro::Task<AuthorWorksPage> DoubanAuthorClient::fetchAuthorWorks(QString personageID, qint64 start, qint64 count,
                                                                  CancellationToken token) const
{
    const DoubanAuthorClient self = *this;
    const Personage personage = co_await self.fetchPersonage(personageID, token);
    if (!self.m_session)
        throw CancelledError();
    token.throwIfCancelled();
    const DoubanHosts hosts = self.m_session->hosts();
    // Refreshes the cache even when the works request then fails.
    const QString collectionID = self.collectionIDFrom(personage.record, personageID);
    Works works = co_await self.fetchWorks(collectionID, personageID, start, count, personage.cookieHeader, token);

    const DoubanPersonageResponse &record = personage.record;
    AuthorProfile profile;
    // The personage id stands in for a missing id or name, and a missing address is built from it,
    // so these three fields are set even for a sparse record.
    profile.id = record.id.value_or(personageID);
    profile.name = record.title.value_or(personageID);
    profile.url = record.url.value_or(
        DoubanHosts::address(hosts.mobileSite, personageRefererPath(personageID)).toString(QUrl::FullyEncoded));
    profile.cover = picture(record.cover);
    profile.intro = record.desc;

    AuthorWorksPage page;
    page.author = std::move(profile);
    page.total = works.total;
    page.start = start;
    // Paging goes by the records Douban returned, so a dropped record neither repeats
    // nor hides a work on the next page.
    page.count = works.returned;
    // With start 20, 10 records returned and a total of 35, 30 < 35 means there is more. An empty
    // page ends the paging even when the total claims further works, which would otherwise make a
    // caller ask for the same start again and again.
    page.hasMore = works.returned > 0 && start + works.returned < works.total;
    page.works = std::move(works.works);
    co_return page;
}

// The form without a profile: one request when the collection id is cached, two when it is not.
QCoro::Task<DoubanWorksPage> DoubanAuthorClient::fetchWorksPage(QString personageID, qint64 start, qint64 count,
                                                                CancellationToken token) const
{
    const DoubanAuthorClient self = *this;
    if (!isDoubanDigitsID(personageID))
        throw DoubanSessionError::invalidResponse();
    // Awaited here because a cached collection id bypasses fetchPersonage(), which would otherwise
    // do the waiting. A null session passes this block and makes collectionIDFor() throw
    // CancelledError.
    if (self.m_session) {
        co_await self.m_session->ready();
        token.throwIfCancelled();
    }
    const QString collectionID = co_await self.collectionIDFor(personageID, token);
    if (!self.m_session)
        throw CancelledError();
    token.throwIfCancelled();
    Works works = co_await self.fetchWorks(collectionID, personageID, start, count, std::nullopt, token);
    DoubanWorksPage page;
    page.total = works.total;
    // Advances by records received, not by works kept: start 40 with 20 records, two of them
    // dropped, gives 60 and 18 works. A total of 61 then means another page, a total of 60 means
    // the end.
    page.nextStart = start + works.returned;
    page.hasMore = works.returned > 0 && page.nextStart < works.total;
    page.works = std::move(works.works);
    co_return page;
}
