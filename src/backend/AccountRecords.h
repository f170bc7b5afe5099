#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// The signed-in backend user. Decoding never fails on a field: anything unusable
// falls back to its default. Also stored locally in the form toJson() writes.
struct AuthUser {
    std::optional<QString> id;
    QString provider = QStringLiteral("douban");
    QString providerUserId; // the Douban people id; every later request carries it
    QString email;
    bool emailVerified = false;
    QString name;
    QString avatar;
    QString givenName;
    QString familyName;

    // Throws DecodingError only when the value is not an object.
    static AuthUser fromJson(const QJsonValue &value, const QString &path = {});
    // Writes the camelCase keys only; "id" only when present.
    QJsonObject toJson() const;

    friend bool operator==(const AuthUser &, const AuthUser &) = default;
};

// The answer of the backend sign-in.
struct AuthLoginResponse {
    AuthUser user;

    // Throws DecodingError when "user" is missing, null or not an object.
    static AuthLoginResponse fromJson(const QJsonValue &value, const QString &path = {});
};

// The Douban identity handed to the backend sign-in; never read from JSON.
struct DoubanAuthProfile {
    QString providerUserId;
    QString profileURL;
    QString name;
    QString avatar;

    friend bool operator==(const DoubanAuthProfile &, const DoubanAuthProfile &) = default;
};
