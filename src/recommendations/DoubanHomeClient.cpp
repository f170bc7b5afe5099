#include "recommendations/DoubanHomeClient.h"

#include "core/TextScan.h"

#include "core/OffThread.h"
#include "core/Network.h"
#include "douban/DoubanLookupSupport.h"
#include "douban/HtmlDocument.h"
#include "douban/HtmlElementIndex.h"

#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QHash>
#include <QSet>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// A jar that never sends a cookie and never keeps one.
class NoCookieJar final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
};

using Path = HtmlElementIndex::Path;
using Selection = HtmlElementIndex::Selection;

// One section's elements, indexed once: each path of the section's items is selected
// once for all of them rather than walked below every item, so items nested in one
// another (a page that leaves its lists open) do not walk each other's elements.
struct SectionReader {
    HtmlElementIndex index;
    const QUrl &home;

    std::optional<QString> text(const Selection &path, int item) const
    {
        const std::optional<QString> value = HtmlDocument::stringValue(index.firstBelow(path, item));
        return value ? DoubanHomeClient::foldedText(*value) : std::nullopt;
    }

    std::optional<QUrl> url(const std::optional<QString> &value) const
    {
        return DoubanHomeClient::webAddress(value, home);
    }

    std::optional<QString> image(const Selection &path, int item) const
    {
        const std::optional<QUrl> address = url(text(path, item));
        return address ? std::optional(address->toString(QUrl::FullyEncoded)) : std::nullopt;
    }

    // The entry of an item with its link and title, the two fields every entry needs;
    // none without either. The id and the other fields are the builder's.
    std::optional<DoubanHomeItem> linked(const Selection &links, const Selection &titles, int item) const
    {
        const std::optional<QUrl> link = url(text(links, item));
        const std::optional<QString> title = text(titles, item);
        if (!link || !title)
            return std::nullopt;
        DoubanHomeItem entry;
        entry.title = *title;
        entry.url = *link;
        return entry;
    }
};

// Builds the entry of the item at an index of the section's reader, or none.
using Builder = std::function<std::optional<DoubanHomeItem>(int)>;
using BuilderFor = Builder (*)(const SectionReader &);

// The first element of each class word, in document order, found in one walk: an
// XPath "//*[class test]" per section costs as much as building the document.
QHash<QString, xmlNode *> firstElementsOfClasses(const HtmlDocument &document, const QStringList &words)
{
    QHash<QString, xmlNode *> found;
    document.forEachElement([&](xmlNode *element) {
        if (found.size() == words.size())
            return;
        for (const QString &word : HtmlDocument::classWords(element)) {
            if (words.contains(word) && !found.contains(word))
                found.insert(word, element);
        }
    });
    return found;
}

// The entries of one section. Its items are the elements `items` selects below the
// container, in document order, and when `having` is given only those below which it
// selects something.
QList<DoubanHomeItem> section(xmlNode *container, const QUrl &home, const QString &title, const Path &items,
                              const std::optional<Path> &having, BuilderFor builderFor, QStringList &issues)
{
    if (!container) {
        issues.append(title);
        return {};
    }
    const SectionReader reader{HtmlElementIndex(container), home};
    const Selection required = having ? reader.index.select(*having) : Selection();
    QList<int> itemIndexes;
    for (const Selection::Hit &hit : reader.index.select(items).hits) {
        if (!having || reader.index.firstBelow(required, hit.element))
            itemIndexes.append(hit.element);
    }
    if (itemIndexes.isEmpty())
        return {};
    const Builder build = builderFor(reader);
    QList<DoubanHomeItem> entries;
    QSet<QString> seen;
    for (int index : std::as_const(itemIndexes)) {
        std::optional<DoubanHomeItem> item = build(index);
        if (!item || seen.contains(item->id))
            continue;
        seen.insert(item->id);
        entries.append(std::move(*item));
    }
    if (entries.isEmpty())
        issues.append(title);
    return entries;
}

// ".//*[class test of word]", optionally followed by a child element and an attribute.
Path withClass(const QString &word, const QByteArray &child = {}, const QByteArray &attribute = {})
{
    return Path{{}, word, child, attribute};
}

Path named(const QByteArray &name, const QByteArray &attribute = {})
{
    return Path{name, {}, {}, attribute};
}

// The id of a book: the path component after the first "subject", digits only (it
// goes into a path later).
std::optional<QString> subjectID(const QUrl &link)
{
    const QStringList components = link.path().split(u'/', Qt::SkipEmptyParts);
    const qsizetype at = components.indexOf(u"subject"_s);
    if (at < 0 || at + 1 >= components.size())
        return std::nullopt;
    const QString &id = components.at(at + 1);
    if (!isDoubanDigitsID(id))
        return std::nullopt;
    return id;
}

QString hostAndPath(const QUrl &link)
{
    return link.host() + link.path();
}

Builder book(const SectionReader &reader)
{
    return [&reader, hrefs = reader.index.select(withClass(u"title"_s, "a", "href")),
            titles = reader.index.select(withClass(u"title"_s, "a")), images = reader.index.select(named("img", "src")),
            authors = reader.index.select(withClass(u"author"_s)),
            abstracts = reader.index.select(withClass(u"abstract"_s))](int node) -> std::optional<DoubanHomeItem> {
        std::optional<DoubanHomeItem> item = reader.linked(hrefs, titles, node);
        const std::optional<QString> id = item ? subjectID(item->url) : std::nullopt;
        if (!id)
            return std::nullopt;
        item->id = *id;
        item->image = reader.image(images, node);
        item->subtitle = reader.text(authors, node);
        item->summary = reader.text(abstracts, node);
        return item;
    };
}

Builder activity(const SectionReader &reader)
{
    return [&reader, hrefs = reader.index.select(named("a", "href")),
            titles = reader.index.select(withClass(u"book-activity-title"_s)),
            styles = reader.index.select(named("a", "style")),
            labels = reader.index.select(withClass(u"book-activity-label"_s)),
            times = reader.index.select(withClass(u"book-activity-time"_s))](
               int node) -> std::optional<DoubanHomeItem> {
        std::optional<DoubanHomeItem> item = reader.linked(hrefs, titles, node);
        if (!item)
            return std::nullopt;
        item->id = hostAndPath(item->url);
        item->image = DoubanHomeClient::backgroundImage(reader.text(styles, node), reader.home);
        item->subtitle = reader.text(labels, node);
        item->dateText = reader.text(times, node);
        return item;
    };
}

Builder article(const SectionReader &reader)
{
    return [&reader, hrefs = reader.index.select(named("a", "href")),
            titles = reader.index.select(withClass(u"title"_s)),
            covers = reader.index.select(withClass(u"cover"_s, {}, "style")),
            metas = reader.index.select(withClass(u"meta"_s)),
            abstracts = reader.index.select(withClass(u"abstract"_s))](int node) -> std::optional<DoubanHomeItem> {
        std::optional<DoubanHomeItem> item = reader.linked(hrefs, titles, node);
        if (!item)
            return std::nullopt;
        item->id = hostAndPath(item->url);
        item->image = DoubanHomeClient::backgroundImage(reader.text(covers, node), reader.home);
        item->subtitle = reader.text(metas, node);
        item->summary = reader.text(abstracts, node);
        return item;
    };
}

} // namespace

DoubanHomeError::DoubanHomeError() : AppError(unavailableText()) {}

const QString &DoubanHomeError::unavailableText()
{
    static const QString text = u"暂时无法读取豆瓣推荐，请稍后刷新，或打开豆瓣首页查看。"_s;
    return text;
}

DoubanHomeClient::DoubanHomeClient(DoubanHosts hosts) : m_hosts(std::move(hosts)) {}

QUrl DoubanHomeClient::homeURL(const DoubanHosts &hosts)
{
    return QUrl(DoubanHosts::root(hosts.bookSite));
}

QCoro::Task<DoubanHomeSnapshot> DoubanHomeClient::fetch(CancellationToken token) const
{
    const DoubanHomeClient self = *this; // the caller's value may be gone when this resumes
    const QUrl home = self.homeURL();
    token.throwIfCancelled();

    // A manager of the read's own, alive until the read ends: its jar keeps the read
    // anonymous whatever the shared manager's jar holds.
    auto manager = std::make_unique<QNetworkAccessManager>();
    manager->setCookieJar(new NoCookieJar(manager.get()));
    manager->setCache(nullptr);
    if (self.m_proxy)
        manager->setProxy(*self.m_proxy);

    // The Douban policy's cap and cache rules; redirects inside the site are followed
    // and the page is asked for as a browser would.
    Network::RequestPolicy policy = Network::RequestPolicy::douban();
    policy.timeout = self.m_timeout;
    policy.redirects = Network::RequestPolicy::Redirects::FollowSafe;
    policy.userAgent = kUserAgent;
    QNetworkRequest request = Network::makeRequest(home, policy);
    request.setRawHeader("Referer", home.toString(QUrl::FullyEncoded).toUtf8());

    const ReplyPtr reply = co_await awaitReply(Network::send(manager.get(), request), token);
    if (Network::answerTooLarge(*reply))
        throw DoubanHomeError();
    // A redirect refused (to a less safe scheme, or one too many) is a page that did
    // not end on the book site: the reader's own words, not Qt's.
    if (reply->error() == QNetworkReply::InsecureRedirectError || reply->error() == QNetworkReply::TooManyRedirectsError)
        throw DoubanHomeError();
    // A time-out after the headers leaves the status set: the transport decides first.
    if (Network::failedInTransport(*reply))
        throw NetworkError::fromReply(*reply);
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QUrl finalURL = reply->url();
    if (!status.isValid() || status.toInt() != 200 || finalURL.isEmpty() || finalURL.host().isEmpty()
        || finalURL.host() != home.host())
        throw DoubanHomeError();
    const QByteArray body = Network::takeBody(*reply);

    const QDateTime now = QDateTime::currentDateTimeUtc();
    // A named task: GCC 12 destroys a lambda temporary inside a co_await expression twice.
    QCoro::Task<DoubanHomeSnapshot> parsing = offThread([body, home, now] {
        // No other encoding is tried: a page that is not UTF-8 is no page we can read.
        const std::optional<QString> text = DoubanLookupSupport::strictUtf8(body);
        if (!text)
            throw DoubanHomeError();
        return parse(*text, home, now);
    });
    DoubanHomeSnapshot snapshot = co_await std::move(parsing);
    token.throwIfCancelled();
    co_return snapshot;
}

QString DoubanHomeClient::prepareMarkup(const QString &html)
{
    // One pass: a back-referencing pattern rescans the rest of the page for every
    // element that never closes.
    QString text = TextScan::withoutElements(html, {u"script"_s, u"style"_s}, false);
    text.replace(u"<head>"_s, u"<head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"_s,
                 Qt::CaseSensitive);
    return text;
}

std::optional<QString> DoubanHomeClient::foldedText(const QString &text)
{
    // Unicode white space too: the ideographic space is common in Chinese text.
    static const QRegularExpression spaces(u"\\s+"_s, QRegularExpression::UseUnicodePropertiesOption);
    QString folded = text;
    folded.replace(spaces, u" "_s);
    folded = folded.trimmed();
    if (folded.isEmpty())
        return std::nullopt;
    return folded;
}

std::optional<QUrl> DoubanHomeClient::webAddress(const std::optional<QString> &text, const QUrl &home)
{
    if (!text)
        return std::nullopt;
    const QUrl relative(*text, QUrl::TolerantMode);
    if (!relative.isValid())
        return std::nullopt;
    const QUrl absolute = home.resolved(relative);
    if (!absolute.isValid() || (absolute.scheme() != u"http"_s && absolute.scheme() != u"https"_s)
        || absolute.host().isEmpty())
        return std::nullopt;
    return absolute;
}

std::optional<QString> DoubanHomeClient::backgroundImage(const std::optional<QString> &style, const QUrl &home)
{
    if (!style)
        return std::nullopt;
    static const QRegularExpression pattern(u"url\\(\\s*['\"]?([^'\")]+)['\"]?\\s*\\)"_s);
    const QRegularExpressionMatch match = pattern.match(*style);
    if (!match.hasMatch())
        return std::nullopt;
    QString inner = match.captured(1);
    while (!inner.isEmpty() && (inner.front() == u' ' || inner.front() == u'\t'))
        inner.remove(0, 1);
    while (!inner.isEmpty() && (inner.back() == u' ' || inner.back() == u'\t'))
        inner.chop(1);
    const std::optional<QUrl> address = webAddress(inner, home);
    return address ? std::optional(address->toString(QUrl::FullyEncoded)) : std::nullopt;
}

DoubanHomeSnapshot DoubanHomeClient::parse(const QString &html, const QUrl &home, const QDateTime &now)
{
    const HtmlDocument document = HtmlDocument::parse(prepareMarkup(html).toUtf8());
    const QString booksClass = u"books-express"_s;
    const QString activitiesClass = u"books-activities"_s;
    const QString articlesClass = u"book_information"_s;
    const QHash<QString, xmlNode *> containers =
        firstElementsOfClasses(document, {booksClass, activitiesClass, articlesClass});
    DoubanHomeSnapshot snapshot;
    snapshot.books = section(containers.value(booksClass), home, DoubanHomeSnapshot::kBooksTitle, named("li"),
                             std::nullopt, book, snapshot.issues);
    snapshot.activities = section(containers.value(activitiesClass), home, DoubanHomeSnapshot::kActivitiesTitle,
                                  named("li"), Path{"a", u"book-activity"_s, {}, {}}, activity, snapshot.issues);
    snapshot.articles = section(containers.value(articlesClass), home, DoubanHomeSnapshot::kArticlesTitle,
                                Path{"li", u"info-block"_s, {}, {}}, std::nullopt, article, snapshot.issues);
    if (snapshot.issues.size() >= 3)
        throw DoubanHomeError();
    snapshot.fetchedAt = now;
    return snapshot;
}
