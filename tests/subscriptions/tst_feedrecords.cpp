// Feed records: their stored JSON, the entry id, the entry's year and the author test.
#include "backend/JsonReading.h"
#include "subscriptions/AuthorMatcher.h"
#include "subscriptions/SubscriptionFeedItem.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QTimeZone>

using namespace Qt::StringLiterals;

namespace {

// Malformed JSON yields an empty object, not an error, so a typing slip in a literal shows up as
// missing members.
QJsonObject parseObject(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

// A minimal stored entry, overridden member by member, without the `removed` members.
QJsonObject storedEntry(const QJsonObject &overrides = {}, const QStringList &removed = {})
{
    // These six members are all required ones; a row that changes one of them tests that member
    // alone.
    QJsonObject entry{{"title", u"新书分享会"_s},
                      {"summary", u"作家谈新作"_s},
                      {"url", "https://example.com/events/1"},
                      {"kind", u"活动"_s},
                      {"sourceID", "exa:answer:2025:1:all"},
                      {"sourceName", "example.com"}};
    for (auto it = overrides.begin(); it != overrides.end(); ++it)
        entry.insert(it.key(), it.value());
    for (const QString &key : removed)
        entry.remove(key);
    return entry;
}

// Builds an event whose details carry no year, city or attending author, and which has no date of
// its own. Tests that need those set them afterwards.
SubscriptionFeedItem eventEntry(const QString &title, const QString &summary, const QList<QString> &related = {})
{
    SubscriptionFeedItem item;
    item.title = title;
    item.summary = summary;
    item.url = QUrl(u"https://example.com/e"_s);
    item.kind = SubscriptionContentKind::Activity;
    ActivityDetails details;
    details.relatedAuthors = related;
    details.mode = u"offline"_s;
    details.attendance = u"unknown"_s;
    details.evidence = u"e"_s;
    item.structuredActivity = details;
    return item;
}

} // namespace

// Lets the entry travel through QVariant as a test data column. The macro has to stand at global
// scope, so it follows the unnamed namespace.
Q_DECLARE_METATYPE(SubscriptionFeedItem)

class TestFeedRecords : public QObject {
    Q_OBJECT

private slots:
    // Two rules run through the rows: an optional member may be absent or null, and a member that
    // is present with the wrong type fails the whole entry instead of being dropped.
    void decoding_data()
    {
        QTest::addColumn<QJsonObject>("json");
        QTest::addColumn<bool>("decodes");

        QTest::newRow("interview kind") << storedEntry({{"kind", u"访谈"_s}}) << true;
        // 访谈 and 采访 both mean interview, but just the first is a stored spelling. An unknown kind
        // is an error, with no fallback to another kind.
        QTest::newRow("unknown kind") << storedEntry({{"kind", u"采访"_s}}) << false;
        QTest::newRow("null image, no location") << storedEntry({{"image", QJsonValue::Null}}) << true;
        QTest::newRow("publishedAt as text") << storedEntry({{"publishedAt", "2025-01-01"}}) << false;
        // Dates are stored as seconds since the start of 2001, and fractions are accepted.
        // 757382400 is 8766 days, which is 2025-01-01 00:00 UTC, plus half a second here.
        QTest::newRow("publishedAt as number") << storedEntry({{"publishedAt", 757382400.5}}) << true;
        QTest::newRow("image of another type") << storedEntry({{"image", 3}}) << false;
        // The space in the host makes the address invalid. An empty address, in the next row, is
        // refused too.
        QTest::newRow("url that is no address") << storedEntry({{"url", "https://exa mple.com/"}}) << false;
        QTest::newRow("empty url") << storedEntry({{"url", ""}}) << false;
        QTest::newRow("missing sourceName") << storedEntry({}, {u"sourceName"_s}) << false;
        // Null is fine for an image but not for a title, because the title is required.
        QTest::newRow("null title") << storedEntry({{"title", QJsonValue::Null}}) << false;
        QTest::newRow("unknown member ignored") << storedEntry({{"extra", true}}) << true;
        // A single bad list element is enough. The details are optional as a whole, yet broken
        // details are not read as absent ones.
        QTest::newRow("event details with a numeric participant")
            << storedEntry({{"structuredActivity",
                             parseObject(R"({"relatedAuthors":[],"participants":[1],"mode":"online",
                                             "attendance":"unknown","cancelled":false,"evidence":"x"})")}})
            << false;
        // The three nulls stand for unknown values. Compare the post details in the next row,
        // where the year is required.
        QTest::newRow("event details, optional members null")
            << storedEntry({{"structuredActivity",
                             parseObject(R"({"relatedAuthors":["a"],"participants":[],"mode":"online",
                                             "attendance":"unknown","cancelled":false,"evidence":"x",
                                             "city":null,"eventYear":null,"attendanceAuthor":null})")}})
            << true;
        // All other members are given, so the missing year is what fails. The kind is still 活动,
        // which shows that post details are decoded whatever the kind says.
        QTest::newRow("post details without year")
            << storedEntry({{"personalUpdate", QJsonObject{{"authorID", "1"},
                                                           {"authorName", "a"},
                                                           {"accountName", "b"},
                                                           {"accountURL", "https://weibo.com/a"},
                                                           {"platform", u"微博"_s},
                                                           {"evidence", "e"}}}})
            << false;
    }

    void decoding()
    {
        QFETCH(QJsonObject, json);
        QFETCH(bool, decodes);
        // Just DecodingError is caught. Any other exception type leaves the function and fails the
        // test, even in rows that expect a failure.
        try {
            const SubscriptionFeedItem item = SubscriptionFeedItem::fromJson(json);
            QVERIFY2(decodes, "decoded although it should fail");
            // What decodes writes back and reads again as the same entry.
            QCOMPARE(SubscriptionFeedItem::fromJson(item.toJson()), item);
        } catch (const DecodingError &error) {
            QVERIFY2(!decodes, qPrintable(error.message()));
        }
    }

    // A null that was read in is not written back as null: the member disappears from the output.
    void absentOptionalsAreLeftOut()
    {
        const SubscriptionFeedItem item = SubscriptionFeedItem::fromJson(storedEntry({{"image", QJsonValue::Null}}));
        QVERIFY(!item.image);
        QVERIFY(!item.location);
        QCOMPARE(item.kind, SubscriptionContentKind::Activity);
        QStringList members = item.toJson().keys();
        members.sort();
        // The exact list matters: an unset date, image or details object written as null or as
        // empty text would add a key here.
        QCOMPARE(members, (QStringList{u"kind"_s, u"sourceID"_s, u"sourceName"_s, u"summary"_s, u"title"_s, u"url"_s}));
        QCOMPARE(item.toJson().value(u"kind"_s).toString(), u"活动"_s);
    }

    void fullEntryRoundTrip()
    {
        SubscriptionFeedItem item = eventEntry(u"签售"_s, u"摘要"_s, {u"余华"_s});
        item.image = u"covers/1.jpg"_s;
        // Midnight at UTC+8 is 16:00 UTC on the day before, so the stored seconds belong to 6
        // March.
        item.publishedAt = QDateTime(QDate(2025, 3, 7), QTime(0, 0), QTimeZone(8 * 3600));
        item.eventDate = u"2025-03-07 19:30"_s;
        item.location = u"北京"_s;
        item.structuredActivity->city = u"北京"_s;
        item.structuredActivity->attendanceAuthor = u"余华"_s;
        item.structuredActivity->eventYear = 2025;
        const QJsonObject json = item.toJson();
        // Seconds since 2001: 2025-03-06 16:00 UTC.
        QCOMPARE(json.value(u"publishedAt"_s).toDouble(), 762969600.0);
        QCOMPARE(json.value(u"structuredActivity"_s).toObject().value(u"eventYear"_s).toInteger(), 2025);
        // The stored number carries no zone. Equality of QDateTime compares instants, so the lost
        // offset does not matter.
        QCOMPARE(SubscriptionFeedItem::fromJson(json), item);
    }

    void subscribedAuthorIsStrict()
    {
        // A numeric id is refused, not turned into text. The unknown member x in the next object
        // is ignored.
        QVERIFY_THROWS_EXCEPTION(DecodingError, SubscribedAuthor::fromJson(parseObject(R"({"id":12,"name":"a"})")));
        const SubscribedAuthor author = SubscribedAuthor::fromJson(parseObject(R"({"id":"12","name":"a","x":1})"));
        QCOMPARE(author, (SubscribedAuthor{u"12"_s, u"a"_s}));
    }

    // An id is the address alone, or address, title and date joined by bars when the entry has
    // details. It serves as the key for read marks, so a changed form would orphan the stored
    // ones.
    void ids_data()
    {
        QTest::addColumn<SubscriptionFeedItem>("item");
        QTest::addColumn<QString>("id");

        SubscriptionFeedItem personal;
        personal.title = u"新帖"_s;
        personal.url = QUrl(u"https://weibo.com/u/1/abc"_s);
        personal.kind = SubscriptionContentKind::Personal;
        personal.personalUpdate = PersonalUpdateDetails{u"1"_s, u"a"_s, u"b"_s, QUrl(u"https://weibo.com/u/1"_s),
                                                        u"微博"_s, u"e"_s, 2024};
        personal.publishedAt = QDateTime(QDate(2024, 5, 1), QTime(0, 0), QTimeZone(8 * 3600));
        // The date part of a post is in seconds since 1970 with one decimal, unlike the feed file,
        // which counts from 2001. Midnight of 1 May at UTC+8 is 2024-04-30 16:00 UTC, or
        // 1714492800.
        QTest::newRow("post with date") << personal << u"https://weibo.com/u/1/abc|新帖|1714492800.0"_s;
        SubscriptionFeedItem later = personal;
        // One day adds 86400 seconds, so the same address and title at another time give another
        // id.
        later.publishedAt = personal.publishedAt->addDays(1);
        QTest::newRow("post a day later") << later << u"https://weibo.com/u/1/abc|新帖|1714579200.0"_s;
        SubscriptionFeedItem undated = personal;
        undated.publishedAt.reset();
        // The closing bar stays when the date is missing.
        QTest::newRow("post without date") << undated << u"https://weibo.com/u/1/abc|新帖|"_s;

        SubscriptionFeedItem event = eventEntry(u"讲座"_s, u"s"_s);
        event.eventDate = u"2025-03-07 19:30"_s;
        // For an event the date part is the stored text as it stands, not a number.
        QTest::newRow("event") << event << u"https://example.com/e|讲座|2025-03-07 19:30"_s;
        event.eventDate.reset();
        QTest::newRow("event without date") << event << u"https://example.com/e|讲座|"_s;
        // The details decide the form, not the kind.
        SubscriptionFeedItem bare = event;
        bare.structuredActivity.reset();
        bare.kind = SubscriptionContentKind::Personal;
        QTest::newRow("no details") << bare << u"https://example.com/e"_s;
        // One address text for every form: non-ASCII paths are percent-encoded.
        bare.url = QUrl(u"https://example.com/活动"_s);
        QTest::newRow("encoded address") << bare << u"https://example.com/%E6%B4%BB%E5%8A%A8"_s;
    }

    void ids()
    {
        QFETCH(SubscriptionFeedItem, item);
        QFETCH(QString, id);
        QCOMPARE(item.id(), id);
        // The id survives the feed file.
        QCOMPARE(SubscriptionFeedItem::fromJson(item.toJson()).id(), id);
    }

    void contentYear()
    {
        SubscriptionFeedItem personal;
        personal.kind = SubscriptionContentKind::Personal;
        // Gives a post some event details with a year, to show that they are not used as a
        // substitute.
        personal.structuredActivity = eventEntry(u"t"_s, u"s"_s).structuredActivity;
        personal.structuredActivity->eventYear = 2025;
        QVERIFY(!personal.contentYear()); // a post's year comes only from its post details
        personal.personalUpdate = PersonalUpdateDetails{};
        personal.personalUpdate->year = 2024;
        QCOMPARE(personal.contentYear(), std::optional<qint64>(2024));

        SubscriptionFeedItem event = eventEntry(u"t"_s, u"s"_s);
        // With neither an event year nor a date there is no year at all, which is not the same as
        // a year of zero.
        QVERIFY(!event.contentYear());
        event.structuredActivity->eventYear = 2025;
        QCOMPARE(event.contentYear(), std::optional<qint64>(2025));
        // Interviews take their year from the event details, just as activities do.
        event.kind = SubscriptionContentKind::Interview;
        QCOMPARE(event.contentYear(), std::optional<qint64>(2025));
    }

    // Names in Latin letters match as whole words without regard to case, while Chinese names may
    // stand directly against other characters. Brackets and their contents are removed from a name
    // before the comparison.
    void matches_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<SubscriptionFeedItem>("item");
        QTest::addColumn<bool>("expected");

        QTest::newRow("Li alone") << u"Li"_s << eventEntry(u"Talk with li tonight"_s, u""_s) << true;
        QTest::newRow("Li inside Lisa") << u"Li"_s << eventEntry(u"Lisa reads"_s, u""_s) << false;
        QTest::newRow("Li's") << u"Li"_s << eventEntry(u"Li's new book"_s, u""_s) << true;
        // Only a neighbouring letter blocks a match; a digit or an apostrophe does not.
        QTest::newRow("Li before a digit") << u"Li"_s << eventEntry(u"Li2025 tour"_s, u""_s) << true;
        // The "li" in "Bali" follows a letter, so the left edge is checked as well as the right
        // one.
        QTest::newRow("Li after a letter") << u"Li"_s << eventEntry(u"Bali trip"_s, u""_s) << false;
        QTest::newRow("C++ as written") << u"C++"_s << eventEntry(u"A C++ evening"_s, u""_s) << true;
        // Read as a pattern, the plus signs would let the name match CCC; they must be taken
        // literally.
        QTest::newRow("C++ plus is no wildcard") << u"C++"_s << eventEntry(u"A CCC evening"_s, u""_s) << false;
        QTest::newRow("dot is a dot") << u"J.K. Rowling"_s << eventEntry(u"JxKx Rowling"_s, u""_s) << false;
        QTest::newRow("ASCII name in the summary")
            << u"Ted Chiang"_s << eventEntry(u"科幻之夜"_s, u"with TED CHIANG"_s) << true;
        // Stripping （作家） leaves 余华, which is found although 新书 follows without a gap.
        QTest::newRow("full-width remark stripped")
            << u"余华（作家）"_s << eventEntry(u"余华新书分享会"_s, u""_s) << true;
        // Nothing is left once the remark is gone. An empty name must match nothing, even where
        // title and summary contain the original text.
        QTest::newRow("remark only") << u"（编）"_s << eventEntry(u"（编）"_s, u"（编）"_s) << false;
        QTest::newRow("mixed brackets stripped") << u"[日]村上春树"_s << eventEntry(u"村上春树 讲座"_s, u""_s) << true;
        // A name of one character is too short to tell: 鲁 would also hit 鲁迅.
        QTest::newRow("one grapheme") << u"鲁"_s << eventEntry(u"鲁迅纪念"_s, u""_s) << false;
        // An e with a combining accent is two code points but one character to the reader, so
        // length is measured in graphemes and the name counts as too short.
        QTest::newRow("one grapheme of two code points")
            << u"e\u0301"_s << eventEntry(u"e\u0301 e\u0301"_s, u""_s) << false;
        // The name is in neither title nor summary; the related authors alone make the match.
        QTest::newRow("CJK via related authors")
            << u"莫言"_s << eventEntry(u"文学节开幕"_s, u"多位作家出席"_s, {u"莫言"_s, u"余华"_s}) << true;
        QTest::newRow("CJK absent") << u"莫言"_s << eventEntry(u"文学节开幕"_s, u""_s, {u"余华"_s}) << false;
        QTest::newRow("accents ignored")
            << u"Éric Chevillard"_s << eventEntry(u"Rencontre avec eric chevillard"_s, u""_s) << true;
        // Full-width letters are folded to their ordinary forms, and case is ignored on top of
        // that.
        QTest::newRow("full-width letters")
            << u"村上 Haruki"_s << eventEntry(u"村上 ＨＡＲＵＫＩ 来了"_s, u""_s) << true;
        QTest::newRow("name with blanks around") << u"  莫言 \n"_s << eventEntry(u"莫言讲座"_s, u""_s) << true;
    }

    // The two overloads must agree: one takes the author, the other a matcher built from the
    // author beforehand.
    void matches()
    {
        QFETCH(QString, name);
        QFETCH(SubscriptionFeedItem, item);
        QFETCH(bool, expected);
        const SubscribedAuthor author{u"9"_s, name};
        QCOMPARE(item.matches(author), expected);
        QCOMPARE(item.matches(AuthorMatcher(author)), expected);
    }

    void personalEntriesMatchByIdOnly()
    {
        SubscriptionFeedItem post;
        post.title = u"莫言的新帖"_s;
        post.kind = SubscriptionContentKind::Personal;
        // The title names the author, but without post details there is no author id to compare.
        QVERIFY(!post.matches(SubscribedAuthor{u"7"_s, u"莫言"_s}));
        post.personalUpdate = PersonalUpdateDetails{};
        post.personalUpdate->authorID = u"7"_s;
        post.personalUpdate->authorName = u"别人"_s;
        // The ids agree, so neither the different stored name nor the title matters.
        QVERIFY(post.matches(SubscribedAuthor{u"7"_s, u"完全不同"_s}));
        // Ids are compared whole: 7 is not 70, and the name in the title does not help.
        QVERIFY(!post.matches(SubscribedAuthor{u"70"_s, u"莫言"_s}));
    }
};

QTEST_GUILESS_MAIN(TestFeedRecords)
#include "tst_feedrecords.moc"
