#include "backend/ShelfRecords.h"

#include "backend/JsonReading.h"
#include "backend/RecordHash.h"

#include <QTextBoundaryFinder>

#include <unicode/uchar.h>

#include <charconv>
#include <optional>

using namespace Qt::StringLiterals;

UserBook UserBook::fromJson(const QJsonValue &value, const QString &path)
{
    const QJsonObject object = Json::requireObject(value, path);
    UserBook book;
    auto id = Json::textOrInteger(object.value("id"_L1));
    if (!id)
        throw DecodingError(DecodingError::Kind::KeyNotFound, Json::keyPath(path, "id"_L1),
                            QStringLiteral("图书缺少 id"));
    book.id = std::move(*id);
    book.title = Json::requiredString(object, "title"_L1, path);
    book.author = Json::optionalString(object, "author"_L1, path);
    book.publisher = Json::optionalString(object, "publisher"_L1, path);
    book.published = Json::optionalString(object, {"published"_L1, "pubdate"_L1}, path);
    book.cover = Json::optionalString(object, {"cover"_L1, "img"_L1}, path);
    book.isRead = Json::optionalBool(object, {"isRead"_L1, "is_read"_L1}, path).value_or(false);
    book.readingSeconds = Json::integerOrDigitText(object, {"readingSeconds"_L1, "reading_seconds"_L1}).value_or(0);
    book.groupId = Json::textOrInteger(object.value("groupId"_L1));
    book.price = Json::textOrDouble(object.value("price"_L1));
    return book;
}

std::optional<double> UserBook::parsedPrice() const
{
    if (!price)
        return std::nullopt;

    // Keep every user-perceived character whose first code point has a Unicode
    // numeric type (so Han numerals and fractions count too), and every lone ".".
    QByteArray kept;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, *price);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        const QStringView cluster = QStringView(*price).mid(start, end - start);
        start = end;
        if (cluster.isEmpty())
            continue;
        const char32_t first = cluster.toUcs4().value(0);
        const bool isPoint = cluster == u".";
        if (!isPoint && u_getIntPropertyValue(UChar32(first), UCHAR_NUMERIC_TYPE) == U_NT_NONE)
            continue;
        // Only ASCII digits and the point can be read back; anything else kept
        // makes the whole reading fail.
        if (cluster.size() != 1 || !(isPoint || (first >= U'0' && first <= U'9')))
            return std::nullopt;
        kept.append(char(first));
    }
    if (kept.isEmpty() || kept.count('.') > 1 || kept == ".")
        return std::nullopt;

    double result = 0;
    const char *begin = kept.constData();
    const char *end = begin + kept.size();
    const auto [ptr, error] = std::from_chars(begin, end, result, std::chars_format::fixed);
    if (error != std::errc() || ptr != end)
        return std::nullopt;
    return result;
}

size_t qHash(const UserBook &book, size_t seed)
{
    RecordHash hash(seed);
    hash << book.id << book.title << book.author << book.publisher << book.published << book.price
         << book.cover << book.isRead << book.readingSeconds << book.groupId;
    return hash.value();
}

ShelfGroup ShelfGroup::fromJson(const QJsonValue &value, const QString &path)
{
    const QJsonObject object = Json::requireObject(value, path);
    ShelfGroup group;
    const QJsonValue id = object.value("id"_L1);
    auto text = Json::textOrInteger(id);
    if (!text)
        Json::throwFor(id, "id"_L1, path, QStringLiteral("应为文本或整数"));
    group.id = std::move(*text);
    group.name = Json::requiredString(object, "name"_L1, path);
    return group;
}

size_t qHash(const ShelfGroup &group, size_t seed)
{
    RecordHash hash(seed);
    hash << group.id << group.name;
    return hash.value();
}

ShelfSnapshot ShelfSnapshot::fromJson(const QJsonValue &value, const QString &path)
{
    const QJsonObject object = Json::requireObject(value, path);
    ShelfSnapshot snapshot;
    snapshot.books = Json::requiredList<UserBook>(object, "books"_L1, path);
    snapshot.groups = Json::requiredList<ShelfGroup>(object, "groups"_L1, path);
    return snapshot;
}

ReadStatusResponse ReadStatusResponse::fromJson(const QJsonValue &value, const QString &path)
{
    const QJsonObject object = Json::requireObject(value, path);
    return {Json::requiredBool(object, "isRead"_L1, path)};
}
