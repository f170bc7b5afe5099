#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

// The wire records of an Exa answer. Decoding is strict: exact keys, a required key
// that is missing, null or of another type fails, an optional one may be missing or
// null, unknown keys are ignored; a failure anywhere fails the whole reply.

// One page the answer drew on.
struct ExaCitation {
    QString url;
    std::optional<QString> title;
    std::optional<QString> text;
    std::optional<QString> author;

    static ExaCitation fromJson(const QJsonValue &value, const QString &path = {});
};

// One event of an events answer.
struct ActivityPayload {
    QString title;
    QString summary;
    QString source_url;
    std::optional<QString> published_date;
    std::optional<QString> event_date;
    std::optional<QString> location;
    std::optional<QString> event_city;
    QList<QString> related_authors;
    QList<QString> participants;
    QString mode;
    QString attendance;
    bool cancellation = false;
    QString evidence;

    static ActivityPayload fromJson(const QJsonValue &value, const QString &path = {});
    // Absent optional fields are left out.
    QJsonObject toJson() const;
};

// One post of a personal-posts answer; every field is required.
struct PersonalPayload {
    QString title;
    QString summary;
    QString posted_date;
    QString author_name;
    QString account_name;
    QString account_url;
    QString source_url;
    QString platform;
    QString identity_source_url;
    QString identity_evidence;
    QString evidence;
    bool is_author_post = false;

    static PersonalPayload fromJson(const QJsonValue &value, const QString &path = {});
    QJsonObject toJson() const;
};

// The reply body: the structured answer as JSON bytes, and the citations.
struct ExaAnswerResponse {
    // The "answer" string's UTF-8 bytes unchanged, or the "answer" object read as
    // {"activities", "posts"} (both lists read whole, whatever the question) and
    // written back.
    QByteArray answerData;
    QList<ExaCitation> citations;

    // Throws DecodingError.
    static ExaAnswerResponse fromJson(const QByteArray &body);
};

// The structured answer of an events question: "activities" is required.
QList<ActivityPayload> decodeActivityReport(const QByteArray &answerData);
// The structured answer of a personal-posts question: "posts" is required.
QList<PersonalPayload> decodePersonalReport(const QByteArray &answerData);
