// The status check of a reply and the masking of every Exa error text.
#include "subscriptions/SubscriptionFeedClient.h"

#include "subscriptions/ExaError.h"
#include "subscriptions/FeedText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype kMaskedLength = 600;

QString statusReason(int status)
{
    switch (status) {
    case 400:
    case 422:
        return u"请求参数或输出结构不被接受"_s;
    case 401:
    case 403:
        return u"Key 无效或没有搜索权限"_s;
    case 402:
    case 432:
    case 433:
        return u"余额不足或达到用量上限"_s;
    case 404:
        return u"接口不存在"_s;
    case 429:
        return u"请求过于频繁，请稍后重试"_s;
    default:
        break;
    }
    if (status >= 500 && status <= 599)
        return u"Exa 服务端错误，请稍后重试"_s;
    return u"服务返回了非预期状态"_s;
}

// The first message in one JSON value: a non-empty text; the messages of an array's
// elements joined; or, in an object, that of "detail", "error", "message" or "msg",
// the first that yields one.
std::optional<QString> messageIn(const QJsonValue &value)
{
    if (value.isString()) {
        const QString text = value.toString();
        return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    }
    if (value.isArray()) {
        QStringList messages;
        for (const QJsonValue element : value.toArray()) {
            if (auto message = messageIn(element))
                messages.append(*message);
        }
        return messages.isEmpty() ? std::nullopt : std::optional<QString>(messages.join(u"；"_s));
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (const QLatin1StringView key : {"detail"_L1, "error"_L1, "message"_L1, "msg"_L1}) {
            if (!object.contains(key))
                continue;
            if (auto message = messageIn(object.value(key)))
                return message;
        }
    }
    return std::nullopt;
}

const QRegularExpression &uuidPattern()
{
    static const QRegularExpression pattern = [] {
        QRegularExpression uuid(u"[a-f0-9]{8}-(?:[a-f0-9]{4}-){3}[a-f0-9]{12}"_s,
                                QRegularExpression::CaseInsensitiveOption);
        uuid.optimize();
        return uuid;
    }();
    return pattern;
}

} // namespace

std::optional<QString> SubscriptionFeedClient::errorDetail(const QByteArray &data)
{
    // Any top-level value counts; QJsonDocument reads only arrays and objects, so the
    // body goes inside one and must be its only element.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson('[' + data + ']', &error);
    if (error.error != QJsonParseError::NoError || document.array().size() != 1)
        return std::nullopt;
    return messageIn(document.array().at(0));
}

QString SubscriptionFeedClient::redacted(const QString &text, const std::optional<QString> &apiKey)
{
    QString masked = text;
    const QString mask = u"[已隐藏]"_s;
    if (apiKey && !apiKey->isEmpty()) {
        // The key as the caller holds it, and as it was sent (trimmed): a server may
        // echo either.
        masked.replace(*apiKey, mask);
        const QString sent = apiKey->trimmed();
        if (!sent.isEmpty() && sent != *apiKey)
            masked.replace(sent, mask);
    }
    masked.replace(uuidPattern(), mask);
    return FeedText::graphemePrefix(FeedText::foldWhiteSpace(masked), kMaskedLength);
}

void SubscriptionFeedClient::checkStatus(int status, const QList<int> &allowed, const QByteArray &data,
                                         const std::optional<QString> &apiKey)
{
    if (allowed.contains(status))
        return;
    const QString reason = errorDetail(data).value_or(statusReason(status));
    throw ExaError::http(status, redacted(reason, apiKey));
}
