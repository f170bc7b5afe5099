#include "recommendations/DoubanHomeClient.h"

#include "core/TextScan.h"

#include "core/OffThread.h"
#include "core/Network.h"
#include "douban/DoubanLookupSupport.h"
#include "douban/HtmlDocument.h"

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

QString classTest(const QString &word)
{
    return u"contains(concat(' ',normalize-space(@class),' '),' "_s + word + u" ')"_s;
}

struct Reader {
    const HtmlDocument &document;
    const QUrl &home;

    // A query that cannot be evaluated matches nothing.
    QList<xmlNode *> nodes(xmlNode *context, const QString &xpath) const
    {
        QList<xmlNode *> result;
        try {
            const HtmlDocument::NodeSet set = document.select(xpath, context);
            for (int i = 0; i < set.size(); ++i)
                result.append(set.at(i));
        } catch (const HtmlDocumentError &) {
        }
        return result;
    }

    std::optional<QString> text(xmlNode *context, const QString &xpath) const
    {
        const QList<xmlNode *> found = nodes(context, xpath);
        if (found.isEmpty())
            return std::nullopt;
        const std::optional<QString> value = HtmlDocument::stringValue(found.first());
        return value ? DoubanHomeClient::foldedText(*value) : std::nullopt;
    }

    std::optional<QUrl> url(const std::optional<QString> &value) const
    {
        return DoubanHomeClient::webAddress(value, home);
    }

    std::optional<QString> image(xmlNode *context, const QString &xpath) const
    {
        const std::optional<QUrl> address = url(text(context, xpath));
        return address ? std::optional(address->toString(QUrl::FullyEncoded)) : std::nullopt;
    }
};

using Builder = std::function<std::optional<DoubanHomeItem>(const Reader &, xmlNode *)>;

// The first element of each class word, in document order, found in one walk: an
// XPath "//*[class test]" per section costs as much as building the document.
QHash<QString, xmlNode *> firstElementsOfClasses(const HtmlDocument &document, const QStringList &words)
{
    static const QRegularExpression separators(u"[ \\t\\n\\r]+"_s);
    QHash<QString, xmlNode *> found;
    document.forEachElement([&](xmlNode *element) {
        if (found.size() == words.size())
            return;
        const std::optional<QString> classes = HtmlDocument::attribute(element, "class");
        if (!classes)
            return;
        // normalize-space's white space: blank, tab, line feed, carriage return.
        for (const QString &word : classes->split(separators, Qt::SkipEmptyParts)) {
            if (words.contains(word) && !found.contains(word))
                found.insert(word, element);
        }
    });
    return found;
}

QList<DoubanHomeItem> section(const Reader &reader, xmlNode *container, const QString &title,
                              const QString &itemPath, const Builder &build, QStringList &issues)
{
    if (!container) {
        issues.append(title);
        return {};
    }
    const QList<xmlNode *> itemNodes = reader.nodes(container, itemPath);
    if (itemNodes.isEmpty())
        return {};
    QList<DoubanHomeItem> items;
    QSet<QString> seen;
    for (xmlNode *node : itemNodes) {
        std::optional<DoubanHomeItem> item = build(reader, node);
        if (!item || seen.contains(item->id))
            continue;
        seen.insert(item->id);
        items.append(std::move(*item));
    }
    if (items.isEmpty())
        issues.append(title);
    return items;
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

std::optional<DoubanHomeItem> book(const Reader &reader, xmlNode *node)
{
    const QString titleLink = u".//*["_s + classTest(u"title"_s) + u"]/a"_s;
    const std::optional<QUrl> link = reader.url(reader.text(node, titleLink + u"/@href"_s));
    const std::optional<QString> title = reader.text(node, titleLink);
    if (!link || !title)
        return std::nullopt;
    const std::optional<QString> id = subjectID(*link);
    if (!id)
        return std::nullopt;
    DoubanHomeItem item;
    item.id = *id;
    item.title = *title;
    item.image = reader.image(node, u".//img/@src"_s);
    item.subtitle = reader.text(node, u".//*["_s + classTest(u"author"_s) + u"]"_s);
    item.summary = reader.text(node, u".//*["_s + classTest(u"abstract"_s) + u"]"_s);
    item.url = *link;
    return item;
}

std::optional<DoubanHomeItem> activity(const Reader &reader, xmlNode *node)
{
    const std::optional<QUrl> link = reader.url(reader.text(node, u".//a/@href"_s));
    const std::optional<QString> title = reader.text(node, u".//*["_s + classTest(u"book-activity-title"_s) + u"]"_s);
    if (!link || !title)
        return std::nullopt;
    DoubanHomeItem item;
    item.id = hostAndPath(*link);
    item.title = *title;
    item.image = DoubanHomeClient::backgroundImage(reader.text(node, u".//a/@style"_s), reader.home);
    item.subtitle = reader.text(node, u".//*["_s + classTest(u"book-activity-label"_s) + u"]"_s);
    item.dateText = reader.text(node, u".//*["_s + classTest(u"book-activity-time"_s) + u"]"_s);
    item.url = *link;
    return item;
}

std::optional<DoubanHomeItem> article(const Reader &reader, xmlNode *node)
{
    const std::optional<QUrl> link = reader.url(reader.text(node, u".//a/@href"_s));
    const std::optional<QString> title = reader.text(node, u".//*["_s + classTest(u"title"_s) + u"]"_s);
    if (!link || !title)
        return std::nullopt;
    DoubanHomeItem item;
    item.id = hostAndPath(*link);
    item.title = *title;
    item.image = DoubanHomeClient::backgroundImage(
        reader.text(node, u".//*["_s + classTest(u"cover"_s) + u"]/@style"_s), reader.home);
    item.subtitle = reader.text(node, u".//*["_s + classTest(u"meta"_s) + u"]"_s);
    item.summary = reader.text(node, u".//*["_s + classTest(u"abstract"_s) + u"]"_s);
    item.url = *link;
    return item;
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
    const Reader reader{document, home};
    const QString booksClass = u"books-express"_s;
    const QString activitiesClass = u"books-activities"_s;
    const QString articlesClass = u"book_information"_s;
    const QHash<QString, xmlNode *> containers =
        firstElementsOfClasses(document, {booksClass, activitiesClass, articlesClass});
    DoubanHomeSnapshot snapshot;
    snapshot.books = section(reader, containers.value(booksClass), DoubanHomeSnapshot::kBooksTitle, u".//li"_s,
                             book, snapshot.issues);
    snapshot.activities = section(reader, containers.value(activitiesClass), DoubanHomeSnapshot::kActivitiesTitle,
                                  u".//li[.//a["_s + classTest(u"book-activity"_s) + u"]]"_s, activity,
                                  snapshot.issues);
    snapshot.articles = section(reader, containers.value(articlesClass), DoubanHomeSnapshot::kArticlesTitle,
                                u".//li["_s + classTest(u"info-block"_s) + u"]"_s, article, snapshot.issues);
    if (snapshot.issues.size() >= 3)
        throw DoubanHomeError();
    snapshot.fetchedAt = now;
    return snapshot;
}
