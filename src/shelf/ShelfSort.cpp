#include "shelf/ShelfSort.h"

#include <QHash>
#include <QReadWriteLock>
#include <QSet>
#include <QtConcurrent/QtConcurrentMap>

#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <numeric>

namespace {

struct KeyCache {
    QReadWriteLock lock;
    QHash<QString, QString> keys;
};

Q_GLOBAL_STATIC(KeyCache, keyCache)

icu::UnicodeString toIcu(const QString &text)
{
    return icu::UnicodeString(reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()));
}

QString fromIcu(const icu::UnicodeString &text)
{
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

// Creating a transliterator costs milliseconds and one instance is not safe to share
// between threads: one per thread, made on first use.
icu::Transliterator *anyLatin()
{
    thread_local std::unique_ptr<icu::Transliterator> transliterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> made(
            icu::Transliterator::createInstance(icu::UnicodeString(u"Any-Latin"), UTRANS_FORWARD, status));
        if (U_FAILURE(status))
            made.reset();
        return made;
    }();
    return transliterator.get();
}

bool isAscii(const QString &text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
}

bool isLetterOrNumber(UChar32 c)
{
    return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

// UTF-16 code units ordered as their code points: surrogates (D800-DFFF) encode code
// points above every BMP character, so they move above E000-FFFF.
inline char16_t codePointOrder(char16_t unit)
{
    if (unit >= 0xE000)
        return char16_t(unit - 0x800);
    if (unit >= 0xD800)
        return char16_t(unit + 0x2000);
    return unit;
}

} // namespace

namespace ShelfSort {

QString computeKey(const QString &title)
{
    icu::UnicodeString text = toIcu(title);
    // Latin text is left unchanged by the transform: skip its cost.
    if (!isAscii(title)) {
        if (icu::Transliterator *transliterator = anyLatin()) {
            icu::UnicodeString latin = text;
            transliterator->transliterate(latin);
            if (!latin.isEmpty())
                text = latin;
        }
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2 *nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return title.toUpper();
    icu::UnicodeString decomposed = nfd->normalize(text, status);
    // Tone marks and accents fall away.
    icu::UnicodeString bare;
    bool leading = true;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        i += U16_LENGTH(c);
        if (u_charType(c) == U_NON_SPACING_MARK)
            continue;
        bare.append(c);
    }
    bare.foldCase();
    bare.toUpper(icu::Locale::getRoot());
    // Only now drop the leading run: folding can change what a character is.
    icu::UnicodeString trimmed;
    for (int32_t i = 0; i < bare.length();) {
        const UChar32 c = bare.char32At(i);
        i += U16_LENGTH(c);
        if (leading && !isLetterOrNumber(c))
            continue;
        leading = false;
        trimmed.append(c);
    }
    status = U_ZERO_ERROR;
    const icu::UnicodeString composed = nfc->normalize(trimmed, status);
    return U_FAILURE(status) ? fromIcu(trimmed) : fromIcu(composed);
}

QString key(const QString &title)
{
    KeyCache *cache = keyCache();
    {
        QReadLocker reader(&cache->lock);
        const auto it = cache->keys.constFind(title);
        if (it != cache->keys.cend())
            return *it;
    }
    const QString computed = computeKey(title);
    QWriteLocker writer(&cache->lock);
    cache->keys.insert(title, computed);
    return computed;
}

QString initial(const QString &title)
{
    const QString sortKey = key(title);
    if (sortKey.isEmpty())
        return QStringLiteral("#");
    const QChar first = sortKey.front();
    return first >= QLatin1Char('A') && first <= QLatin1Char('Z') ? QString(first) : QStringLiteral("#");
}

QStringList uncachedTitles(const QStringList &titles)
{
    KeyCache *cache = keyCache();
    QStringList missing;
    QSet<QString> seen;
    QReadLocker reader(&cache->lock);
    for (const QString &title : titles) {
        if (!cache->keys.contains(title) && !seen.contains(title)) {
            seen.insert(title);
            missing.append(title);
        }
    }
    return missing;
}

QFuture<void> prepareKeys(const QStringList &titles)
{
    // mapped() holds its own copy of the list while the pool works on it.
    return QFuture<void>(QtConcurrent::mapped(titles, [](const QString &title) {
        const QString computed = computeKey(title);
        KeyCache *cache = keyCache();
        QWriteLocker writer(&cache->lock);
        cache->keys.insert(title, computed);
        return computed;
    }));
}

void clearKeyCache()
{
    KeyCache *cache = keyCache();
    QWriteLocker writer(&cache->lock);
    cache->keys.clear();
}

bool codePointLess(const QString &a, const QString &b)
{
    const qsizetype common = std::min(a.size(), b.size());
    const char16_t *left = reinterpret_cast<const char16_t *>(a.utf16());
    const char16_t *right = reinterpret_cast<const char16_t *>(b.utf16());
    for (qsizetype i = 0; i < common; ++i) {
        if (left[i] != right[i])
            return codePointOrder(left[i]) < codePointOrder(right[i]);
    }
    return a.size() < b.size();
}

} // namespace ShelfSort

namespace ShelfOrder {

namespace {

// 0 to 25 for "A" to "Z"; 26 for "#", which the shelf files after "Z".
int initialRank(const QString &sortKey)
{
    if (sortKey.isEmpty())
        return 26;
    const char16_t first = sortKey.front().unicode();
    return first >= u'A' && first <= u'Z' ? first - u'A' : 26;
}

// Keys of many titles under one lock; the rare miss is computed afterwards.
QStringList keysOf(const QStringList &titles)
{
    QStringList keys;
    keys.reserve(titles.size());
    QList<qsizetype> misses;
    {
        KeyCache *cache = keyCache();
        QReadLocker reader(&cache->lock);
        for (const QString &title : titles) {
            const auto it = cache->keys.constFind(title);
            if (it == cache->keys.cend()) {
                misses.append(keys.size());
                keys.append(QString());
            } else {
                keys.append(*it);
            }
        }
    }
    for (qsizetype index : misses)
        keys[index] = ShelfSort::key(titles.at(index));
    return keys;
}

} // namespace

QList<ShelfItem> sortedShelfItems(const ShelfSnapshot &snapshot)
{
    QSet<QString> groupIDs;
    groupIDs.reserve(snapshot.groups.size());
    for (const ShelfGroup &group : snapshot.groups)
        groupIDs.insert(group.id);

    QList<ShelfItem> items;
    items.reserve(snapshot.books.size() + snapshot.groups.size());
    for (const UserBook &book : snapshot.books) {
        if (!book.groupId || !groupIDs.contains(*book.groupId))
            items.append(ShelfItem::ofBook(book));
    }
    for (const ShelfGroup &group : snapshot.groups)
        items.append(ShelfItem::ofGroup(group));

    QStringList titles;
    titles.reserve(items.size());
    for (const ShelfItem &item : items)
        titles.append(item.sortTitle());
    const QStringList keys = keysOf(titles);

    struct Entry {
        int rank;
        qsizetype index;
    };
    QList<Entry> entries;
    entries.reserve(items.size());
    for (qsizetype i = 0; i < items.size(); ++i)
        entries.append({initialRank(keys.at(i)), i});
    std::stable_sort(entries.begin(), entries.end(), [&](const Entry &a, const Entry &b) {
        if (a.rank != b.rank)
            return a.rank < b.rank;
        const QString &keyA = keys.at(a.index);
        const QString &keyB = keys.at(b.index);
        if (keyA != keyB)
            return ShelfSort::codePointLess(keyA, keyB);
        return ShelfSort::codePointLess(items.at(a.index).id().normalized(QString::NormalizationForm_C),
                                        items.at(b.index).id().normalized(QString::NormalizationForm_C));
    });
    QList<ShelfItem> sorted;
    sorted.reserve(items.size());
    for (const Entry &entry : entries)
        sorted.append(items.at(entry.index));
    return sorted;
}

QList<UserBook> groupBooks(const ShelfSnapshot &snapshot, const QString &groupID)
{
    QList<UserBook> books;
    for (const UserBook &book : snapshot.books) {
        if (book.groupId == groupID)
            books.append(book);
    }
    QStringList titles;
    for (const UserBook &book : books)
        titles.append(book.title);
    const QStringList keys = keysOf(titles);
    QList<qsizetype> order(books.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        return ShelfSort::codePointLess(keys.at(a), keys.at(b));
    });
    QList<UserBook> sorted;
    sorted.reserve(books.size());
    for (qsizetype index : order)
        sorted.append(books.at(index));
    return sorted;
}

} // namespace ShelfOrder
