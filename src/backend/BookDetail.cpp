/*
 * Decodes a book's detail with its chapters and series, and cleans the author introduction.
 * BookDetail::fromJson does the main work: it reads the plain fields, settles the rating from two
 * possible places, and has the lists decoded into CatalogItem and BookSeries, which in turn holds
 * SeriesBook entries. Missing titles and ids get substitutes. Both fromJson and stored() pass the
 * introduction through cleanedAuthorIntro, so markup is stripped on either route.
 */
#include "backend/BookDetail.h"

#include "backend/JsonReading.h"
#include "core/TextScan.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {

// The nested rating while it is being read; each half may be absent on its own.
struct Rating {
    std::optional<double> value;
    std::optional<qint64> count;
};

// The object under "rating"; a wrong type inside makes the whole object absent.
std::optional<Rating> readRating(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    // The optional readers throw on a wrong type. Catching that here keeps a bad rating from
    // failing the whole book: {"value": 8.5, "count": []} loses both halves, and the caller turns
    // to the flat keys.
    try {
        Rating rating;
        rating.value = Json::optionalDouble(object.value("value"_L1), {});
        rating.count = Json::optionalInt64(object.value("count"_L1), {});
        return rating;
    } catch (const DecodingError &) {
        return std::nullopt;
    }
}

} // namespace

CatalogItem CatalogItem::fromJson(const QJsonValue &value, const QString &path)
{
    // A chapter may be a bare string, which then serves as both title and id, with order 0.
    if (value.isString()) {
        const QString text = value.toString();
        return {text, text, 0};
    }
    if (!value.isObject()) {
        // Null is told apart from a wrong type, so the error says whether the value was absent or
        // malformed.
        const auto kind = value.isNull() ? DecodingError::Kind::ValueNotFound : DecodingError::Kind::TypeMismatch;
        throw DecodingError(kind, path, QStringLiteral("应为文本或对象"));
    }
    const QJsonObject object = value.toObject();
    CatalogItem item;
    item.title = Json::lenientString(object, "title"_L1).value_or(u"未命名章节"_s);
    item.order = Json::lenientInt64(object, "sort_no"_L1).value_or(0);
    // Title and order must be set before this, as the substitute id is built from them: order 3
    // and title "Notes" give "3-Notes". Chapters without an id that share both also share the id.
    if (auto id = Json::textOrInteger(object.value("id"_L1)))
        item.id = std::move(*id);
    else
        item.id = QString::number(item.order) + u'-' + item.title;
    return item;
}

SeriesBook SeriesBook::fromJson(const QJsonValue &value, const QString &path)
{
    const QJsonObject object = Json::requireObject(value, path);
    SeriesBook book;
    book.isbn = Json::lenientString(object, "isbn"_L1);
    book.title = Json::lenientString(object, "title"_L1).value_or(u"未命名书籍"_s);
    book.author = Json::lenientString(object, "author"_L1);
    book.cover = Json::lenientString(object, "cover"_L1);
    book.owned = Json::lenientBool(object, "owned"_L1).value_or(false);
    // Without an id the ISBN identifies the book, and without an ISBN the title does, so untitled
    // books lacking both all get the same id.
    if (auto id = Json::textOrInteger(object.value("id"_L1)))
        book.id = std::move(*id);
    else
        book.id = book.isbn.value_or(book.title);
    return book;
}

BookSeries BookSeries::fromJson(const QJsonValue &value, const QString &path)
{
    const QJsonObject object = Json::requireObject(value, path);
    BookSeries series;
    series.title = Json::lenientString(object, "title"_L1).value_or(u"未命名丛书"_s);
    series.books = Json::lenientList<SeriesBook>(object.value("books"_L1));
    // The title, placeholder included, stands in for a missing id and so has to be read first.
    series.id = Json::textOrInteger(object.value("id"_L1)).value_or(series.title);
    return series;
}

std::optional<BookDetail> BookDetail::fromOneOrMany(const QJsonValue &data)
{
    // The data may be one book or a list. Of a list only the first book is kept, though all of it
    // is decoded; an empty list gives no book.
    if (data.isObject())
        return fromJson(data, u"data"_s);
    const QList<BookDetail> books = Json::decodeList<BookDetail>(data, u"data"_s);
    return books.isEmpty() ? std::nullopt : std::optional(books.first());
}

BookDetail BookDetail::fromJson(const QJsonValue &value, const QString &path)
{
    const QJsonObject object = Json::requireObject(value, path);
    BookDetail book;
    // Identifiers may arrive as text or as numbers and are kept as text; an unusable one becomes
    // an empty string instead of an error.
    book.id = Json::textIntegerOrDouble(object.value("id"_L1)).value_or(QString());
    book.isbn = Json::textIntegerOrDouble(object.value("isbn"_L1)).value_or(QString());
    if (auto title = Json::lenientString(object, "title"_L1))
        book.title = std::move(*title);
    book.subtitle = Json::lenientString(object, "subtitle"_L1);
    book.author = Json::lenientString(object, "author"_L1);
    book.publisher = Json::lenientString(object, "publisher"_L1);
    book.published = Json::lenientString(object, {"published"_L1, "pubdate"_L1});
    book.price = Json::textIntegerOrDouble(object.value("price"_L1));
    book.cover = Json::lenientString(object, {"cover"_L1, "img"_L1});
    book.pages = Json::textIntegerOrDouble(object, {"pages"_L1, "page"_L1});
    book.binding = Json::lenientString(object, "binding"_L1);
    book.edition = Json::lenientString(object, "edition"_L1);
    book.format = Json::lenientString(object, "format"_L1);
    book.summary = Json::lenientString(object, {"summary"_L1, "gist"_L1});
    // The alias is chosen before cleaning: an "authorIntro" that cleans down to
    // nothing does not fall back to "author_intro".
    if (const auto intro = Json::lenientString(object, {"authorIntro"_L1, "author_intro"_L1}))
        book.authorIntro = cleanedAuthorIntro(*intro);

    // The nested object and the flat keys settle the two fields separately.
    const std::optional<Rating> rating = readRating(object.value("rating"_L1));
    // With {"value": 8.5} nested and a flat "rating_count" of 120, the book gets 8.5 and 120. The
    // test is for presence, so a nested 0 is kept and does not fall through to the flat key.
    book.rating = rating && rating->value ? rating->value : Json::lenientDouble(object, "rating_value"_L1);
    book.ratingCount = rating && rating->count ? rating->count : Json::lenientInt64(object, "rating_count"_L1);

    book.catalog = Json::lenientList<CatalogItem>(object.value("catalog"_L1));
    book.series = Json::lenientList<BookSeries>(object.value("series"_L1));
    book.owned = Json::lenientBool(object, "owned"_L1).value_or(false);
    return book;
}

BookDetail BookDetail::stored(const QString &id, bool owned) const
{
    // Works on a copy, so the book this is called on keeps its own id, owned flag and
    // introduction.
    BookDetail copy = *this;
    copy.id = id;
    copy.owned = owned;
    // A book not built by fromJson may still carry raw text here. Cleaning can also leave the
    // introduction absent.
    if (copy.authorIntro)
        copy.authorIntro = cleanedAuthorIntro(*copy.authorIntro);
    return copy;
}

std::optional<QString> BookDetail::cleanedAuthorIntro(const QString &text)
{
    // With Unicode properties on, \s also matches spaces such as the ideographic one.
    constexpr auto options =
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption;
    // CSS rules for ".intro p" at the very start of the text.
    static const QRegularExpression leadingCssPattern(uR"(\A\s*(?:\.intro\s+p\s*\{[^{}]*\}\s*)+)"_s, options);

    // A style or script element with its content; the closing tag names the same
    // element (the pattern <(style|script)\b[^>]*>[\s\S]*?</\1\s*>, in one pass).
    QString cleaned = TextScan::withoutElements(text, {u"style"_s, u"script"_s}, true);
    // Runs after the elements are gone, since a rule behind a leading style element only then
    // stands at the start. "<style>x</style> .intro p { margin: 0 } Born in 1950" becomes "Born in
    // 1950"; the same rule in the middle of the text stays.
    cleaned.replace(leadingCssPattern, QString());
    cleaned = cleaned.trimmed();
    // Text that held nothing but markup or spaces counts as no introduction, so callers need not
    // check for an empty one.
    if (cleaned.isEmpty())
        return std::nullopt;
    return cleaned;
}
