// Personal posts: a post is kept only when the answer's own citations prove that the
// author's own account published it in the asked year.
#include "subscriptions/SubscriptionFeedClient.h"

#include "subscriptions/ExaError.h"
#include "subscriptions/FeedText.h"

#include <QHash>
#include <QSet>

using namespace Qt::StringLiterals;

namespace {

using FeedText::compactForm;

// The path's components, decoded, without the root and without empty ones.
QStringList pathComponents(const QUrl &url)
{
    QStringList components;
    // The path is split while still encoded and each part decoded afterwards, so an encoded slash
    // stays inside its component: "/a%2Fb/c" gives "a/b" and "c". Skipping empty parts makes
    // "/name" and "/name/" equal.
    for (const QString &part : url.path(QUrl::FullyEncoded).split(u'/', Qt::SkipEmptyParts))
        components.append(QUrl::fromPercentEncoding(part.toUtf8()));
    return components;
}

// The post lies under the account's path (/name and /name/status/123), or the account
// is /u/<id> and the post /<id>/... (a platform that files posts under the bare id).
bool postUnderAccount(const QUrl &account, const QUrl &post)
{
    const QStringList a = pathComponents(account);
    const QStringList p = pathComponents(post);
    // With no components the account would be a prefix of every path, and any post on the host
    // would pass.
    if (a.isEmpty())
        return false;
    // Whole components are compared, so /name does not cover /name2/status/1. The size test comes
    // first because std::equal reads as many elements of p as a has.
    if (p.size() >= a.size() && std::equal(a.cbegin(), a.cend(), p.cbegin()))
        return true;
    // For example /u/123 accepts /123/abc; a post under /u/123 itself has already passed the
    // prefix test.
    return a.size() == 2 && a.at(0) == u"u" && !p.isEmpty() && p.at(0) == a.at(1);
}

QString hostWithoutWww(const QUrl &url)
{
    // Only a leading label: "weibo.cwww.om" is not "weibo.com".
    const QString host = url.host();
    return host.startsWith("www."_L1) ? host.mid(4) : host;
}

} // namespace

// Only a missing author or an unreadable answer fails the whole call. A post that misses a check
// is skipped and the rest go on, unlike the events in parse(), where a rejected one throws.
// Comparisons of the post's own fields come before the searches in page texts, so a page is
// compacted only for posts that got that far.
QList<SubscriptionFeedItem> SubscriptionFeedClient::parsePersonal(const QByteArray &answerData,
                                                                  const QList<ExaCitation> &citations,
                                                                  const ExaSearchQuery &query)
{
    if (!query.author)
        throw ExaError::invalidResponse();
    const SubscribedAuthor &author = *query.author;
    QList<PersonalPayload> posts;
    try {
        posts = decodePersonalReport(answerData);
    } catch (const DecodingError &) {
        throw ExaError::invalidResponse();
    }

    // The pointers refer to elements of `citations`, which must stay unchanged while this map and
    // the two text caches are in use.
    QHash<QString, const ExaCitation *> citationOf; // the first citation of a page wins
    for (const ExaCitation &citation : citations) {
        if (const auto url = safeURL(citation.url)) {
            // Citations and posts both pass through safeURL and feedUrlText, so a fragment or a
            // utm_ item on one side does not prevent a match.
            const QString key = feedUrlText(*url);
            if (!citationOf.contains(key))
                citationOf.insert(key, &citation);
        }
    }

    // A cited page may back hundreds of posts: its compact form is made once.
    QHash<const ExaCitation *, QString> accountTexts;
    QHash<const ExaCitation *, QString> postTexts;
    // The returned reference points into the hash, and a later insertion may move its elements:
    // use it before the next call. Account pages are searched with their title, post pages by
    // their text alone, hence two caches.
    const auto accountTextOf = [&accountTexts](const ExaCitation *citation) -> const QString & {
        auto it = accountTexts.find(citation);
        if (it == accountTexts.end())
            it = accountTexts.insert(citation, compactForm(citation->title.value_or(QString()) + u' '
                                                           + citation->text.value_or(QString())));
        return *it;
    };
    const auto postTextOf = [&postTexts](const ExaCitation *citation) -> const QString & {
        auto it = postTexts.find(citation);
        if (it == postTexts.end())
            it = postTexts.insert(citation, compactForm(citation->text.value_or(QString())));
        return *it;
    };

    const QString authorName = compactForm(author.name);
    const QString queryID = query.id();
    QSet<QString> seenPosts;
    QList<SubscriptionFeedItem> entries;
    for (const PersonalPayload &post : std::as_const(posts)) {
        // The whole name must agree once blanks and letter case are gone: "Li Na" equals "lina",
        // but not "Li Nan".
        if (!post.is_author_post || compactForm(post.author_name) != authorName)
            continue;
        const auto postedAt = parseDate(post.posted_date);
        if (!postedAt || ExaSearchQuery::yearContaining(*postedAt) != query.year)
            continue;
        const auto postURL = safeURL(post.source_url);
        if (!postURL)
            continue;
        const QString postKey = feedUrlText(*postURL);
        const ExaCitation *postCitation = citationOf.value(postKey);
        if (!postCitation)
            continue;
        const auto accountURL = safeURL(post.account_url);
        if (!accountURL)
            continue;
        const ExaCitation *accountCitation = citationOf.value(feedUrlText(*accountURL));
        if (!accountCitation)
            continue;
        // The page that proves the identity must be the account page itself.
        const auto identityURL = safeURL(post.identity_source_url);
        if (!identityURL || feedUrlText(*identityURL) != feedUrlText(*accountURL))
            continue;
        // postUnderAccount looks at paths only, so the same path on another host has to be refused
        // here.
        if (hostWithoutWww(*postURL) != hostWithoutWww(*accountURL))
            continue;
        const QString evidence = compactForm(post.evidence);
        const QString identityEvidence = compactForm(post.identity_evidence);
        // Every text contains the empty string, so blank evidence would pass the contains() tests
        // below without proving anything.
        if (compactForm(post.title).isEmpty() || compactForm(post.account_name).isEmpty() || evidence.isEmpty()
            || identityEvidence.isEmpty())
            continue;
        if (!postUnderAccount(*accountURL, *postURL))
            continue;
        const QString &accountText = accountTextOf(accountCitation);
        if (!accountText.contains(authorName) || !accountText.contains(identityEvidence))
            continue;
        if (!postTextOf(postCitation).contains(evidence))
            continue;
        if (seenPosts.contains(postKey))
            continue;
        // A post is marked only after passing every check, so a failed copy does not block a later
        // valid one of the same address.
        seenPosts.insert(postKey);

        SubscriptionFeedItem item;
        // The entry keeps the texts as the answer wrote them; the compact forms serve the
        // comparisons only.
        item.title = post.title;
        item.summary = post.summary;
        item.url = *postURL;
        item.kind = SubscriptionContentKind::Personal;
        item.sourceID = queryID;
        const QString host = postURL->host();
        item.sourceName = host.isEmpty() ? post.platform : host;
        item.publishedAt = postedAt;
        PersonalUpdateDetails details;
        // Id and name come from the subscription, not from the answer;
        // SubscriptionFeedItem::matches later compares this id.
        details.authorID = author.id;
        details.authorName = author.name;
        details.accountName = post.account_name;
        details.accountURL = *accountURL;
        details.platform = post.platform;
        details.evidence = post.evidence;
        details.year = query.year;
        item.personalUpdate = details;
        entries.append(std::move(item));
    }
    return entries;
}
