#include "douban/BookPageReader.h"

#include "backend/APIClient.h"
#include "core/TextScan.h"
#include "douban/DoubanHosts.h"
#include "douban/HtmlDocument.h"

#include <libxml/tree.h>

#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>

#include <cstring>

using namespace Qt::StringLiterals;

namespace {

// \s, \d and \b follow Unicode, as the page's text does (U+3000 is common).
constexpr auto kUnicode = QRegularExpression::UseUnicodePropertiesOption;
constexpr auto kUnicodeNoCase = QRegularExpression::UseUnicodePropertiesOption
                                | QRegularExpression::CaseInsensitiveOption;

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

// XPath's white space, which normalize-space() removes.
bool isXmlSpace(xmlChar c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Whether the element's class attribute holds `word` as one of its words, as
// contains(concat(' ',normalize-space(@class),' '),' word ') tells.
bool hasClass(const xmlNode *element, QLatin1StringView word)
{
    const auto classes = HtmlDocument::attribute(element, "class");
    if (!classes)
        return false;
    static const QRegularExpression xmlSpace(u"[ \t\r\n]+"_s);
    return classes->split(xmlSpace, Qt::SkipEmptyParts).contains(word);
}

// Walks the elements below `root` (not `root` itself) in document order, with a call
// on the way in and on the way out of each; stops when `enter` returns true and
// returns that element.
template<typename Enter, typename Leave>
xmlNode *walkBelow(xmlNode *root, Enter enter, Leave leave)
{
    xmlNode *node = root->children;
    while (node) {
        if (node->type == XML_ELEMENT_NODE) {
            if (enter(node))
                return node;
            if (node->children) {
                node = node->children;
                continue;
            }
            leave(node);
        }
        while (node && !node->next) {
            node = node->parent;
            if (node == root)
                return nullptr;
            leave(node);
        }
        if (node)
            node = node->next;
    }
    return nullptr;
}

// The first element, in document order, that a query relative to each of `bases`
// selects, where the bases are in document order: the first base that selects any
// element holds it (a later base lies either inside an earlier one, and selects a
// part of what that one selects, or after all of it). Each element is looked at once:
// a base inside a base already walked is skipped.
template<typename Find>
xmlNode *firstSelected(const QList<xmlNode *> &bases, Find find)
{
    QSet<const xmlNode *> walked;
    for (xmlNode *base : bases) {
        if (walked.contains(base))
            continue;
        if (xmlNode *found = find(base, walked))
            return found;
    }
    return nullptr;
}

// The expanded ("all") intro, else the first intro, else the whole first base; the
// same as the string of the queries base//*[ALL]//*[INTRO][1], base//*[INTRO][1] and
// base, with ALL and INTRO the class-word tests, in one walk per query.
std::optional<QString> introduction(const QList<xmlNode *> &bases)
{
    if (bases.isEmpty())
        return std::nullopt;
    // An intro element below an "all" element that lies below the base.
    xmlNode *expanded = firstSelected(bases, [](xmlNode *base, QSet<const xmlNode *> &walked) {
        int openAll = 0;
        return walkBelow(
            base,
            [&](xmlNode *element) {
                walked.insert(element);
                if (openAll > 0 && hasClass(element, "intro"_L1))
                    return true;
                if (hasClass(element, "all"_L1))
                    ++openAll;
                return false;
            },
            [&](xmlNode *element) {
                if (hasClass(element, "all"_L1))
                    --openAll;
            });
    });
    if (expanded) {
        if (auto text = oneLine(expanded))
            return text;
    }
    xmlNode *first = firstSelected(bases, [](xmlNode *base, QSet<const xmlNode *> &walked) {
        return walkBelow(
            base,
            [&](xmlNode *element) {
                walked.insert(element);
                return hasClass(element, "intro"_L1);
            },
            [](xmlNode *) {});
    });
    if (first) {
        if (auto text = oneLine(first))
            return text;
    }
    return oneLine(bases.first());
}

// Whether an element's text holds anything but XPath's white space.
bool hasText(const xmlNode *element)
{
    for (const xmlNode *node = element->children; node;) {
        if ((node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) && node->content) {
            for (const xmlChar *c = node->content; *c; ++c)
                if (!isXmlSpace(*c))
                    return true;
        }
        if (node->children && node->type == XML_ELEMENT_NODE) {
            node = node->children;
            continue;
        }
        while (node && !node->next) {
            node = node->parent;
            if (node == element)
                return false;
        }
        if (node)
            node = node->next;
    }
    return false;
}

// The text of an element as normalize-space() gives it, kept only while it is short:
// enough to compare it with a heading's words, built up from the element's children
// so that every text is read once however deeply the elements nest.
struct ShortText {
    static constexpr qsizetype kLimit = 8;

    bool any = false;         // holds characters at all
    bool leadingSpace = false; // white space before the first other character
    bool trailingSpace = false;
    QString core;             // from the first to the last other character, runs of white space as one blank
    bool tooLong = false;

    bool hasContent() const { return !core.isEmpty() || tooLong; }

    void append(const ShortText &next)
    {
        if (!next.any)
            return;
        if (!hasContent()) {
            const bool spaceBefore = any || leadingSpace;
            *this = ShortText(next);
            leadingSpace = next.hasContent() ? (spaceBefore || next.leadingSpace) : false;
            any = true;
            return;
        }
        if (!next.hasContent()) {
            trailingSpace = true;
            return;
        }
        if (!tooLong) {
            if (trailingSpace || next.leadingSpace)
                core += u' ';
            core += next.core;
        }
        tooLong = tooLong || next.tooLong || core.size() > kLimit;
        if (tooLong)
            core.truncate(kLimit);
        trailingSpace = next.trailingSpace;
    }

    static ShortText of(const xmlChar *utf8)
    {
        ShortText text;
        QByteArray run; // the current stretch without white space
        bool space = false;
        for (const xmlChar *c = utf8; c && *c; ++c) {
            text.any = true;
            if (isXmlSpace(*c)) {
                space = true;
                continue;
            }
            if (run.isEmpty() && text.core.isEmpty() && !text.tooLong)
                text.leadingSpace = space;
            else if (space)
                run += ' ';
            space = false;
            run += char(*c);
            if (run.size() > 4 * kLimit) { // bytes: enough for the limit in any script
                text.tooLong = true;
                break;
            }
        }
        if (!run.isEmpty()) {
            text.core = QString::fromUtf8(run);
            if (text.core.size() > kLimit) {
                text.tooLong = true;
                text.core.truncate(kLimit);
            }
        }
        text.trailingSpace = space && !run.isEmpty();
        return text;
    }

    bool equals(QStringView words) const { return !tooLong && core == words; }
};

bool isNamed(const xmlNode *element, const char *name)
{
    return element->name && qstrcmp(reinterpret_cast<const char *>(element->name), name) == 0;
}

// The elements the query
//   //h2[.//span[normalize-space(.)='作者简介']]/following-sibling::*[normalize-space(.)!=''][1]
// selects, in document order: after each heading with a span that reads "作者简介", the
// first element with text. Found in one walk over the page; the query itself tests
// every following sibling of every heading, quadratic on a page of such headings.
QList<xmlNode *> authorIntroductionBases(xmlNode *root)
{
    static const QString kHeading = u"作者简介"_s;
    // The text of each element entered and not yet left, kept inside headings only:
    // a span elsewhere does not count.
    QList<ShortText> open;
    int openHeadings = 0;
    QSet<const xmlNode *> holdsHeadingSpan;
    QList<xmlNode *> headings; // every h2, in document order

    const auto enter = [&](xmlNode *element) {
        if (isNamed(element, "h2")) {
            ++openHeadings;
            headings.append(element);
        }
        if (openHeadings > 0)
            open.append(ShortText{});
    };
    const auto leave = [&](xmlNode *element) {
        if (openHeadings > 0) {
            const ShortText text = open.takeLast();
            if (isNamed(element, "span") && text.equals(kHeading)) {
                // Its ancestors hold it; those above a marked one were marked with it.
                for (xmlNode *above = element->parent;
                     above && above != root && !holdsHeadingSpan.contains(above); above = above->parent)
                    holdsHeadingSpan.insert(above);
            }
            if (!open.isEmpty())
                open.last().append(text);
        }
        if (isNamed(element, "h2"))
            --openHeadings;
    };
    xmlNode *node = root->children;
    while (node) {
        if (node->type == XML_ELEMENT_NODE) {
            enter(node);
            if (node->children) {
                node = node->children;
                continue;
            }
            leave(node);
        } else if ((node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) && !open.isEmpty()) {
            open.last().append(ShortText::of(node->content));
        }
        while (node && !node->next) {
            node = node->parent;
            if (!node || node == root) {
                node = nullptr;
                break;
            }
            leave(node);
        }
        if (node)
            node = node->next;
    }

    QSet<const xmlNode *> chosen;
    for (xmlNode *heading : std::as_const(headings)) {
        if (!holdsHeadingSpan.contains(heading))
            continue;
        // A heading has text itself, so no sibling is tested for two headings.
        for (xmlNode *sibling = heading->next; sibling; sibling = sibling->next) {
            if (sibling->type == XML_ELEMENT_NODE && hasText(sibling)) {
                chosen.insert(sibling);
                break;
            }
        }
    }
    // In document order, which is not the headings' order when headings nest.
    QList<xmlNode *> bases;
    if (!chosen.isEmpty()) {
        walkBelow(
            root,
            [&](xmlNode *element) {
                if (chosen.contains(element))
                    bases.append(element);
                return false;
            },
            [](xmlNode *) {});
    }
    return bases;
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

// Where the value of a labelled field starts: after the first span whose class is
// "pl" and that holds just the label (blanks and a colon around it allowed), as the
// pattern <span[^>]*class=["']pl["'][^>]*>\s*LABEL\s*[:：]?\s*</span> finds it. Each
// tag is looked at once: the pattern itself backtracks through every "class='pl'" of
// one long tag. The label has no white space at its ends.
std::optional<qsizetype> labelledValueStart(QStringView markup, QStringView label)
{
    const auto at = [&](qsizetype i, QStringView word) { return markup.sliced(i).startsWith(word); };
    const auto isQuote = [&](qsizetype i) { return i < markup.size() && (markup[i] == u'"' || markup[i] == u'\''); };
    // Whether the inside of a tag names the class "pl".
    const auto namesLabelClass = [&](qsizetype from, qsizetype to) {
        const QStringView inside = markup.sliced(from, to - from);
        for (qsizetype c = inside.indexOf(u"class="_s); c >= 0; c = inside.indexOf(u"class="_s, c + 1)) {
            const qsizetype i = from + c;
            if (i + 10 <= to && isQuote(i + 6) && at(i + 7, u"pl") && isQuote(i + 9))
                return true;
        }
        return false;
    };
    qsizetype pos = 0;
    for (qsizetype span = markup.indexOf(u"<span"_s, pos); span >= 0; span = markup.indexOf(u"<span"_s, pos)) {
        const qsizetype tagEnd = markup.indexOf(u'>', span + 5);
        if (tagEnd < 0)
            return std::nullopt; // no tag ends after this one starts, nor after any later one
        // A "<span" inside this tag ends with it and sees less of it: skip to its end.
        pos = tagEnd + 1;
        if (!namesLabelClass(span + 5, tagEnd))
            continue;
        qsizetype i = TextScan::skipSpaces(markup, tagEnd + 1);
        if (!at(i, label))
            continue;
        i = TextScan::skipSpaces(markup, i + label.size());
        if (i < markup.size() && (markup[i] == u':' || markup[i] == u'：'))
            i = TextScan::skipSpaces(markup, i + 1);
        if (at(i, u"</span>"))
            return i + 7;
    }
    return std::nullopt;
}

// Where a field's value ends: at the first line break tag (<br\s*/?>), else at the end
// of the markup (before a final line feed, as "$" matches).
qsizetype valueEnd(QStringView markup, qsizetype from)
{
    qsizetype end = markup.size();
    if (end > from && markup[end - 1] == u'\n')
        --end;
    for (qsizetype br = markup.indexOf(u"<br"_s, from); br >= 0 && br < end; br = markup.indexOf(u"<br"_s, br + 1)) {
        qsizetype i = TextScan::skipSpaces(markup, br + 3);
        if (i < markup.size() && markup[i] == u'/')
            ++i;
        if (i < markup.size() && markup[i] == u'>')
            return br;
    }
    return end;
}

// Whether the lower-case ASCII `name` starts at `at`, matched without regard to ASCII
// case only, as an HTML parser matches tag names: a letter that folds to an ASCII one
// under Unicode ("ſ" to "s") is no letter of a tag name.
bool namedAt(QByteArrayView text, qsizetype at, QLatin1StringView name)
{
    if (at + name.size() > text.size())
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        // Only 'X' and 'x' turn into 'x' when the case bit is set, for a letter x.
        if ((text[at + i] | 0x20) != name[i].toLatin1())
            return false;
    }
    return true;
}

// The code point whose UTF-8 starts at `at`; U+FFFD for bytes that start none.
char32_t codePointAt(QByteArrayView text, qsizetype at)
{
    const auto byte = [&](qsizetype i) { return uchar(text[i]); };
    const uchar lead = byte(at);
    if (lead < 0x80)
        return lead;
    const qsizetype length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || at + length > text.size())
        return QChar::ReplacementCharacter;
    char32_t c = lead & (0x7F >> length);
    for (qsizetype i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return QChar::ReplacementCharacter;
        c = (c << 6) | (byte(at + i) & 0x3F);
    }
    return c;
}

// The end of the first closing tag "</name>" (no blank before its ">") at or after
// `from`; -1 when there is none, and then there is none after any later position either.
qsizetype closingTagEnd(QByteArrayView text, qsizetype from, QLatin1StringView name)
{
    for (qsizetype at = text.indexOf('<', from); at >= 0; at = text.indexOf('<', at + 1)) {
        const qsizetype after = at + 2 + name.size();
        if (after < text.size() && text[at + 1] == '/' && text[after] == '>' && namedAt(text, at + 2, name))
            return after + 1;
    }
    return -1;
}

// Removes, left to right, every element `name` (lower-case ASCII letters) with its
// content, as the pattern <name\b[^>]*>[\s\S]*?</name> does with the name's case
// ignored (\b following Unicode). Reads the UTF-8 `text` and writes what stays at `to`,
// which lies at or before the text's start in the same or in another buffer; returns
// the number of bytes written. One pass: an element that never closes leaves no later
// one to remove.
qsizetype removeElements(QByteArrayView text, char *to, QLatin1StringView name)
{
    char *const start = to;
    const auto keep = [&](qsizetype from, qsizetype end) {
        // An empty text may have no data at all; in place, nothing moves until a
        // removal.
        if (end > from && to != text.data() + from)
            std::memmove(to, text.data() + from, size_t(end - from)); // never ahead of what is still read
        to += end - from;
    };
    qsizetype copied = 0;
    for (qsizetype open = text.indexOf('<'); open >= 0; open = text.indexOf('<', open + 1)) {
        if (!namedAt(text, open + 1, name))
            continue;
        const qsizetype afterName = open + 1 + name.size();
        if (afterName < text.size() && TextScan::isWordCharacter(codePointAt(text, afterName)))
            continue; // no word boundary ("<styles")
        const qsizetype tagEnd = text.indexOf('>', afterName);
        if (tagEnd < 0)
            break; // no ">" after this "<", nor after any later one
        const qsizetype end = closingTagEnd(text, tagEnd + 1, name);
        if (end < 0)
            break; // no closing tag left for this element, nor for any later one
        keep(copied, open);
        copied = end;
        open = end - 1;
    }
    keep(copied, text.size());
    return to - start;
}

} // namespace

namespace BookPageReader {

std::optional<QString> field(const QString &label, const QString &infoMarkup)
{
    static const QRegularExpression leadingColon(u"^\\s*[:：]\\s*"_s, kUnicode);
    const std::optional<qsizetype> start = labelledValueStart(infoMarkup, label);
    if (!start)
        return std::nullopt;
    QString value = TextScan::withoutTags(QStringView(infoMarkup).sliced(*start, valueEnd(infoMarkup, *start) - *start));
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

QByteArray withoutScriptsAndStyles(QByteArrayView utf8)
{
    QByteArray page(utf8.size(), Qt::Uninitialized);
    // The script blocks go first, then the style blocks of what is left, in place.
    qsizetype size = removeElements(utf8, page.data(), "script"_L1);
    size = removeElements(QByteArrayView(page.constData(), size), page.data(), "style"_L1);
    page.truncate(size);
    return page;
}

} // namespace BookPageReader

namespace {

// withoutScriptsAndStyles() on a page of its own, with no copy.
void removeScriptsAndStyles(QByteArray &page)
{
    char *const data = page.data();
    qsizetype size = removeElements(QByteArrayView(data, page.size()), data, "script"_L1);
    size = removeElements(QByteArrayView(data, size), data, "style"_L1);
    page.truncate(size);
}

// The book of a page without script and style blocks.
BookDetail readPage(QByteArray page, const QString &subjectID, const std::optional<QString> &isbnHint)
{
    using BookPageReader::field;
    using BookPageReader::number;
    const HtmlDocument document = HtmlDocument::parse(page);
    page = QByteArray(); // the tree holds no reference to the bytes: the copy goes now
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
        book.summary = introduction({report});
    const std::optional<QString> rawAuthorIntro = introduction(authorIntroductionBases(document.root()));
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

} // namespace

namespace BookPageReader {

BookDetail parseDetail(const QString &html, const QString &subjectID, const std::optional<QString> &isbnHint)
{
    QByteArray page = html.toUtf8();
    removeScriptsAndStyles(page);
    return readPage(std::move(page), subjectID, isbnHint);
}

BookDetail parseDetailUtf8(const QByteArray &page, const QString &subjectID,
                           const std::optional<QString> &isbnHint)
{
    QByteArrayView utf8(page);
    if (!utf8.isValidUtf8())
        throw APIClientError::invalidResponse();
    // A decoder drops the byte order mark that starts a text.
    if (utf8.startsWith("\xEF\xBB\xBF"))
        utf8 = utf8.sliced(3);
    return readPage(withoutScriptsAndStyles(utf8), subjectID, isbnHint);
}

} // namespace BookPageReader
