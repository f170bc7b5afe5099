#include "douban/BookPageReader.h"

#include "backend/APIClient.h"
#include "douban/DoubanHosts.h"
#include "douban/HtmlDocument.h"

#include <libxml/tree.h>

#include <QHash>
#include <QLocale>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {

// \s, \d and \b follow Unicode, as the page's text does (U+3000 is common).
constexpr auto kUnicode = QRegularExpression::UseUnicodePropertiesOption;
constexpr auto kUnicodeNoCase = QRegularExpression::UseUnicodePropertiesOption
                                | QRegularExpression::CaseInsensitiveOption;

const QString kAll = u"contains(concat(' ',normalize-space(@class),' '),' all ')"_s;
const QString kIntro = u"contains(concat(' ',normalize-space(@class),' '),' intro ')"_s;

// The first selected node's text on one line; none for a failing query, no node or
// nothing but white space.
// A node's text on one line; none for no node or nothing but white space.
std::optional<QString> oneLine(const xmlNode *node)
{
    static const QRegularExpression whiteSpace(u"\\s+"_s, kUnicode);
    std::optional<QString> value = HtmlDocument::stringValue(node);
    if (!value)
        return std::nullopt;
    QString text = value->replace(whiteSpace, u" "_s).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// The first selected node's text on one line; a failing query counts as no result.
std::optional<QString> string(const HtmlDocument &document, const QString &xpath, xmlNode *context = nullptr)
{
    try {
        return oneLine(document.select(xpath, context).first());
    } catch (const HtmlDocumentError &) {
        return std::nullopt;
    }
}

std::optional<QString> attribute(const HtmlDocument &document, const QString &xpath, const char *name,
                                 xmlNode *context = nullptr)
{
    try {
        return HtmlDocument::attribute(document.select(xpath, context).first(), name);
    } catch (const HtmlDocumentError &) {
        return std::nullopt;
    }
}

// The expanded ("all") intro, else the first intro, else the whole base element;
// `base` is relative to `context`.
std::optional<QString> introduction(const HtmlDocument &document, const QString &base, xmlNode *context = nullptr)
{
    if (auto text = string(document, base + u"//*["_s + kAll + u"]//*["_s + kIntro + u"][1]"_s, context))
        return text;
    if (auto text = string(document, base + u"//*["_s + kIntro + u"][1]"_s, context))
        return text;
    return string(document, base, context);
}

// The elements the reader starts from, found in one walk over the page: the first
// element of each id, the first element of each RDFa property and the first meta tag
// of each property. Queries then run inside these elements, so no query scans the
// whole page once per node (a "//" query with a predicate costs a millisecond on a
// page of comments).
struct Landmarks {
    QHash<QString, xmlNode *> ids;
    QHash<QString, xmlNode *> properties;
    QHash<QString, xmlNode *> metaProperties;

    explicit Landmarks(const HtmlDocument &document)
    {
        document.forEachElement([this](xmlNode *element) {
            if (const auto id = HtmlDocument::attribute(element, "id"))
                ids.insert(*id, ids.value(*id, element));
            if (const auto property = HtmlDocument::attribute(element, "property")) {
                properties.insert(*property, properties.value(*property, element));
                if (HtmlDocument::name(element) == u"meta"_s)
                    metaProperties.insert(*property, metaProperties.value(*property, element));
            }
        });
    }

    xmlNode *byID(const QString &id) const { return ids.value(id); }
};

QList<CatalogItem> parseCatalog(const HtmlDocument &document, const Landmarks &landmarks, const QString &subjectID)
{
    static const QRegularExpression lineBreak(u"<br\\s*/?>"_s, kUnicodeNoCase);
    static const QRegularExpression tag(u"<[^>]+>"_s);

    const QString prefix = u"dir_"_s + subjectID;
    xmlNode *full = landmarks.byID(prefix + u"_full"_s);
    xmlNode *folded = landmarks.byID(prefix + u"_short"_s);
    xmlNode *plain = folded ? nullptr : landmarks.byID(prefix);
    xmlNode *list = full ? full : folded ? folded : plain;
    if (!list)
        return {};

    QString text = document.markup(list);
    text.replace(lineBreak, u"\n"_s);
    text.replace(tag, QString());
    QList<CatalogItem> items;
    for (const QString &piece : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString line = piece.trimmed();
        // The fold and unfold links start with a row of middle dots.
        if (line.isEmpty() || line.startsWith(QChar(0x00B7)))
            continue;
        const qint64 order = items.size() + 1;
        items.append(CatalogItem{QString::number(order), line, order});
    }
    return items;
}

// Script and style blocks hold nothing the reader uses and can hold markup-like text.
QString withoutScripts(const QString &html)
{
    static const QRegularExpression script(u"<script\\b[^>]*>[\\s\\S]*?</script>"_s, kUnicodeNoCase);
    static const QRegularExpression style(u"<style\\b[^>]*>[\\s\\S]*?</style>"_s, kUnicodeNoCase);
    QString text = html;
    text.replace(script, QString());
    text.replace(style, QString());
    return text;
}

} // namespace

namespace BookPageReader {

std::optional<QString> field(const QString &label, const QString &infoMarkup)
{
    static const QRegularExpression tag(u"<[^>]+>"_s);
    static const QRegularExpression leadingColon(u"^\\s*[:：]\\s*"_s, kUnicode);
    const QRegularExpression pattern(u"<span[^>]*class=[\"']pl[\"'][^>]*>\\s*"_s
                                         + QRegularExpression::escape(label)
                                         + u"\\s*[:：]?\\s*</span>([\\s\\S]*?)(?:<br\\s*/?>|$)"_s,
                                     kUnicode);
    if (!pattern.isValid())
        return std::nullopt;
    const QRegularExpressionMatch match = pattern.match(infoMarkup);
    if (!match.hasMatch() || match.capturedStart(1) < 0)
        return std::nullopt;
    QString value = match.captured(1);
    value.replace(tag, QString());
    value.replace(u"&nbsp;"_s, u" "_s);
    // libxml2 hands a no-break space back as the character itself.
    value.replace(QChar(0x00A0), QLatin1Char(' '));
    value.replace(u"&amp;"_s, u"&"_s);
    value.replace(leadingColon, QString());
    value = value.trimmed();
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

std::optional<double> number(const std::optional<QString> &text)
{
    static const QRegularExpression pattern(u"(\\d+(?:\\.\\d+)?)"_s, kUnicode);
    if (!text)
        return std::nullopt;
    QString cleaned = *text;
    cleaned.remove(QLatin1Char(','));
    const QRegularExpressionMatch match = pattern.match(cleaned);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    // Digits of other scripts match \d but are no number here.
    const double value = QLocale::c().toDouble(match.capturedView(1), &ok);
    if (!ok)
        return std::nullopt;
    return value;
}

BookDetail parseDetail(const QString &html, const QString &subjectID, const std::optional<QString> &isbnHint)
{
    const HtmlDocument document = HtmlDocument::parse(withoutScripts(html).toUtf8());
    const Landmarks landmarks(document);
    const QString info = document.markup(landmarks.byID(u"info"_s));

    std::optional<QString> title = oneLine(landmarks.properties.value(u"v:itemreviewed"_s));
    if (!title)
        title = HtmlDocument::attribute(landmarks.metaProperties.value(u"og:title"_s), "content");
    if (!title)
        throw APIClientError::server(u"返回了无法识别的图书详情"_s);

    BookDetail book;
    book.id = subjectID;
    book.title = *title;
    book.isbn = field(u"ISBN"_s, info).value_or(isbnHint.value_or(QString()));
    book.subtitle = oneLine(landmarks.properties.value(u"v:subtitle"_s));
    book.author = field(u"作者"_s, info);
    book.publisher = field(u"出版社"_s, info);
    book.published = field(u"出版年"_s, info);
    book.price = field(u"定价"_s, info);
    if (xmlNode *picture = landmarks.byID(u"mainpic"_s))
        book.cover = attribute(document, u".//a[1]"_s, "href", picture);
    if (!book.cover)
        book.cover = HtmlDocument::attribute(landmarks.metaProperties.value(u"og:image"_s), "content");
    book.pages = field(u"页数"_s, info);
    book.binding = field(u"装帧"_s, info);
    if (xmlNode *report = landmarks.byID(u"link-report"_s))
        book.summary = introduction(document, u"."_s, report);
    const std::optional<QString> rawAuthorIntro = introduction(
        document,
        u"/descendant::h2[.//span[normalize-space(.)='作者简介']]/following-sibling::*[normalize-space(.)!=''][1]"_s);
    std::optional<QString> votesText;
    if (xmlNode *interest = landmarks.byID(u"interest_sectl"_s)) {
        book.rating = number(string(document, u".//*[contains(@class,'rating_num')][1]"_s, interest));
        votesText = string(document, u".//*[@property='v:votes'][1]"_s, interest);
    }
    const double votes = number(votesText).value_or(0);
    // A count beyond 64 bits is no count Douban could mean.
    book.ratingCount = votes < 9.2e18 ? qint64(votes) : 0;
    // The id becomes part of element ids looked up: digits only.
    if (isDoubanDigitsID(subjectID))
        book.catalog = parseCatalog(document, landmarks, subjectID);
    if (rawAuthorIntro)
        book.authorIntro = BookDetail::cleanedAuthorIntro(*rawAuthorIntro);
    book.edition = std::nullopt;
    book.format = std::nullopt;
    book.series = {};
    book.owned = false;
    return book;
}

} // namespace BookPageReader
