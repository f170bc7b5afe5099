// Personal posts: a post is kept only when the answer's citations prove that the
// author's own account published it in the asked year; any other post drops quietly.
#include "ExaFixtures.h"
#include "subscriptions/ExaError.h"
#include "subscriptions/SubscriptionFeedClient.h"

#include <QTest>
#include <QTimeZone>

using namespace Qt::StringLiterals;
using namespace ExaFixtures;

namespace {

const SubscribedAuthor kYuHua{u"1234"_s, u"余华"_s};

// The year is fixed at 2025, so a post dated otherwise drops. The author can be replaced for the
// test of ASCII names, or left out for the refusal test.
ExaSearchQuery personalQuestion(std::optional<SubscribedAuthor> author = kYuHua)
{
    return ExaSearchQuery{std::move(author), 2025, SubscriptionContentKind::Personal};
}

QByteArray personalReply(const QJsonArray &posts, const QJsonArray &citations)
{
    return reply(QJsonObject{{"posts", posts}}, citations);
}

// Cites both pages a post needs: the account page to prove who owns the account and the post page
// to prove what was published. Rows that test a missing or different citation build their own
// array.
QJsonArray bothCited()
{
    return QJsonArray{accountCitation(), postCitation()};
}

// Titles are enough to tell which posts were kept and in which order, because rows with two posts
// give them different titles.
QStringList titles(const QList<SubscriptionFeedItem> &entries)
{
    QStringList list;
    for (const auto &entry : entries)
        list.append(entry.title);
    return list;
}

} // namespace

// Replies go straight into parse(), so no server or event loop is involved and each case depends
// only on its JSON and the question.
class TestPersonalPosts : public QObject {
    Q_OBJECT

private slots:
    void acceptedPostBecomesAnEntry()
    {
        // The blank inside the name tests the loose comparison, while the checks below expect the
        // subscribed spelling in the entry.
        const QList<SubscriptionFeedItem> entries = SubscriptionFeedClient::parse(
            personalReply({postJson({{"author_name", u"余 华"_s}})}, bothCited()), 200, personalQuestion());
        QCOMPARE(entries.size(), 1);
        const SubscriptionFeedItem &entry = entries.first();
        QCOMPARE(entry.title, u"新书写完了"_s);
        QCOMPARE(entry.summary, u"作家宣布完成新长篇"_s);
        QCOMPARE(entry.url, QUrl(kPostPage));
        QCOMPARE(entry.kind, SubscriptionContentKind::Personal);
        // Built from the year, the author's id and the kind of the question, not from anything in
        // the reply.
        QCOMPARE(entry.sourceID, u"exa:answer:2025:1234:personal"_s);
        QCOMPARE(entry.sourceName, u"weibo.com"_s);
        // The answer gives a date without a time, which is read as midnight at UTC+8, 8 * 3600 =
        // 28800 seconds. An invalid default makes a missing date fail the comparison.
        QCOMPARE(entry.publishedAt.value_or(QDateTime()), QDateTime(QDate(2025, 4, 2), QTime(0, 0), QTimeZone(8 * 3600)));
        // These members belong to activities or pictures and must stay empty for a personal post.
        QVERIFY(!entry.eventDate && !entry.location && !entry.image && !entry.structuredActivity);
        const PersonalUpdateDetails &details = *entry.personalUpdate;
        // The subscribed author's id and name, whatever spelling the answer used.
        QCOMPARE(details.authorID, u"1234"_s);
        QCOMPARE(details.authorName, u"余华"_s);
        QCOMPARE(details.accountName, u"余华"_s);
        QCOMPARE(details.accountURL, QUrl(kAccountPage));
        QCOMPARE(details.platform, u"微博"_s);
        QCOMPARE(details.evidence, u"新长篇今天写完了"_s);
        QCOMPARE(details.year, 2025);
        QCOMPARE(entry.contentYear(), std::optional<qint64>(2025));
        QVERIFY(entry.matches(kYuHua));
        // Midnight of 2025-04-02 in Shanghai: 2025-04-01 16:00 UTC.
        QCOMPARE(entry.id(), kPostPage + u"|新书写完了|1743523200.0"_s);
    }

    void questionWithoutAuthorIsRefused()
    {
        try {
            // An empty list of posts is otherwise accepted, as the row "no posts" shows, so only
            // the missing author can cause this refusal.
            SubscriptionFeedClient::parse(personalReply({}, {}), 200, personalQuestion(std::nullopt));
            QFAIL("accepted");
        } catch (const ExaError &error) {
            QCOMPARE(error.errorCase(), ExaError::Case::InvalidResponse);
        }
    }

    // There are two kinds of failure. A post that is not proven drops alone and the reply is still
    // accepted, while a reply of the wrong shape throws and yields nothing.
    void posts_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<bool>("refused");

        const QString sound = u"新书写完了"_s;
        const auto row = [](const char *name, const QJsonArray &posts, const QJsonArray &citations,
                            const QStringList &kept) {
            QTest::newRow(name) << personalReply(posts, citations) << kept << false;
        };
        const auto refused = [](const char *name, const QByteArray &body) {
            QTest::newRow(name) << body << QStringList() << true;
        };

        row("sound post", {postJson()}, bothCited(), {sound});
        row("no posts", {}, bothCited(), {});
        // An empty list is a valid answer, but a missing "posts" member means the reply does not
        // fit the question.
        refused("no posts member", reply(QJsonObject{{"activities", QJsonArray()}}, bothCited()));
        // A missing flag breaks the expected shape and refuses the whole reply, whereas the flag
        // set to false in a row below drops just that post.
        refused("a post without is_author_post", personalReply({postJson({}, {u"is_author_post"_s})}, bothCited()));
        refused("answer text that is no JSON", reply(u"没有结果"_s, bothCited()));
        row("not the author's own post", {postJson({{"is_author_post", false}})}, bothCited(), {});
        // Blanks are removed before names are compared, including line breaks and the full-width
        // U+3000. The whole name must then match, so the longer one in the next row fails although
        // it begins the same way.
        row("name with a line break and a full-width blank", {postJson({{"author_name", u"余\n华\u3000"_s}})}, bothCited(),
            {sound});
        row("another pen name", {postJson({{"author_name", u"余华华"_s}})}, bothCited(), {});
        // Unlike names, dates are read strictly: a leading blank or an added time is not trimmed
        // away but drops the post.
        row("posted date with a blank before", {postJson({{"posted_date", " 2025-04-02"}})}, bothCited(), {});
        row("posted date with a time", {postJson({{"posted_date", "2025-04-02 10:00"}})}, bothCited(), {});
        row("posted in another year", {postJson({{"posted_date", "2024-12-31"}})}, bothCited(), {});
        row("post page not cited", {postJson()}, QJsonArray{accountCitation()}, {});
        row("account page not cited", {postJson()}, QJsonArray{postCitation()}, {});
        // The utm item and the fragment do not change which page is meant, so they are ignored
        // when a citation is matched to a post.
        row("post page cited with tracking items", {postJson()},
            QJsonArray{accountCitation(), postCitation(kPostPage + u"?utm_source=share#comments"_s)}, {sound});
        row("identity page with a fragment and utm items",
            {postJson({{"identity_source_url", kAccountPage + u"?utm_medium=x#about"_s}})}, bothCited(), {sound});
        // A trailing slash is not ignored, so this address counts as a page other than the cited
        // account.
        row("identity page with a trailing slash", {postJson({{"identity_source_url", kAccountPage + u"/"_s}})},
            bothCited(), {});
        row("identity page elsewhere", {postJson({{"identity_source_url", kPostPage}})}, bothCited(), {});
        row("account on the www. form of the post's host",
            {postJson({{"account_url", "https://www.weibo.com/yuhua"},
                       {"identity_source_url", "https://www.weibo.com/yuhua"}})},
            QJsonArray{accountCitation(u"https://www.weibo.com/yuhua"_s), postCitation()}, {sound});
        row("\"www.\" inside the post's host is another site",
            {postJson({{"source_url", "https://weibo.cwww.om/yuhua/status/123"}})},
            QJsonArray{accountCitation(), postCitation(u"https://weibo.cwww.om/yuhua/status/123"_s)}, {});
        row("\"www.\" inside the account's host is another site",
            {postJson({{"account_url", "https://weibo.cwww.om/yuhua"},
                       {"identity_source_url", "https://weibo.cwww.om/yuhua"}})},
            QJsonArray{accountCitation(u"https://weibo.cwww.om/yuhua"_s), postCitation()}, {});
        row("account on another subdomain",
            {postJson({{"account_url", "https://m.weibo.com/yuhua"}, {"identity_source_url", "https://m.weibo.com/yuhua"}})},
            QJsonArray{accountCitation(u"https://m.weibo.com/yuhua"_s), postCitation()}, {});
        // The "u" in front of the id is skipped: account /u/123456 gives 123456, which is also the
        // first part of the post's path /123456/Pq7x.
        row("account /u/<id>, post /<id>/...",
            {postJson({{"account_url", "https://weibo.com/u/123456"},
                       {"identity_source_url", "https://weibo.com/u/123456"},
                       {"source_url", "https://weibo.com/123456/Pq7x"}})},
            QJsonArray{accountCitation(u"https://weibo.com/u/123456"_s), postCitation(u"https://weibo.com/123456/Pq7x"_s)},
            {sound});
        row("post under another account",
            {postJson({{"source_url", "https://weibo.com/other/1"}})},
            QJsonArray{accountCitation(), postCitation(u"https://weibo.com/other/1"_s)}, {});
        // With no path there is nothing that identifies an account. Accepting this or the root in
        // the next row would make every page of the site count as the author's.
        row("account without a path",
            {postJson({{"account_url", "https://weibo.com"}, {"identity_source_url", "https://weibo.com"}})},
            QJsonArray{accountCitation(u"https://weibo.com"_s), postCitation()}, {});
        row("account at the site's root",
            {postJson({{"account_url", "https://weibo.com/"}, {"identity_source_url", "https://weibo.com/"}})},
            QJsonArray{accountCitation(u"https://weibo.com/"_s), postCitation()}, {});
        // This citation has no text, so the identity evidence and the name are found in its title.
        // Post evidence is stricter and must stand in the citation's text, as a later row shows.
        row("account citation with the name in its title only", {postJson({{"identity_evidence", u"余华的微博"_s}})},
            QJsonArray{QJsonObject{{"url", kAccountPage}, {"title", u"余华的微博"_s}}, postCitation()}, {sound});
        // The evidence is on the cited page, but that page never gives the author's name, so the
        // account could be anyone's.
        row("account citation that never names the author", {postJson({{"identity_evidence", u"官方微博"_s}})},
            QJsonArray{citation(kAccountPage, u"官方微博"_s, u"官方微博，认证信息：作家"_s), postCitation()}, {});
        row("identity evidence not on the account page", {postJson({{"identity_evidence", u"本人账号"_s}})},
            bothCited(), {});
        row("post evidence in the citation's title only", {postJson({{"evidence", u"微博正文"_s}})}, bothCited(), {});
        // Blanks are ignored in quotes as they are in names, since an answer may wrap or space a
        // passage differently from the page.
        row("evidence quoted with other spacing and case",
            {postJson({{"evidence", u"新长篇 今天\n写完了"_s}, {"identity_evidence", u"作家 余华 官方微博"_s}})},
            bothCited(), {sound});
        // Without blanks and case the evidence reads "newnoveldone", which is found in
        // "mynewnoveldonetoday".
        row("ASCII evidence, case and blanks differing",
            {postJson({{"evidence", "NEW NOVEL done"}})},
            QJsonArray{accountCitation(), citation(kPostPage, u"t"_s, u"My new\u3000novel DONE today"_s)}, {sound});
        // A text made only of blanks counts as missing. This row and the three after it check that
        // for each text a post needs, and the full-width blank is included.
        row("blank title", {postJson({{"title", u" \n"_s}})}, bothCited(), {});
        row("blank account name", {postJson({{"account_name", ""}})}, bothCited(), {});
        row("blank evidence", {postJson({{"evidence", u"\u3000"_s}})}, bothCited(), {});
        row("blank identity evidence", {postJson({{"identity_evidence", " "}})}, bothCited(), {});
        row("post page that is not http(s)", {postJson({{"source_url", "weibo://status/123"}})}, bothCited(), {});
        // Without its fragment the second address equals the first, so both are one post even
        // though the titles differ.
        row("the same post twice: the first stays",
            {postJson(), postJson({{"title", u"第二遍"_s}, {"source_url", kPostPage + u"#again"_s}})}, bothCited(),
            {sound});
        // Both posts name the same page. A dropped post must not mark that page as used, or the
        // sound one after it would be taken for a duplicate.
        row("a dropped post does not stop the next",
            {postJson({{"is_author_post", false}}), postJson({{"title", u"第二条"_s}})}, bothCited(), {u"第二条"_s});
    }

    void posts()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, kept);
        QFETCH(bool, refused);
        try {
            const QList<SubscriptionFeedItem> entries = SubscriptionFeedClient::parse(body, 200, personalQuestion());
            // Reached only when parse() did not throw, so a row marked as refused fails here with
            // "accepted". The opposite mistake ends in the catch below and shows the error's
            // message.
            QVERIFY2(!refused, "accepted");
            QCOMPARE(titles(entries), kept);
        } catch (const ExaError &error) {
            QVERIFY2(refused, qPrintable(error.message()));
            QCOMPARE(error.errorCase(), ExaError::Case::InvalidResponse);
        }
    }

    void asciiNamesCompareWithoutCaseAndBlanks()
    {
        const SubscribedAuthor ted{u"88"_s, u"Ted Chiang"_s};
        // The account page is the same as before, but its cited text now names this author;
        // otherwise the identity check would drop the post.
        const QJsonArray citations{citation(kAccountPage, u"Ted Chiang"_s, u"official account of ted chiang"_s),
                                   postCitation()};
        const auto entries = SubscriptionFeedClient::parse(
            personalReply({postJson({{"author_name", "TED  chiang"}, {"identity_evidence", "Official Account"}})},
                          citations),
            200, personalQuestion(ted));
        QCOMPARE(entries.size(), 1);
        // The answer's "TED  chiang" matches once case and blanks are ignored, but the entry keeps
        // the name as subscribed.
        QCOMPARE(entries.first().personalUpdate->authorName, u"Ted Chiang"_s);
        QCOMPARE(entries.first().personalUpdate->authorID, u"88"_s);
    }
};

QTEST_GUILESS_MAIN(TestPersonalPosts)
#include "tst_personalposts.moc"
