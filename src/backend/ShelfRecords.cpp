/*
 * Turns the backend's shelf JSON into value records. Each decoder first requires an object at its
 * path, then reads the fields through the Json helpers, handing the path on so that an error can
 * name the spot. A snapshot needs both of its lists. The price is kept as the text that was sent
 * and turned into a number on demand, so an odd price never fails a book. The hashes run over the
 * same fields as the defaulted equality.
 */
#include "backend/ShelfRecords.h"

#include "backend/JsonReading.h"
#include "backend/RecordHash.h"


#include <unicode/uchar.h>

#include <charconv>
#include <optional>

using namespace Qt::StringLiterals;

UserBook UserBook::fromJson(const QJsonValue &value, const QString &path)
{
    const QJsonObject object = Json::requireObject(value, path);
    UserBook book;
    // The id may arrive as text or as an integer; both end up as the same text type. Anything else
    // counts as a missing key.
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
    // No path is passed here: when the helper yields no number, the book simply counts 0 seconds.
    book.readingSeconds = Json::integerOrDigitText(object, {"readingSeconds"_L1, "reading_seconds"_L1}).value_or(0);
    book.groupId = Json::textOrInteger(object.value("groupId"_L1));
    book.price = Json::textOrDouble(object.value("price"_L1));
    return book;
}

namespace {

bool isAsciiDigit(char32_t c)
{
    return c >= U'0' && c <= U'9';
}

// Digits of any script, other digits and numerals (vulgar fractions, CJK numerals).
bool isNumeric(char32_t c)
{
    return u_getIntPropertyValue(UChar32(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

} // namespace

// Finds where the first number starts, copies its ASCII form into `kept`, then checks what stopped
// the copy. "CNY 1,280.50" starts at the 1, drops the comma, keeps "1280.50" and gives 1280.5.
std::optional<double> UserBook::parsedPrice() const
{
    if (!price)
        return std::nullopt;

    // The first number of the text decides: notes after it ("（全2册）", "（二册）")
    // must not change the amount.
    const QList<uint> text = price->toUcs4();
    const qsizetype size = text.size();
    // Reading past the end gives U+0000, which is neither a digit nor numeric, so the looks at i +
    // 1 need no bounds check.
    const auto at = [&](qsizetype i) -> char32_t { return i < size ? char32_t(text[i]) : U'\0'; };

    qsizetype i = 0;
    // A point starts the number only when a numeral follows directly: ".5" starts at the point,
    // "No. 5" at the 5.
    while (i < size && !isNumeric(at(i)) && !(at(i) == U'.' && isNumeric(at(i + 1))))
        ++i;
    if (i == size)
        return std::nullopt;

    // Only ASCII digits with one point can be read back; a first number in other
    // digits or in numerals ("五十元") is no price we can read.
    QByteArray kept;
    bool seenPoint = false;
    for (; i < size; ++i) {
        const char32_t c = at(i);
        if (isAsciiDigit(c)) {
            kept.append(char(c));
        } else if (c == U'.' && !seenPoint) {
            seenPoint = true;
            // A comma after the point ends the number instead: "1.5,2" reads as 1.5.
            kept.append('.');
        } else if (c == U',' && !seenPoint && i > 0 && isAsciiDigit(at(i - 1)) && isAsciiDigit(at(i + 1))) {
            continue; // a grouping comma between digits
        } else {
            break;
        }
    }
    // A number run on by a second point or another numeral ("39.8.0", "5½") is
    // not one we can tell the amount of.
    if (i < size && (at(i) == U'.' || isNumeric(at(i))))
        return std::nullopt;
    if (kept.isEmpty() || kept == ".")
        return std::nullopt;

    double result = 0;
    const char *begin = kept.constData();
    const char *end = begin + kept.size();
    // The fixed format takes no exponent, and the result does not depend on the locale. An amount
    // too large for a double comes back as an error and gives no price.
    const auto [ptr, error] = std::from_chars(begin, end, result, std::chars_format::fixed);
    if (error != std::errc() || ptr != end)
        return std::nullopt;
    return result;
}

// Covers all ten fields that operator== compares, so equal books hash alike. isRead is among them:
// changing it on a book that serves as a hash key would make that key unfindable.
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
    // Kept as the raw value because throwFor needs it to describe what was wrong. The code after
    // the check relies on throwFor not returning, as it reads `text` at once.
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
