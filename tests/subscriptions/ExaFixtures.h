/*
 * Builds event, post and citation objects as JSON and serializes them into the bytes of a reply.
 * An event or post starts from a complete default object, takes a test's replacements and removals
 * through merged, and is then wrapped by reply together with its citations. The defaults depend on
 * each other: the source addresses match the citation builders' default pages, and the evidence
 * texts occur word for word in the citation texts. Changing one of them alone changes what the
 * tests prove.
 */
#pragma once

// Small Exa answers built member by member, so that each test shows the one thing
// that differs from a sound answer.
#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <optional>

namespace ExaFixtures {

using namespace Qt::StringLiterals;

// Removals run after the overrides, so a key named in both ends up absent. An override of JSON
// null keeps the member present, which is a different input from removing it.
inline QJsonObject merged(QJsonObject base, const QJsonObject &overrides, const QStringList &removed)
{
    for (auto it = overrides.begin(); it != overrides.end(); ++it)
        base.insert(it.key(), it.value());
    for (const QString &key : removed)
        base.remove(key);
    return base;
}

inline const QString kEventPage = u"https://book.example.com/events/1"_s;

// A sound event of 2025 about 余华, reported on kEventPage.
inline QJsonObject eventJson(const QJsonObject &overrides = {}, const QStringList &removed = {})
{
    // The location has a blank at both ends, so a comparison with the bare name shows whether the
    // reader trimmed it.
    return merged(QJsonObject{{"title", u"余华新书分享会"_s},
                              {"summary", u"余华与读者谈新作"_s},
                              {"source_url", kEventPage},
                              {"published_date", "2025-02-01"},
                              {"event_date", "2025-03-07 19:30"},
                              {"location", u" 北京朝阳大悦城 "_s},
                              {"event_city", u"北京"_s},
                              {"related_authors", QJsonArray{u"余华"_s}},
                              {"participants", QJsonArray{u"主持人"_s}},
                              {"mode", "offline"},
                              {"attendance", "confirmed"},
                              {"cancellation", false},
                              {"evidence", u"余华将于3月7日出席"_s}},
                  overrides, removed);
}

// The default title does not name the author but the default text does, so a test about naming
// must set both.
inline QJsonObject citation(const QString &url, const QString &title = u"新书分享会"_s,
                            const QString &text = u"余华将于3月7日出席新书分享会。"_s)
{
    return QJsonObject{{"url", url}, {"title", title}, {"text", text}};
}

// The reply body: `answer` as given (an object, or a text), citations when given.
inline QByteArray reply(const QJsonValue &answer, const std::optional<QJsonArray> &citations)
{
    // Without a value the citations member is missing altogether, while an empty array is written
    // as [].
    QJsonObject body{{"answer", answer}};
    if (citations)
        body.insert("citations", *citations);
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

// Passing this result to reply puts the JSON inside a JSON string, so the answer has to be parsed
// a second time.
inline QString text(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// A sound personal post of 2025 by 余华 on his Weibo account.
inline const QString kAccountPage = u"https://weibo.com/yuhua"_s;
inline const QString kPostPage = u"https://weibo.com/yuhua/status/123"_s;

inline QJsonObject postJson(const QJsonObject &overrides = {}, const QStringList &removed = {})
{
    // The account address and the identity source are the same page, so one accountCitation serves
    // both; the post itself needs postCitation.
    return merged(QJsonObject{{"title", u"新书写完了"_s},
                              {"summary", u"作家宣布完成新长篇"_s},
                              {"posted_date", "2025-04-02"},
                              {"author_name", u"余华"_s},
                              {"account_name", u"余华"_s},
                              {"account_url", kAccountPage},
                              {"source_url", kPostPage},
                              {"platform", u"微博"_s},
                              {"identity_source_url", kAccountPage},
                              {"identity_evidence", u"作家余华官方微博"_s},
                              {"evidence", u"新长篇今天写完了"_s},
                              {"is_author_post", true}},
                  overrides, removed);
}

inline QJsonObject accountCitation(const QString &url = kAccountPage)
{
    return citation(url, u"余华的微博"_s, u"作家余华官方微博，认证信息：作家"_s);
}

inline QJsonObject postCitation(const QString &url = kPostPage)
{
    return citation(url, u"微博正文"_s, u"新长篇今天写完了，谢谢大家。"_s);
}

} // namespace ExaFixtures
