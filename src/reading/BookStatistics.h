#pragma once

#include "backend/ShelfRecords.h"

#include <QList>
#include <QLocale>
#include <QString>
#include <QStringView>

#include <functional>

// The figures of the statistics page, each a plain function of the book list.
// Labels (author, publisher, year) are compared by their NFC forms, so canonically
// equivalent texts are one label, and ordered by code point, never by locale.
namespace BookStatistics {

// The dimension of the distribution; the order of the cases is the order of the
// page's segments.
enum class ChartMode { Author, Publisher, Price, Year };

QList<ChartMode> allChartModes();
QString chartModeTitle(ChartMode mode); // "作家", "出版社", "价格", "年份"

// One label with the number of books that carry it.
struct RankingEntry {
    QString name;
    qint64 count = 0;

    friend bool operator==(const RankingEntry &, const RankingEntry &) = default;
};

using LabelKey = std::function<QString(const UserBook &)>;

// The author as stored (untrimmed), or "未知作者" when absent or blank.
QString authorLabel(const UserBook &book);
// The publisher as stored, also when empty; "未知出版社" only when absent.
QString publisherLabel(const UserBook &book);
// The first "(19|20)" and two decimal digits of any script in the publication
// date, or "未知".
QString yearLabel(const UserBook &book);

// Code-point order of two texts (a proper prefix first). QString's own operator<
// orders UTF-16 units, which puts U+20000 before U+FF5A.
bool codePointLess(QStringView a, QStringView b);

// The labels that key gives, with their book counts: the greater count first, equal
// counts in code-point order of the names; at most limit entries. Names are NFC.
QList<RankingEntry> ranking(const QList<UserBook> &books, qsizetype limit, const LabelKey &key);

QList<RankingEntry> authors(const QList<UserBook> &books);    // top 8 authors
QList<RankingEntry> publishers(const QList<UserBook> &books); // top 8 publishers
QList<RankingEntry> years(const QList<UserBook> &books);      // top 10 years, in label order

qsizetype readCount(const QList<UserBook> &books);
qsizetype unreadCount(const QList<UserBook> &books);
qsizetype distinctAuthorCount(const QList<UserBook> &books);

// The sum of every book's reading seconds, negative ones included; a sum beyond
// the range of qint64 saturates at its end.
qint64 totalReadingSeconds(const QList<UserBook> &books);
// "m 分钟" below an hour, else "h 小时 m 分"; seconds and negative remainders
// truncate toward zero.
QString readingDuration(qint64 seconds);

// The books whose price reads as a number (0 included), in list order.
QList<UserBook> pricedBooks(const QList<UserBook> &books);
double totalPrice(const QList<UserBook> &books);
// An amount in yuan as China writes money ("¥1,288.00"), whatever the locale.
QString currencyText(double amount);

// Five half-open bands, [0, 30), [30, 60), [60, 100), [100, 150), [150, ∞), in this
// order, always all five; every priced book falls in exactly one.
QList<RankingEntry> priceBands(const QList<UserBook> &books);
QList<RankingEntry> priceBandsOf(const QList<double> &prices);

QList<RankingEntry> chartData(const QList<UserBook> &books, ChartMode mode);

// Every figure of the page over one book list, computed in one pass.
struct Snapshot {
    qsizetype bookCount = 0;
    qsizetype readCount = 0;
    qsizetype unreadCount = 0;
    qint64 totalReadingSeconds = 0;
    QString readingDuration;
    qsizetype authorCount = 0;
    qsizetype pricedBookCount = 0;
    double totalPrice = 0;
    QString totalPriceText;
    QList<RankingEntry> authors;
    QList<RankingEntry> publishers;
    QList<RankingEntry> years;
    QList<RankingEntry> priceBands;

    const QList<RankingEntry> &chartData(ChartMode mode) const;
};

Snapshot snapshot(const QList<UserBook> &books);

} // namespace BookStatistics
