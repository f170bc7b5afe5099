/*
 * Turns a book detail into the ordered texts and symbols of its metadata lines. Both public lists
 * begin with leadingEntries() and then append their own lines, leaving out absent fields. No
 * widgets are made here: MetadataRow takes the entries and uses `highlighted` to choose between
 * ratingColor and the secondary text colour.
 */
#include "books/BookDetailMetadata.h"

#include "ui/AppTheme.h"

#include <QLocale>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace BookDetailBlocks {

QString ratingText(double rating)
{
    return QLocale().toString(rating, 'f', 1);
}

bool hasText(const std::optional<QString> &text)
{
    return text && !text->isEmpty();
}

QString priceText(const QString &price)
{
    // A price often carries its own currency ("¥28.00", "CNY 45", "28.00元"): the line
    // says "¥" once, before the amount.
    static const QRegularExpression marker(u"^\\s*(?:[¥￥]|CNY|RMB)\\s*"_s,
                                           QRegularExpression::CaseInsensitiveOption
                                               | QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression yuan(u"^([0-9][0-9.,]*)\\s*元\\s*$"_s);
    QString amount = price;
    // Runs before the yuan test, which expects a digit first: "¥28.00元" becomes "28.00元" here,
    // then "28.00", and returns as "¥28.00".
    amount.remove(marker);
    // The suffix goes only when nothing but digits, dots and commas precedes it and nothing
    // follows, so "28元/册" keeps its text and reads "¥28元/册".
    if (const QRegularExpressionMatch plain = yuan.match(amount); plain.hasMatch())
        amount = plain.captured(1);
    return u"¥"_s + amount;
}

namespace {

QList<MetadataEntry> leadingEntries(const BookDetail &detail)
{
    QList<MetadataEntry> entries;
    entries.append({detail.author.value_or(u"未知作者"_s), u"person"_s});
    entries.append({detail.publisher.value_or(u"未知出版社"_s), u"building.columns"_s});
    if (detail.published)
        entries.append({*detail.published, u"calendar"_s});
    return entries;
}

} // namespace

QList<MetadataEntry> inspectorMetadata(const BookDetail &detail)
{
    QList<MetadataEntry> entries = leadingEntries(detail);
    if (detail.pages)
        entries.append({*detail.pages + u" 页"_s, u"doc.text"_s});
    if (detail.price)
        entries.append({priceText(*detail.price), u"yensign"_s});
    if (detail.rating)
        entries.append({ratingText(*detail.rating), u"star.fill"_s, true});
    return entries;
}

QList<MetadataEntry> doubanMetadata(const BookDetail &detail)
{
    QList<MetadataEntry> entries = leadingEntries(detail);
    // The ISBN is a plain string, not an optional, so emptiness is what marks it as missing.
    if (!detail.isbn.isEmpty())
        entries.append({u"ISBN "_s + detail.isbn, u"barcode"_s});
    if (detail.pages)
        entries.append({*detail.pages + u" 页"_s, u"doc.text"_s});
    if (detail.rating)
        entries.append({ratingText(*detail.rating), u"star.fill"_s, true});
    return entries;
}

QColor ratingColor()
{
    // Labels hold this function itself and call it again on a palette change, which lets the
    // orange follow the appearance.
    return AppTheme::adaptive(0xFF9500, 0xFF9F0A);
}

} // namespace BookDetailBlocks
