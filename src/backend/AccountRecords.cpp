/*
 * Turns the backend's sign-in answer into an AuthUser and an AuthUser back into JSON.
 * AuthLoginResponse insists on a "user" object and leaves its fields to AuthUser::fromJson, which
 * replaces what it cannot use with defaults. The keys toJson writes are among those fromJson
 * accepts, so a stored user can be read back.
 */
#include "backend/AccountRecords.h"

#include "backend/JsonReading.h"

using namespace Qt::StringLiterals;

AuthUser AuthUser::fromJson(const QJsonValue &value, const QString &path)
{
    const QJsonObject object = Json::requireObject(value, path);
    AuthUser user;
    user.id = Json::textOrInteger(object.value("id"_L1));
    // Assigned only when a provider was read; otherwise the member's initial "douban" stays.
    if (auto provider = Json::lenientString(object, "provider"_L1))
        user.provider = std::move(*provider);
    user.providerUserId = Json::textOrInteger(object, {"providerUserId"_L1, "provider_user_id"_L1}).value_or(QString());
    user.email = Json::lenientString(object, "email"_L1).value_or(QString());
    user.emailVerified = Json::lenientBool(object, {"emailVerified"_L1, "email_verified"_L1}).value_or(false);
    user.name = Json::lenientString(object, "name"_L1).value_or(QString());
    user.avatar = Json::lenientString(object, "avatar"_L1).value_or(QString());
    user.givenName = Json::lenientString(object, {"givenName"_L1, "given_name"_L1}).value_or(QString());
    user.familyName = Json::lenientString(object, {"familyName"_L1, "family_name"_L1}).value_or(QString());
    return user;
}

QJsonObject AuthUser::toJson() const
{
    QJsonObject object;
    // Left out when unset, so reading the object back gives no id again instead of an empty one.
    if (id)
        object.insert("id"_L1, *id);
    object.insert("provider"_L1, provider);
    object.insert("providerUserId"_L1, providerUserId);
    object.insert("email"_L1, email);
    object.insert("emailVerified"_L1, emailVerified);
    object.insert("name"_L1, name);
    object.insert("avatar"_L1, avatar);
    object.insert("givenName"_L1, givenName);
    object.insert("familyName"_L1, familyName);
    return object;
}

AuthLoginResponse AuthLoginResponse::fromJson(const QJsonValue &value, const QString &path)
{
    const QJsonObject object = Json::requireObject(value, path);
    const QJsonValue user = object.value("user"_L1);
    // A sign-in answer without a user is a failure, unlike an unusable field inside the user.
    if (!user.isObject())
        Json::throwFor(user, "user"_L1, path, QStringLiteral("应为对象"));
    return {AuthUser::fromJson(user, Json::keyPath(path, "user"_L1))};
}
