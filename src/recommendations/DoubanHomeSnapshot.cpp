/*
 * Turns a home-page snapshot into compact JSON and back. Writing leaves absent optional values out
 * and stores the fetch time as a number. Reading is strict from the inside out: one bad entry
 * fails its list, and one failed list fails the snapshot, so a caller gets the whole result or
 * none. Both directions spell the same keys by hand, so a renamed key must change on both sides,
 * and files written earlier then no longer decode if the key is a required one.
 */
#include "recommendations/DoubanHomeSnapshot.h"

#include "core/ReferenceDate.h"
#include "douban/DoubanHosts.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// An absent value writes no key and an empty string writes an empty one, so readOptional can tell
// the two apart when the file comes back.
void insertOptional(QJsonObject &object, const QString &key, const std::optional<QString> &value)
{
    if (value)
        object.insert(key, *value);
}

// false when present with a type other than text or null.
bool readOptional(const QJsonObject &object, const QString &key, std::optional<QString> &out)
{
    const QJsonValue value = object.value(key);
    // A missing key and an explicit null both leave `out` as it was, which is none for the new
    // item that fromJson fills.
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}

bool isWebAddress(const QUrl &url)
{
    return url.isValid() && (url.scheme() == u"http"_s || url.scheme() == u"https"_s) && !url.host().isEmpty();
}

QJsonArray encodeList(const QList<DoubanHomeItem> &items)
{
    QJsonArray array;
    for (const DoubanHomeItem &item : items)
        array.append(item.toJson());
    return array;
}

std::optional<QList<DoubanHomeItem>> decodeList(const QJsonValue &value, bool bookSection)
{
    // A missing key arrives as an undefined value and fails here, while an empty array is a valid
    // empty list.
    if (!value.isArray())
        return std::nullopt;
    QList<DoubanHomeItem> items;
    for (const QJsonValue &element : value.toArray()) {
        std::optional<DoubanHomeItem> item = DoubanHomeItem::fromJson(element, bookSection);
        if (!item)
            return std::nullopt;
        items.append(std::move(*item));
    }
    return items;
}

} // namespace

QJsonObject DoubanHomeItem::toJson() const
{
    QJsonObject object{{u"id"_s, id}, {u"title"_s, title}, {u"url"_s, url.toString(QUrl::FullyEncoded)}};
    insertOptional(object, u"image"_s, image);
    insertOptional(object, u"subtitle"_s, subtitle);
    insertOptional(object, u"summary"_s, summary);
    insertOptional(object, u"dateText"_s, dateText);
    return object;
}

std::optional<DoubanHomeItem> DoubanHomeItem::fromJson(const QJsonValue &value, bool bookSection)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue id = object.value(u"id"_s);
    const QJsonValue title = object.value(u"title"_s);
    const QJsonValue url = object.value(u"url"_s);
    if (!id.isString() || !title.isString() || !url.isString())
        return std::nullopt;
    DoubanHomeItem item;
    item.id = id.toString();
    item.title = title.toString();
    // Strict mode makes an address with illegal characters invalid instead of repairing it. What
    // toJson writes is fully encoded, so it passes this parse.
    item.url = QUrl(url.toString(), QUrl::StrictMode);
    // The page opens these addresses and puts book ids into a path: only web
    // addresses and digit ids are taken from the file.
    if (!isWebAddress(item.url) || item.title.isEmpty())
        return std::nullopt;
    // Entries outside the book section may carry any text as their id.
    if (bookSection && !isDoubanDigitsID(item.id))
        return std::nullopt;
    if (!readOptional(object, u"image"_s, item.image) || !readOptional(object, u"subtitle"_s, item.subtitle)
        || !readOptional(object, u"summary"_s, item.summary) || !readOptional(object, u"dateText"_s, item.dateText))
        return std::nullopt;
    return item;
}

QJsonObject DoubanHomeSnapshot::toJson() const
{
    return QJsonObject{{u"books"_s, encodeList(books)},
                       {u"activities"_s, encodeList(activities)},
                       {u"articles"_s, encodeList(articles)},
                       {u"issues"_s, QJsonArray::fromStringList(issues)},
                       {u"fetchedAt"_s, referenceSeconds(fetchedAt)}};
}

QByteArray DoubanHomeSnapshot::encode() const
{
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

std::optional<DoubanHomeSnapshot> DoubanHomeSnapshot::decode(const QByteArray &data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    // Only the book list asks for digit ids; the other two sections are opened by address.
    std::optional<QList<DoubanHomeItem>> books = decodeList(object.value(u"books"_s), true);
    std::optional<QList<DoubanHomeItem>> activities = decodeList(object.value(u"activities"_s), false);
    std::optional<QList<DoubanHomeItem>> articles = decodeList(object.value(u"articles"_s), false);
    const QJsonValue issues = object.value(u"issues"_s);
    const QJsonValue fetchedAt = object.value(u"fetchedAt"_s);
    // The range test comes before the conversion below, so fromReferenceSeconds gets a finite
    // number of at most 3.1e12 in size: 1e12 goes on, 1e13 rejects the whole snapshot.
    if (!books || !activities || !articles || !issues.isArray() || !fetchedAt.isDouble()
        || !std::isfinite(fetchedAt.toDouble()) || std::abs(fetchedAt.toDouble()) > 3.1e12)
        return std::nullopt;
    DoubanHomeSnapshot snapshot;
    for (const QJsonValue &issue : issues.toArray()) {
        if (!issue.isString())
            return std::nullopt;
        snapshot.issues.append(issue.toString());
    }
    snapshot.books = std::move(*books);
    snapshot.activities = std::move(*activities);
    snapshot.articles = std::move(*articles);
    snapshot.fetchedAt = fromReferenceSeconds(fetchedAt.toDouble()).value_or(QDateTime());
    return snapshot;
}
