// Reading an events answer: what its citations prove is kept, what lies outside the
// year drops quietly, and anything else unproven refuses the whole answer.
#include "ExaFixtures.h"
#include "TestSupport.h"
#include "core/OffThread.h"
#include "subscriptions/ExaError.h"
#include "subscriptions/SubscriptionFeedClient.h"

#include <QTest>
#include <QTimeZone>
#include <QtConcurrent/QtConcurrentMap>

using namespace Qt::StringLiterals;
using namespace ExaFixtures;

namespace {

// The id reappears in the expected source id, exa:answer:2025:1234:all.
const SubscribedAuthor kYuHua{u"1234"_s, u"余华"_s};

// The year has to stay 2025 to agree with the dates in eventJson; otherwise the default event
// would be dropped as one of another year.
ExaSearchQuery eventsQuestion(bool withAuthor = true)
{
    return ExaSearchQuery{withAuthor ? std::optional(kYuHua) : std::nullopt, 2025, SubscriptionContentKind::Activity};
}

// The entries, or the case of the error the answer was refused with.
struct Outcome {
    QList<SubscriptionFeedItem> entries;
    // Empty when the answer was accepted, which tells an accepted answer with no entries from a
    // refused one.
    std::optional<ExaError::Case> refused;
};

// Catches ExaError alone, so an exception of another type still ends the test as an unexpected
// failure.
Outcome parsed(const QByteArray &body, const ExaSearchQuery &query = eventsQuestion(), int status = 200)
{
    try {
        return {SubscriptionFeedClient::parse(body, status, query), std::nullopt};
    } catch (const ExaError &error) {
        return {{}, error.errorCase()};
    }
}

QJsonObject activities(const QJsonArray &events)
{
    return QJsonObject{{"activities", events}};
}

// Each address gets the default citation title and text, so these citations name the author and
// contain the default evidence.
QJsonArray cited(const QStringList &urls = {kEventPage})
{
    QJsonArray citations;
    for (const QString &url : urls)
        citations.append(citation(url));
    return citations;
}

QStringList titles(const QList<SubscriptionFeedItem> &entries)
{
    QStringList list;
    for (const auto &entry : entries)
        list.append(entry.title);
    return list;
}

} // namespace

// Calls the client's static functions directly on bytes and texts, with no request sent. Most
// answer tests go through parsed; those that check an error's message or status call parse
// themselves, because Outcome keeps just the error's case.
class TestExaAnswer : public QObject {
    Q_OBJECT

private slots:
    void textAndObjectAnswersGiveTheSameEntries()
    {
        // Both events share page and date and differ in title, which is enough for both to be
        // kept, in the order given.
        const QJsonObject answer = activities({eventJson(), eventJson({{"title", u"余华讲座"_s}})});
        const Outcome asObject = parsed(reply(answer, cited()));
        const Outcome asText = parsed(reply(text(answer), cited()));
        // A refused answer has an empty entry list, so this check comes first to report the
        // refusal instead of a puzzling difference in titles.
        QVERIFY2(!asObject.refused, "refused");
        QCOMPARE(titles(asObject.entries), (QStringList{u"余华新书分享会"_s, u"余华讲座"_s}));
        QCOMPARE(asText.entries, asObject.entries);
    }

    void entryCarriesTheCheckedFacts()
    {
        // The event date has a plain blank in front and an ideographic space (U+3000) behind; both
        // must be gone from the entry's date and from its id.
        const Outcome outcome = parsed(reply(activities({eventJson({{"event_date", u" 2025-03-07 19:30\u3000"_s}})}),
                                             cited()));
        QCOMPARE(outcome.entries.size(), 1);
        const SubscriptionFeedItem &entry = outcome.entries.first();
        QCOMPARE(entry.title, u"余华新书分享会"_s);
        QCOMPARE(entry.url, QUrl(kEventPage));
        QCOMPARE(entry.kind, SubscriptionContentKind::Activity);
        QCOMPARE(entry.sourceID, u"exa:answer:2025:1234:all"_s);
        // The source name is the host of the page's address, not a text taken from the answer or
        // the citation.
        QCOMPARE(entry.sourceName, u"book.example.com"_s);
        QVERIFY(!entry.image);
        QCOMPARE(entry.eventDate.value_or(QString()), u"2025-03-07 19:30"_s);
        QCOMPARE(entry.location.value_or(QString()), u"北京朝阳大悦城"_s);
        // The day is read as midnight at a fixed offset of eight hours, so 2025-02-01 is the
        // instant 2025-01-31 16:00 UTC. The result does not depend on the zone of the machine
        // running the test.
        QCOMPARE(entry.publishedAt.value_or(QDateTime()), QDateTime(QDate(2025, 2, 1), QTime(0, 0), QTimeZone(8 * 3600)));
        QVERIFY(!entry.personalUpdate);
        const ActivityDetails &details = *entry.structuredActivity;
        QCOMPARE(details.relatedAuthors, QList<QString>{u"余华"_s});
        QCOMPARE(details.participants, QList<QString>{u"主持人"_s});
        QCOMPARE(details.city.value_or(QString()), u"北京"_s);
        QCOMPARE(details.mode, u"offline"_s);
        QCOMPARE(details.attendance, u"confirmed"_s);
        // The event has no member for this name; 余华 is the author of the question, to whom the
        // attendance value refers.
        QCOMPARE(details.attendanceAuthor.value_or(QString()), u"余华"_s);
        QCOMPARE(details.cancelled, false);
        QCOMPARE(details.evidence, u"余华将于3月7日出席"_s);
        QCOMPARE(details.eventYear, std::optional<qint64>(2025));
        QCOMPARE(entry.contentYear(), std::optional<qint64>(2025));
        // The id joins address, title and trimmed event date. A change in cleaning any of the
        // three would therefore change the identity of an entry.
        QCOMPARE(entry.id(), kEventPage + u"|余华新书分享会|2025-03-07 19:30"_s);
    }

    void blankOptionalTextsAreAbsent()
    {
        // A location of blanks and a line break counts as absent, like the empty city. The
        // publication date has a leading blank and is not trimmed before reading, unlike the event
        // date.
        const Outcome outcome = parsed(reply(
            activities({eventJson({{"location", u" \n"_s}, {"event_city", ""}, {"published_date", " 2025-02-01"}})}),
            cited()));
        QCOMPARE(outcome.entries.size(), 1);
        QVERIFY(!outcome.entries.first().location);
        QVERIFY(!outcome.entries.first().structuredActivity->city);
        // A publication date that does not read is left out; the entry stays.
        QVERIFY(!outcome.entries.first().publishedAt);
    }

    void questionWithoutAuthorKeepsNoAttendance()
    {
        // Title, summary, related authors and citation leave out the author, yet the event is kept
        // because the question asks about nobody in particular. For the same reason the stated
        // not_attending becomes unknown.
        const Outcome outcome = parsed(
            reply(activities({eventJson({{"attendance", "not_attending"}, {"title", u"文学之夜"_s},
                                     {"summary", ""}, {"related_authors", QJsonArray()}})}),
                  QJsonArray{citation(kEventPage, u"x"_s, u"y"_s)}),
            eventsQuestion(false));
        QCOMPARE(outcome.entries.size(), 1);
        QCOMPARE(outcome.entries.first().structuredActivity->attendance, u"unknown"_s);
        QVERIFY(!outcome.entries.first().structuredActivity->attendanceAuthor);
        QCOMPARE(outcome.entries.first().sourceID, u"exa:answer:2025:discover:all"_s);
    }

    // A row either expects a list of kept titles or a refusal. An empty list without refusal means
    // that the answer was read and its events were dropped quietly.
    void verdicts_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<bool>("refused");

        const auto row = [](const char *name, const QJsonArray &events, const std::optional<QJsonArray> &citations,
                            const QStringList &kept, bool refused = false) {
            QTest::newRow(name) << reply(activities(events), citations) << kept << refused;
        };
        const QString sound = u"余华新书分享会"_s;
        // The last day before the question's year, to check the boundary.
        const QJsonObject lastYear = eventJson({{"event_date", "2024-12-31"}, {"title", u"旧活动"_s}});

        row("sound event", {eventJson()}, cited(), {sound});
        row("no citations: an in-year event is uncited", {eventJson()}, std::nullopt, {}, true);
        // Compared with the row above, this shows that the year is checked before the citation: an
        // event of 2024 needs no proof, so its missing citation refuses nothing.
        row("no citations, every event of another year", {lastYear}, std::nullopt, {});
        // The capital mode and the ftp source would each refuse the answer in an event of 2025, as
        // later rows show. Here the date 2026-01-01 drops the event first, and the sound one
        // beside it survives.
        row("drop before reject: another year with a bad mode and no citation",
            {eventJson({{"event_date", "2026-01-01"}, {"mode", "Offline"}, {"source_url", "ftp://x"}}), eventJson()}, cited(),
            {sound});
        // From here on, an event date that is missing, null, blank or unreadable places the event
        // in no year, so it is dropped and not treated as a broken answer.
        row("no event date", {eventJson({}, {u"event_date"_s}), eventJson()}, cited(), {sound});
        row("null event date", {eventJson({{"event_date", QJsonValue::Null}})}, cited(), {});
        row("blank event date", {eventJson({{"event_date", u" \u3000"_s}})}, cited(), {});
        row("date without zeros", {eventJson({{"event_date", "2025-3-7"}})}, cited(), {});
        row("impossible day", {eventJson({{"event_date", "2025-02-30"}})}, cited(), {});
        row("day first", {eventJson({{"event_date", "07/03/2025"}})}, cited(), {});
        row("date only", {eventJson({{"event_date", "2025-03-07"}})}, cited(), {sound});
        // One unproven event of the right year costs the whole answer, including the sound event
        // read before it.
        row("capital mode after a sound event", {eventJson(), eventJson({{"mode", "Offline"}, {"title", "b"}})}, cited(), {},
            true);
        row("Online spelled with a capital", {eventJson({{"mode", "Online"}})}, cited(), {}, true);
        row("hybrid", {eventJson({{"mode", "hybrid"}})}, cited(), {sound});
        row("attendance outside its values", {eventJson({{"attendance", "maybe"}})}, cited(), {}, true);
        row("blank title", {eventJson({{"title", u" \n"_s}})}, cited(), {}, true);
        row("blank evidence", {eventJson({{"evidence", ""}})}, cited(), {}, true);
        row("source of another scheme", {eventJson({{"source_url", "ftp://book.example.com/events/1"}})}, cited(), {},
            true);
        row("source not cited", {eventJson({{"source_url", "https://book.example.com/events/2"}})}, cited(), {}, true);
        // The utm_source and fbclid items and the fragment are cut before comparing, which leaves
        // exactly kEventPage. The next row does the same to the citation's address, so both sides
        // must be cleaned.
        row("tracking items and fragment removed",
            {eventJson({{"source_url", kEventPage + u"?utm_source=x&fbclid=1#top"_s}})}, cited(), {sound});
        row("citation with tracking items", {eventJson()}, cited({kEventPage + u"?gclid=7&_spm_id=2"_s}), {sound});
        row("http and https are two pages", {eventJson({{"source_url", "http://book.example.com/events/1"}})}, cited(), {},
            true);
        row("a citation with a user name counts for nothing", {eventJson()},
            cited({u"https://someone@book.example.com/events/1"_s}), {}, true);
        // The two events differ in summary alone, which is not part of the id, so they count as
        // one entry.
        row("same page twice yields the first", {eventJson(), eventJson({{"summary", u"另一段摘要"_s}})}, cited(), {sound});
        // The author has to be named on both sides, by the event's own texts and by its evidence
        // or citation. Here the second side is missing; the next row lacks the first. Either way
        // the event is dropped without a refusal.
        row("own texts name the author, citation and evidence do not", {eventJson({{"evidence", u"将于3月7日举行"_s}})},
            QJsonArray{citation(kEventPage, u"新书分享会"_s, u"一场读者见面会。"_s)}, {});
        row("citation names the author, the entry does not",
            {eventJson({{"title", u"新书分享会"_s}, {"summary", u"读者见面"_s}, {"related_authors", QJsonArray()}})},
            cited(), {});
        row("the author only in the citation's title",
            {eventJson({{"evidence", u"3月7日举行"_s}})},
            QJsonArray{citation(kEventPage, u"余华新书分享会"_s, u"一场读者见面会。"_s)}, {sound});

        // All ten share one page and one date, so the numbered titles are what keeps them from
        // merging into one entry.
        QJsonArray many;
        QStringList manyTitles;
        for (int i = 0; i < 10; ++i) {
            const QString title = u"余华活动 %1"_s.arg(i);
            many.append(eventJson({{"title", title}}));
            manyTitles.append(title);
        }
        row("more than eight events", many, cited(), manyTitles);

        // Takes a finished body, for replies that break the shape which row builds around its
        // events.
        const auto raw = [](const char *name, const QByteArray &body, bool refused, const QStringList &kept = {}) {
            QTest::newRow(name) << body << kept << refused;
        };
        raw("not JSON", "<html>busy</html>", true);
        raw("top level an array", "[]", true);
        // Written by hand because reply puts in an answer member every time; the next row has that
        // member with the value null.
        raw("no answer", QJsonDocument(QJsonObject{{"citations", cited()}}).toJson(), true);
        raw("answer null", reply(QJsonValue(), cited()), true);
        raw("answer a number", reply(3, cited()), true);
        raw("answer text is no JSON", reply(u"抱歉，没有找到"_s, cited()), true);
        raw("answer without activities", reply(QJsonObject{{"posts", QJsonArray()}}, cited()), true);
        raw("citations not a list",
            QJsonDocument(QJsonObject{{"answer", activities({eventJson()})}, {"citations", QJsonObject()}}).toJson(), true);
        raw("citation without url", reply(activities({eventJson()}), QJsonArray{QJsonObject{{"title", "t"}}}), true);
        // The question is about events, but a post with a numeric title still refuses the answer
        // when the answer is an object. Sent as text, the same content is accepted, as the next
        // row shows.
        raw("a malformed post in the answer object",
            reply(QJsonObject{{"activities", QJsonArray{eventJson()}}, {"posts", QJsonArray{QJsonObject{{"title", 1}}}}},
                  cited()),
            true);
        raw("the same post only inside answer text",
            reply(text(QJsonObject{{"activities", QJsonArray{eventJson()}}, {"posts", QJsonArray{QJsonObject{{"title", 1}}}}}),
                  cited()),
            false, {sound});
        raw("an event of another type", reply(activities({eventJson({{"cancellation", "no"}})}), cited()), true);
        raw("related authors holding a number", reply(activities({eventJson({{"related_authors", QJsonArray{1}}})}), cited()),
            true);
        // An optional member may be blank, but a value of the wrong type refuses the answer.
        raw("optional member of another type", reply(activities({eventJson({{"location", 5}})}), cited()), true);
    }

    void verdicts()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, kept);
        QFETCH(bool, refused);
        const Outcome outcome = parsed(body);
        if (refused) {
            // Broken JSON, wrong types and missing proof share this one case. The row's kept
            // titles are not compared after a refusal.
            QVERIFY(outcome.refused == ExaError::Case::InvalidResponse);
            return;
        }
        QVERIFY2(!outcome.refused, "refused");
        QCOMPARE(titles(outcome.entries), kept);
    }

    void refusalNamesItsReason()
    {
        try {
            // Calls parse directly because the message is compared here, and Outcome would lose
            // it.
            SubscriptionFeedClient::parse(reply(activities({eventJson()}), std::nullopt), 200, eventsQuestion());
            QFAIL("accepted");
        } catch (const ExaError &error) {
            QCOMPARE(error.message(), u"Exa 结构化结果或来源信息不完整，未覆盖已有内容。"_s);
        }
    }

    void statusOtherThan200IsChecked()
    {
        try {
            // The body's error text must appear after the status in the message, so the body is
            // still read when the status reports a failure.
            SubscriptionFeedClient::parse(R"({"error":"down"})", 503, eventsQuestion());
            QFAIL("accepted");
        } catch (const ExaError &error) {
            QCOMPARE(error.errorCase(), ExaError::Case::Http);
            QCOMPARE(error.status(), 503);
            QCOMPARE(error.message(), u"Exa 请求失败（HTTP 503）：down"_s);
        }
    }

    void safeURL_data()
    {
        QTest::addColumn<QString>("text");
        // A null QString marks a refusal; an empty but non-null text would be taken as an expected
        // address.
        QTest::addColumn<QString>("cleaned"); // null: refused

        QTest::newRow("plain") << u"https://a.example/p"_s << u"https://a.example/p"_s;
        QTest::newRow("http stays http") << u"http://a.example/p"_s << u"http://a.example/p"_s;
        QTest::newRow("fragment") << u"https://a.example/p#x"_s << u"https://a.example/p"_s;
        QTest::newRow("empty fragment") << u"https://a.example/p#"_s << u"https://a.example/p"_s;
        QTest::newRow("empty query") << u"https://a.example/p?"_s << u"https://a.example/p"_s;
        // Once every item is removed the question mark must go too, or this address would differ
        // from the plain one.
        QTest::newRow("tracking only") << u"https://a.example/p?utm_source=a&utm_medium=b&fbclid=c"_s
                                       << u"https://a.example/p"_s;
        // Dropping utm_x, gclid and _spm_id leaves b=2 and a=%2B1 in their order. The %2B must
        // stay encoded, since a bare plus in a query is often read as a blank.
        QTest::newRow("kept items keep their order and form")
            << u"https://a.example/p?b=2&utm_x=1&a=%2B1&gclid=z&_spm_id=q"_s << u"https://a.example/p?b=2&a=%2B1"_s;
        // %5F is an underscore, so the name has to be decoded before it is compared with the
        // tracking prefix.
        QTest::newRow("encoded tracking name") << u"https://a.example/p?utm%5Fid=1&k=v"_s << u"https://a.example/p?k=v"_s;
        QTest::newRow("names compared with case") << u"https://a.example/p?UTM_source=1&FBCLID=2"_s
                                                  << u"https://a.example/p?UTM_source=1&FBCLID=2"_s;
        QTest::newRow("port and path kept") << u"https://a.example:8443/a/b/"_s << u"https://a.example:8443/a/b/"_s;
        QTest::newRow("non-ASCII path") << u"https://a.example/活动"_s << u"https://a.example/%E6%B4%BB%E5%8A%A8"_s;
        QTest::newRow("scheme in capitals") << u"HTTPS://a.example/p"_s << QString();
        QTest::newRow("leading blank") << u" https://a.example/p"_s << QString();
        QTest::newRow("another scheme") << u"ftp://a.example/p"_s << QString();
        QTest::newRow("javascript") << u"javascript:alert(1)"_s << QString();
        QTest::newRow("no host") << u"https:///p"_s << QString();
        QTest::newRow("relative") << u"/events/1"_s << QString();
        QTest::newRow("user") << u"https://u@a.example/p"_s << QString();
        QTest::newRow("user and password") << u"https://u:p@a.example/p"_s << QString();
        // The user name is empty, but the @ is there, and that alone is enough for a refusal.
        QTest::newRow("empty user info") << u"https://@a.example/p"_s << QString();
        QTest::newRow("blank inside") << u"https://a.example/a b"_s << QString();
    }

    void safeURL()
    {
        QFETCH(QString, text);
        QFETCH(QString, cleaned);
        const auto url = SubscriptionFeedClient::safeURL(text);
        if (cleaned.isNull()) {
            QVERIFY2(!url, qPrintable(url ? url->toString() : QString()));
            return;
        }
        QVERIFY(url);
        // Compares the address as text, so a difference in encoding shows up as well.
        QCOMPARE(feedUrlText(*url), cleaned);
        // Cleaning is stable: a cleaned address cleans to itself.
        QCOMPARE(feedUrlText(*SubscriptionFeedClient::safeURL(feedUrlText(*url))), cleaned);
    }

    void parseDate_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("date"); // invalid: none

        QTest::newRow("canonical") << u"2025-03-07"_s << QDate(2025, 3, 7);
        QTest::newRow("first day") << u"2025-01-01"_s << QDate(2025, 1, 1);
        QTest::newRow("leap day") << u"2024-02-29"_s << QDate(2024, 2, 29);
        QTest::newRow("no leap day") << u"2025-02-29"_s << QDate();
        QTest::newRow("impossible day") << u"2025-02-30"_s << QDate();
        QTest::newRow("month 13") << u"2025-13-01"_s << QDate();
        QTest::newRow("missing zeros") << u"2025-3-7"_s << QDate();
        // A date with a time is refused here, although an event date of this form is accepted in
        // an answer; the two are not read by the same rule.
        QTest::newRow("time part") << u"2025-03-07 19:30"_s << QDate();
        QTest::newRow("leading blank") << u" 2025-03-07"_s << QDate();
        QTest::newRow("trailing blank") << u"2025-03-07 "_s << QDate();
        QTest::newRow("day first") << u"07/03/2025"_s << QDate();
        QTest::newRow("slashes") << u"2025/03/07"_s << QDate();
        // These digits are Unicode decimal digits, so a check by general digit class would let
        // them through; ASCII digits are required.
        QTest::newRow("full-width digits") << u"２０２５-03-07"_s << QDate();
        QTest::newRow("empty") << QString() << QDate();
    }

    void parseDate()
    {
        QFETCH(QString, text);
        QFETCH(QDate, date);
        const auto parsed = SubscriptionFeedClient::parseDate(text);
        if (!date.isValid()) {
            QVERIFY(!parsed);
            return;
        }
        QVERIFY(parsed);
        // Midnight of that day in Shanghai.
        QCOMPARE(*parsed, QDateTime(date, QTime(0, 0), QTimeZone(8 * 3600)));
        // Reached on rows with a valid date; an absent text gives no date, like an unreadable one.
        QVERIFY(!SubscriptionFeedClient::parseDate(std::nullopt));
    }

    // The store reads up to three answers at once off the GUI thread.
    void answersReadOnSeveralThreadsAtOnce()
    {
        QJsonArray events;
        for (int i = 0; i < 8; ++i)
            events.append(eventJson({{"title", u"余华活动 %1"_s.arg(i)}}));
        const QByteArray body = reply(activities(events), cited());
        // The result of a single call on this thread is the measure for the parallel runs.
        const QList<SubscriptionFeedItem> serial = SubscriptionFeedClient::parse(body, 200, eventsQuestion());
        // The zeros are not used; the list's length sets the number of parse calls, here sixteen.
        const QList<int> runs(16, 0);
        // Blocks until all calls have ended. Each reads the same body, so state shared inside
        // parse could show up as a differing list, though a passing run cannot rule it out.
        const QList<QList<SubscriptionFeedItem>> parallel = QtConcurrent::blockingMapped(
            runs, [body](int) { return SubscriptionFeedClient::parse(body, 200, eventsQuestion()); });
        for (const auto &entries : parallel)
            QCOMPARE(entries, serial);
        // Repeats the read through offThread, whose result has to come back to the waiting thread
        // unchanged.
        const auto awaited = TestSupport::await(offThread([body] {
            return SubscriptionFeedClient::parse(body, 200, eventsQuestion());
        }));
        QCOMPARE(awaited, serial);
    }
};

// Runs the tests with a core application and no GUI, so they need no display. The include below is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestExaAnswer)
#include "tst_exaanswer.moc"
