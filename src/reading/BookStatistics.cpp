/*
 * Computes reading, price and ranking figures from a list of books. Rankings turn each book into a
 * label, count equal labels in a hash, then sort and cut the result in rank; prices are instead
 * counted into fixed bands. The single functions each walk the list by themselves, while snapshot
 * gathers everything in one loop and finishes with the same helpers, so both ways must keep the
 * same rules. The only state that outlives a call is made once and then reused: the band table,
 * the year pattern and a currency formatter for each thread.
 */
#include "reading/BookStatistics.h"

#include <QHash>
#include <QRegularExpression>

#include <unicode/currunit.h>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <limits>
#include <optional>

using namespace Qt::StringLiterals;

namespace BookStatistics {

namespace {

using Groups = QHash<QString, qint64>;

// Applied to every label before it becomes a hash key. Without it "é" as one code point and "é" as
// "e" with a combining accent would be counted as two labels.
QString nfc(const QString &label)
{
    return label.normalized(QString::NormalizationForm_C);
}

// UTF-16 units compare in code-point order once surrogates are moved above the
// rest of the BMP (they stand for code points beyond it).
char32_t codePointRank(char16_t unit)
{
    // U+E000 to U+FFFF move down to 0xD800 to 0xF7FF, and the surrogates move up to 0xF800 to
    // 0xFFFF. So U+FF5A ranks as 0xF75A, below U+20000, whose first unit 0xD840 ranks as 0xF840.
    if (unit >= 0xE000)
        return unit - 0x800;
    if (unit >= 0xD800)
        return unit + 0x2000;
    return unit;
}

bool rankedBefore(const RankingEntry &a, const RankingEntry &b)
{
    // Names are unique within one ranking, as they come from hash keys, so count and name together
    // fix the order completely. The hash's own order, which can change between runs, never shows
    // in the result.
    if (a.count != b.count)
        return a.count > b.count;
    return codePointLess(a.name, b.name);
}

QList<RankingEntry> rank(const Groups &groups, qsizetype limit)
{
    QList<RankingEntry> entries;
    entries.reserve(groups.size());
    for (auto it = groups.cbegin(); it != groups.cend(); ++it)
        entries.append({it.key(), it.value()});
    std::stable_sort(entries.begin(), entries.end(), rankedBefore);
    // Cutting comes after sorting, so the entries dropped are the lowest ranked ones. A limit
    // below zero gives an empty list.
    if (entries.size() > limit)
        entries.resize(std::max<qsizetype>(limit, 0));
    return entries;
}

// Meant for a list that rank has already cut: the greatest counts choose the entries, and only
// then are they put in label order. Sorting by name first would choose different entries.
QList<RankingEntry> byName(QList<RankingEntry> entries)
{
    std::stable_sort(entries.begin(), entries.end(),
                     [](const RankingEntry &a, const RankingEntry &b) { return codePointLess(a.name, b.name); });
    return entries;
}

constexpr qsizetype kAuthorLimit = 8;
constexpr qsizetype kPublisherLimit = 8;
constexpr qsizetype kYearLimit = 10;

struct PriceBand {
    QString label;
    double from; // the band holds from <= p < the next band's from
};

// The lower bounds must rise from entry to entry, since bandIndex stops at the first one it
// doesn't reach.
const QList<PriceBand> &bands()
{
    static const QList<PriceBand> list{
        {u"30 以下"_s, 0},
        {u"30\u201360"_s, 30},
        {u"60\u2013100"_s, 60},
        {u"100\u2013150"_s, 100},
        {u"150 以上"_s, 150},
    };
    return list;
}

qsizetype bandIndex(double price)
{
    const QList<PriceBand> &list = bands();
    qsizetype index = 0;
    // A price of 60 passes 30 and 60 and stops before 100, which gives index 2; 59.99 gives index
    // 1. The first band's own bound is never tested, so a price below it lands in band 0, and the
    // last band has no upper end.
    while (index + 1 < list.size() && price >= list[index + 1].from)
        ++index;
    return index;
}

qint64 saturated(__int128 sum)
{
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    constexpr qint64 highest = std::numeric_limits<qint64>::max();
    if (sum > highest)
        return highest;
    if (sum < lowest)
        return lowest;
    return qint64(sum);
}

} // namespace

QList<ChartMode> allChartModes()
{
    return {ChartMode::Author, ChartMode::Publisher, ChartMode::Price, ChartMode::Year};
}

QString chartModeTitle(ChartMode mode)
{
    switch (mode) {
    case ChartMode::Author: return u"作家"_s;
    case ChartMode::Publisher: return u"出版社"_s;
    case ChartMode::Price: return u"价格"_s;
    case ChartMode::Year: return u"年份"_s;
    }
    // Reached only by a value outside the named modes; the switch has no default.
    return {};
}

QString authorLabel(const UserBook &book)
{
    // QString::trimmed drops exactly the Unicode white space and line breaks.
    if (book.author && !book.author->trimmed().isEmpty())
        return *book.author;
    return u"未知作者"_s;
}

// A publisher that is present but null comes back as an empty, non-null text.
QString publisherLabel(const UserBook &book)
{
    // An empty text stays a label of its own, apart from a missing publisher.
    if (book.publisher)
        return book.publisher->isNull() ? u""_s : *book.publisher;
    return u"未知出版社"_s;
}

// The search isn't tied to the start of the text, so the year may stand anywhere: "May 1987" and
// "1987-05" both give "1987". When several years occur, the first one counts.
QString yearLabel(const UserBook &book)
{
    // Compiled once: compiling per book costs more than the rest of the page's
    // figures together. \d takes the decimal digits of every script.
    static const QRegularExpression year(u"(19|20)\\d{2}"_s, QRegularExpression::UseUnicodePropertiesOption);
    if (book.published) {
        const QRegularExpressionMatch match = year.match(QStringView(*book.published));
        if (match.hasMatch())
            return match.captured(0);
    }
    return u"未知"_s;
}

// The first differing unit decides. When two well-formed texts differ only in the second half of a
// surrogate pair, both units shift by the same amount and keep their order.
bool codePointLess(QStringView a, QStringView b)
{
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[i].unicode();
        if (x != y)
            return codePointRank(x) < codePointRank(y);
    }
    return a.size() < b.size();
}

QList<RankingEntry> ranking(const QList<UserBook> &books, qsizetype limit, const LabelKey &key)
{
    Groups groups;
    // A label seen for the first time starts at zero in the hash, so the increment makes it one.
    for (const UserBook &book : books)
        ++groups[nfc(key(book))];
    return rank(groups, limit);
}

QList<RankingEntry> authors(const QList<UserBook> &books)
{
    return ranking(books, kAuthorLimit, authorLabel);
}

QList<RankingEntry> publishers(const QList<UserBook> &books)
{
    return ranking(books, kPublisherLimit, publisherLabel);
}

QList<RankingEntry> years(const QList<UserBook> &books)
{
    return byName(ranking(books, kYearLimit, yearLabel));
}

qsizetype readCount(const QList<UserBook> &books)
{
    return std::count_if(books.cbegin(), books.cend(), [](const UserBook &book) { return book.isRead; });
}

qsizetype unreadCount(const QList<UserBook> &books)
{
    return books.size() - readCount(books);
}

qsizetype distinctAuthorCount(const QList<UserBook> &books)
{
    Groups groups;
    // Only the keys matter here; the stored zero is never read. Books without an author share one
    // placeholder label and so add one to the number.
    for (const UserBook &book : books)
        groups.insert(nfc(authorLabel(book)), 0);
    return groups.size();
}

qint64 totalReadingSeconds(const QList<UserBook> &books)
{
    // 128 bits hold any sum of a list's 64-bit values exactly; only the result
    // is clamped, so a huge value later cancelled by a negative one still adds up.
    __int128 sum = 0;
    for (const UserBook &book : books)
        sum += book.readingSeconds;
    return saturated(sum);
}

QString readingDuration(qint64 seconds)
{
    // For 3725 seconds the remainder is 125, which makes 2 minutes, and the hours are 1. Below one
    // hour only the minutes are shown, so 59 seconds reads as 0 minutes.
    const qint64 minutes = (seconds % 3600) / 60;
    if (seconds < 3600)
        return u"%1 分钟"_s.arg(minutes);
    return u"%1 小时 %2 分"_s.arg(seconds / 3600).arg(minutes);
}

QList<UserBook> pricedBooks(const QList<UserBook> &books)
{
    QList<UserBook> priced;
    for (const UserBook &book : books) {
        if (book.parsedPrice())
            priced.append(book);
    }
    return priced;
}

// Books whose price doesn't parse add nothing, so an empty or unpriced list totals 0.
double totalPrice(const QList<UserBook> &books)
{
    double total = 0;
    for (const UserBook &book : books) {
        if (const std::optional<double> price = book.parsedPrice())
            total += *price;
    }
    return total;
}

QString currencyText(double amount)
{
    // Money reads the Chinese way ("¥169,547.00") whatever the machine's locale: other
    // locales write "CN¥" or move the symbol behind the amount.
    thread_local const std::optional<icu::number::LocalizedNumberFormatter> formatter =
        []() -> std::optional<icu::number::LocalizedNumberFormatter> {
        UErrorCode status = U_ZERO_ERROR;
        const icu::CurrencyUnit yuan(u"CNY", status);
        if (U_FAILURE(status))
            return std::nullopt;
        // Building the formatter is the costly part, so it is kept for the life of the thread. If
        // the currency can't be made, the empty result is kept too, and that thread uses the
        // QLocale form from then on.
        return icu::number::NumberFormatter::withLocale(icu::Locale("zh", "CN")).unit(yuan);
    }();
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    if (!formatter)
        return chinese.toCurrencyString(amount, u"¥"_s, 2);
    UErrorCode status = U_ZERO_ERROR;
    // Both calls share one status: ICU functions do nothing once it holds a failure, so a single
    // test after them is enough.
    const icu::UnicodeString text = formatter->formatDouble(amount, status).toString(status);
    if (U_FAILURE(status))
        return chinese.toCurrencyString(amount, u"¥"_s, 2);
    // The constructor copies the UTF-16 units, which it must, as the ICU text ends with this
    // function.
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

QList<RankingEntry> priceBandsOf(const QList<double> &prices)
{
    QList<RankingEntry> entries;
    // All bands are entered with zero before any price is counted. This keeps empty bands in the
    // result and makes a band's index its entry's index too.
    for (const PriceBand &band : bands())
        entries.append({band.label, 0});
    for (double price : prices)
        ++entries[bandIndex(price)].count;
    return entries;
}

QList<RankingEntry> priceBands(const QList<UserBook> &books)
{
    QList<double> prices;
    for (const UserBook &book : books) {
        if (const std::optional<double> price = book.parsedPrice())
            prices.append(*price);
    }
    return priceBandsOf(prices);
}

// Counts the books anew on each call; a Snapshot already holds the same lists for reading.
QList<RankingEntry> chartData(const QList<UserBook> &books, ChartMode mode)
{
    switch (mode) {
    case ChartMode::Author: return authors(books);
    case ChartMode::Publisher: return publishers(books);
    case ChartMode::Price: return priceBands(books);
    case ChartMode::Year: return years(books);
    }
    return {};
}

// The reference points into this snapshot and is valid only as long as it lives. That is also why
// the last line falls back to a member: a temporary list could not be returned this way.
const QList<RankingEntry> &Snapshot::chartData(ChartMode mode) const
{
    switch (mode) {
    case ChartMode::Author: return authors;
    case ChartMode::Publisher: return publishers;
    case ChartMode::Price: return priceBands;
    case ChartMode::Year: return years;
    }
    return authors;
}

Snapshot snapshot(const QList<UserBook> &books)
{
    // Each book's labels and price are read once, for every figure at the same time.
    Groups authorGroups;
    Groups publisherGroups;
    Groups yearGroups;
    QList<double> prices;
    // Room for the case where every book has a price; the list's size later gives the number of
    // priced books.
    prices.reserve(books.size());
    __int128 seconds = 0;
    qsizetype read = 0;
    double total = 0;
    for (const UserBook &book : books) {
        if (book.isRead)
            ++read;
        seconds += book.readingSeconds;
        ++authorGroups[nfc(authorLabel(book))];
        ++publisherGroups[nfc(publisherLabel(book))];
        ++yearGroups[nfc(yearLabel(book))];
        if (const std::optional<double> price = book.parsedPrice()) {
            prices.append(*price);
            total += *price;
        }
    }

    Snapshot result;
    result.bookCount = books.size();
    result.readCount = read;
    result.unreadCount = books.size() - read;
    result.totalReadingSeconds = saturated(seconds);
    result.readingDuration = readingDuration(result.totalReadingSeconds);
    // The number of groups is the full author count; the ranking made from them below is cut to
    // its limit.
    result.authorCount = authorGroups.size();
    result.pricedBookCount = prices.size();
    result.totalPrice = total;
    result.totalPriceText = currencyText(total);
    result.authors = rank(authorGroups, kAuthorLimit);
    result.publishers = rank(publisherGroups, kPublisherLimit);
    result.years = byName(rank(yearGroups, kYearLimit));
    result.priceBands = priceBandsOf(prices);
    return result;
}

} // namespace BookStatistics
