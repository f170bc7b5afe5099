// Douban's JSON answers decode strictly: a wrong type anywhere fails the whole answer.
#include "douban/DoubanRecords.h"

#include "core/AppError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Malformed test JSON ends the whole run through qFatal(), so a typo in a row's literal cannot
// pass as the decoding error that a "FAIL: " row expects.
QJsonValue parse(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("bad test JSON: %s", json.constData());
    // The array case needs its own branch: object() on an array document gives an empty object, so
    // [1] would reach the decoder as {}.
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

// The quotes keep a present text apart from a missing one: an empty text prints as "" and a
// missing one as a bare dash.
QString opt(const std::optional<QString> &text)
{
    return text ? u"\""_s + *text + u"\""_s : u"-"_s;
}

// Takes any type with a variant member value and a text() method. The prefix tells which
// alternative the decoder chose, which text() alone cannot: 12345 gives int:12345 and "12345"
// gives text:12345.
template<typename F>
QString flexible(const std::optional<F> &value)
{
    if (!value)
        return u"-"_s;
    return std::holds_alternative<qint64>(value->value) ? u"int:"_s + value->text() : u"text:"_s + value->text();
}

// resolvedID() is part of the summary, so the same rows that check the raw ids also check which of
// them the record settles on.
QString describe(const DoubanUserResponse &user)
{
    // The arg() overload with several texts fills all markers in one pass, so a percent sign
    // inside a decoded value is not taken for a marker.
    return u"id=%1 uid=%2 name=%3 screen=%4 large=%5 resolved=%6"_s.arg(flexible(user.id), flexible(user.uid),
                                                                         opt(user.name), opt(user.screenName),
                                                                         opt(user.largeAvatar), opt(user.resolvedID()));
}

QString describe(const DoubanSearchResponse &response)
{
    QStringList parts;
    // A missing list gives a dash and an empty list gives [], so the rows can tell the two apart.
    // An item reads targetId/targetType/target id, and its last part is a dash both for a missing
    // target and for a target without an id.
    const auto items = [](const std::optional<QList<DoubanSearchItem>> &list) {
        if (!list)
            return u"-"_s;
        QStringList ids;
        for (const auto &item : *list)
            ids.append(opt(item.targetId) + u"/"_s + opt(item.targetType) + u"/"_s
                       + (item.target ? opt(item.target->id) : u"-"_s));
        return u"["_s + ids.join(u","_s) + u"]"_s;
    };
    parts << u"items="_s + items(response.items);
    // Missing subjects and subjects without an items list both print as a dash; the summary does
    // not separate them.
    parts << u"subjects="_s + (response.subjects ? items(response.subjects->items) : u"-"_s);
    return parts.join(u" "_s);
}

QString describe(const DoubanAuthorSearchPage &page)
{
    QStringList ids;
    // The list is walked without a check because items is a plain list here, not an optional one
    // as in the search answer. A page lacking it has already failed in fromJson().
    for (const auto &item : page.items)
        ids.append(flexible(item.id) + u"/"_s + opt(item.title) + u"/"_s + opt(item.abstract2) + u"/"_s
                   + opt(item.tplName));
    return u"["_s + ids.join(u","_s) + u"]"_s;
}

QString describe(const DoubanPersonageResponse &personage)
{
    QStringList modules;
    // A module reads type:payload id, so {"type":"x"} becomes "x":- in the summary.
    for (const auto &module : personage.modules)
        modules.append(opt(module.type) + u":"_s + (module.payload ? opt(module.payload->id) : u"-"_s));
    // Cover, large and url may each be missing, and a gap at any of the three levels gives the
    // same dash.
    const QString cover = personage.cover && personage.cover->large ? opt(personage.cover->large->url) : u"-"_s;
    return u"id=%1 title=%2 cover=%3 modules=[%4]"_s.arg(opt(personage.id), opt(personage.title), cover,
                                                         modules.join(u","_s));
}

// Builds one entry per work, as roles, a colon, the subject id, then the info pairs and the rating
// when there is an extra part. A work with two roles, one info pair and a rating reads: 作者|译者:"1"
// info=年份=2001 rating=8.5/120.
QString describe(const DoubanWorksResponse &works)
{
    QStringList entries;
    for (const auto &work : works.works) {
        QString entry = work.roles ? work.roles->join(u"|"_s) : u"-"_s;
        // The subject is dereferenced below, so a work without one ends here; {"subject":null}
        // gives -:nosubject.
        if (!work.subject) {
            entries.append(entry + u":nosubject"_s);
            continue;
        }
        const auto &subject = *work.subject;
        entry += u":"_s + opt(subject.id);
        // Without an extra part the entry says nothing about a rating, while an extra part lacking
        // one says rating=none.
        if (subject.extra) {
            if (subject.extra->info) {
                QStringList pairs;
                for (const auto &pair : *subject.extra->info)
                    pairs.append(pair.join(u"="_s));
                entry += u" info="_s + pairs.join(u";"_s);
            }
            // Both optionals are checked from the outside in before the double dereference on the
            // next line.
            if (subject.extra->ratingGroup && subject.extra->ratingGroup->rating) {
                const auto &rating = *subject.extra->ratingGroup->rating;
                // Value and count are optional separately, so a rating with a value of 8.5 and no
                // count would print as 8.5/-.
                entry += u" rating="_s + (rating.value ? QString::number(*rating.value) : u"-"_s) + u"/"_s
                         + (rating.count ? QString::number(*rating.count) : u"-"_s);
            } else {
                entry += u" rating=none"_s;
            }
        }
        entries.append(entry);
    }
    // The number goes in first and the joined entries last, so a percent sign in a decoded text is
    // not replaced by a later arg() call.
    return u"total=%1 works=[%2]"_s.arg(works.total).arg(entries.join(u","_s));
}

// The summary of a decoded answer, or "FAIL: <message>" for a decoding error.
template<typename T>
QString outcome(const QByteArray &json)
{
    // The type T picks the describe() overload. Only DecodingError becomes a summary; another
    // exception leaves this function and is not mistaken for an expected failure.
    try {
        return describe(T::fromJson(parse(json), QString()));
    } catch (const DecodingError &error) {
        return u"FAIL: "_s + error.message();
    }
}

// A data column cannot hold a template argument, so the row names its record as text and this
// function picks the type. A new record needs a branch here and a describe() overload.
QString decode(const QString &record, const QByteArray &json)
{
    if (record == u"user")
        return outcome<DoubanUserResponse>(json);
    if (record == u"search")
        return outcome<DoubanSearchResponse>(json);
    if (record == u"authorPage")
        return outcome<DoubanAuthorSearchPage>(json);
    if (record == u"personage")
        return outcome<DoubanPersonageResponse>(json);
    if (record == u"works")
        return outcome<DoubanWorksResponse>(json);
    // qFatal() does not return, so no value is needed after it; a misspelt record name in a row
    // stops the run.
    qFatal("unknown record");
}

} // namespace

class TestDoubanRecords : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs this slot with decoding() by the _data suffix and runs decoding() once for
    // each row, so the two names must change together.
    void decoding_data();
    void decoding();
};

void TestDoubanRecords::decoding_data()
{
    // Names and types must match the QFETCH lines in decoding(), and each row streams its values
    // in this column order.
    QTest::addColumn<QString>("record");
    QTest::addColumn<QByteArray>("json");
    // A summary of the decoded value, or "FAIL: " and a part of the error message.
    QTest::addColumn<QString>("expected");

    // User answers: the two flexible ids.
    QTest::newRow("user id integer") << u"user"_s << QByteArray(R"({"id":12345,"name":"读者"})")
                                     << u"id=int:12345 uid=- name=\"读者\" screen=- large=- resolved=\"12345\""_s;
    QTest::newRow("user id digit text") << u"user"_s << QByteArray(R"({"id":"12345"})")
                                        << u"id=text:12345 uid=- name=- screen=- large=- resolved=\"12345\""_s;
    // A null id counts as missing, so the resolved id comes from uid.
    QTest::newRow("user null id, text uid") << u"user"_s << QByteArray(R"({"id":null,"uid":"ahbei"})")
                                             << u"id=- uid=text:ahbei name=- screen=- large=- resolved=\"ahbei\""_s;
    QTest::newRow("user id boolean fails") << u"user"_s << QByteArray(R"({"id":true})")
                                           << u"FAIL: Expected string or integer"_s;
    QTest::newRow("user id fraction fails") << u"user"_s << QByteArray(R"({"id":1.5})")
                                            << u"FAIL: Expected string or integer"_s;
    // Only the ids read flexibly; a number in a plain text field is not converted.
    QTest::newRow("user name number fails") << u"user"_s << QByteArray(R"({"id":"1","name":7})")
                                            << u"FAIL: 字段类型不符 name"_s;
    // Keys outside the record, here screenName and extra, are passed over whatever their shape.
    QTest::newRow("user snake keys, camel ignored")
        << u"user"_s << QByteArray(R"({"screen_name":"甲","screenName":"乙","large_avatar":"L","extra":{"x":[1]}})")
        << u"id=- uid=- name=- screen=\"甲\" large=\"L\" resolved=-"_s;
    QTest::newRow("user not an object") << u"user"_s << QByteArray(R"([1])") << u"FAIL: "_s;

    // Search answers: no flexible reading there.
    QTest::newRow("search items and subjects")
        << u"search"_s
        << QByteArray(R"({"items":[{"target_id":"1","target_type":"book","target":{"id":"1"}}],"subjects":{"items":[]}})")
        << u"items=[\"1\"/\"book\"/\"1\"] subjects=[]"_s;
    QTest::newRow("search empty object") << u"search"_s << QByteArray("{}") << u"items=- subjects=-"_s;
    // The valid first item does not save the answer, and the index in the reported path counts
    // from zero.
    QTest::newRow("search numeric target_id fails whole answer")
        << u"search"_s << QByteArray(R"({"items":[{"target_id":"1"},{"target_id":2}]})")
        << u"FAIL: 字段类型不符 items[1].target_id"_s;
    QTest::newRow("search subjects not an object fails")
        << u"search"_s << QByteArray(R"({"subjects":[]})") << u"FAIL: "_s;
    QTest::newRow("search null target") << u"search"_s << QByteArray(R"({"items":[{"target":null}]})")
                                        << u"items=[-/-/-] subjects=-"_s;

    // Author search page data: integer first, then text.
    QTest::newRow("author page ids")
        << u"authorPage"_s
        << QByteArray(R"({"items":[{"id":123,"title":"甲","abstract_2":"a2","tpl_name":"search_common"},{"id":"456"}]})")
        << u"[int:123/\"甲\"/\"a2\"/\"search_common\",text:456/-/-/-]"_s;
    QTest::newRow("author page fraction id fails")
        << u"authorPage"_s << QByteArray(R"({"items":[{"id":12.5}]})") << u"FAIL: Expected string or integer id"_s;
    // Unlike the search answer, where {} decodes, this page must have its items list.
    QTest::newRow("author page items missing") << u"authorPage"_s << QByteArray(R"({})") << u"FAIL: 缺少字段"_s;
    QTest::newRow("author page items null") << u"authorPage"_s << QByteArray(R"({"items":null})") << u"FAIL: "_s;

    // Personage records.
    QTest::newRow("personage with modules")
        << u"personage"_s
        << QByteArray(R"({"id":"27","title":"作者","cover":{"large":{"url":"L"}},"modules":[{"type":"work_collections","payload":{"id":"99"}},{"type":"x"}]})")
        << u"id=\"27\" title=\"作者\" cover=\"L\" modules=[\"work_collections\":\"99\",\"x\":-]"_s;
    // An empty list is a valid answer; the next two rows show that a missing list and a null one
    // fail, with different messages.
    QTest::newRow("personage empty modules") << u"personage"_s << QByteArray(R"({"modules":[]})")
                                             << u"id=- title=- cover=- modules=[]"_s;
    QTest::newRow("personage modules missing") << u"personage"_s << QByteArray(R"({"id":"27"})")
                                               << u"FAIL: 缺少字段"_s;
    QTest::newRow("personage modules null") << u"personage"_s << QByteArray(R"({"modules":null})")
                                            << u"FAIL: 字段为空"_s;
    QTest::newRow("personage payload id number fails")
        << u"personage"_s << QByteArray(R"({"modules":[{"payload":{"id":99}}]})") << u"FAIL: 字段类型不符"_s;

    // Works pages.
    QTest::newRow("works page")
        << u"works"_s
        << QByteArray(R"({"total":2,"works":[{"roles":["作者","译者"],"subject":{"id":"1","extra":{"info":[["出版社","甲"],["年份","2001"]],"rating_group":{"rating":{"value":8.5,"count":120}}}}},{"subject":null}]})")
        << u"total=2 works=[作者|译者:\"1\" info=出版社=甲;年份=2001 rating=8.5/120,-:nosubject]"_s;
    // The empty extra object gives rating=none and no info part.
    QTest::newRow("works missing rating group")
        << u"works"_s << QByteArray(R"({"total":1,"works":[{"subject":{"id":"1","extra":{}}}]})")
        << u"total=1 works=[-:\"1\" rating=none]"_s;
    QTest::newRow("works total missing") << u"works"_s << QByteArray(R"({"works":[]})") << u"FAIL: 缺少字段 total"_s;
    QTest::newRow("works total text fails") << u"works"_s << QByteArray(R"({"total":"2","works":[]})")
                                            << u"FAIL: 字段类型不符 total"_s;
    QTest::newRow("works rating value text fails whole page")
        << u"works"_s
        << QByteArray(R"({"total":1,"works":[{"subject":{"extra":{"rating_group":{"rating":{"value":"8.5"}}}}}]})")
        << u"FAIL: 字段类型不符 works[0].subject.extra.rating_group.rating.value"_s;
    QTest::newRow("works rating count fraction fails")
        << u"works"_s
        << QByteArray(R"({"total":1,"works":[{"subject":{"extra":{"rating_group":{"rating":{"count":1.5}}}}}]})")
        << u"FAIL: 字段类型不符"_s;
    // In info[0][1] the first index is the pair and the second the place within it, here the
    // number 300.
    QTest::newRow("works info entry not text fails")
        << u"works"_s << QByteArray(R"({"total":1,"works":[{"subject":{"extra":{"info":[["页数",300]]}}}]})")
        << u"FAIL: 字段类型不符 works[0].subject.extra.info[0][1]"_s;
    // A null subject is read as missing, but a null inside the roles list is an error.
    QTest::newRow("works role not text fails")
        << u"works"_s << QByteArray(R"({"total":1,"works":[{"roles":["作者",null]}]})") << u"FAIL: "_s;
}

void TestDoubanRecords::decoding()
{
    QFETCH(QString, record);
    QFETCH(QByteArray, json);
    QFETCH(QString, expected);
    const QString actual = decode(record, json);
    // Failure rows are matched by part of the message, while the others must equal the summary
    // exactly, so a change to a describe() format means changing the rows too.
    if (expected.startsWith(u"FAIL: "_s)) {
        QVERIFY2(actual.startsWith(u"FAIL: "_s), qPrintable(actual));
        // mid(6) drops the six characters of "FAIL: ". A row that expects the bare prefix leaves
        // an empty text, which every message contains, so such a row accepts any decoding error.
        QVERIFY2(actual.contains(expected.mid(6)), qPrintable(actual));
    } else {
        QCOMPARE(actual, expected);
    }
}

// Runs the tests with a QCoreApplication and no display. The moc file is included below because
// the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestDoubanRecords)
#include "tst_doubanrecords.moc"
