/*
 * Checks the figures computed from a list of books: labels, rankings, price bands, totals and
 * their texts. Small lists are built by the helpers below, run through the separate functions and
 * compared with results written out by hand. Many tests put the same list through snapshot() as
 * well, and one larger mixed list checks that both routes agree. Money is also formatted in child
 * processes, for which the program starts itself again with an argument that main() handles before
 * any test runs.
 */
#include "reading/BookStatistics.h"

#include <QProcess>
#include <QTest>
#include <QTextStream>

#include <limits>

using namespace Qt::StringLiterals;
using namespace BookStatistics;

namespace {

// Sets only the id and the title. The other fields keep their defaults, with author, publisher,
// date and price absent, so a test sees just the values it sets itself.
UserBook book(int number)
{
    UserBook result;
    result.id = QString::number(number);
    result.title = u"书 %1"_s.arg(number);
    return result;
}

// count books for each of the given labels, set through field.
QList<UserBook> booksWith(const QList<std::pair<QString, int>> &labels,
                          std::optional<QString> UserBook::*field)
{
    QList<UserBook> books;
    for (const auto &[label, count] : labels) {
        for (int i = 0; i < count; ++i) {
            // The running size serves as the number, so ids stay distinct across labels: {a, 2},
            // {b, 1} gives the ids 0, 1 and 2.
            UserBook next = book(int(books.size()));
            next.*field = label;
            books.append(next);
        }
    }
    return books;
}

// Writes a ranking as one line, such as "a:2 | b:1", so that a single comparison covers names,
// counts and order. An empty ranking gives an empty string.
QString describe(const QList<RankingEntry> &entries)
{
    QStringList parts;
    for (const RankingEntry &entry : entries)
        parts.append(u"%1:%2"_s.arg(entry.name).arg(entry.count));
    return parts.join(u" | "_s);
}

} // namespace

// Qt Test runs a slot once for each row that the slot of the same name with "_data" adds. QFETCH
// finds a column by its name and type, so both must match the addColumn call.
class TestBookStatistics : public QObject {
    Q_OBJECT

private slots:
    void readingDuration_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << u"0 分钟"_s;
        // Seconds are cut off, not rounded: 59 is still no minute, and 3599 is 59 minutes with 59
        // seconds dropped.
        QTest::newRow("59") << qint64(59) << u"0 分钟"_s;
        QTest::newRow("3599") << qint64(3599) << u"59 分钟"_s;
        QTest::newRow("3600") << qint64(3600) << u"1 小时 0 分"_s;
        QTest::newRow("3660") << qint64(3660) << u"1 小时 1 分"_s;
        QTest::newRow("7322") << qint64(7322) << u"2 小时 2 分"_s;
        QTest::newRow("90000 stays in hours") << qint64(90000) << u"25 小时 0 分"_s;
        // Negative times are cut towards zero as well: -59 gives 0 minutes and -61 gives -1.
        QTest::newRow("-59") << qint64(-59) << u"0 分钟"_s;
        QTest::newRow("-61") << qint64(-61) << u"-1 分钟"_s;
        // 9223372036854775807 seconds are 2562047788015215 hours with 1807 seconds left, which
        // make 30 whole minutes.
        QTest::newRow("largest") << std::numeric_limits<qint64>::max() << u"2562047788015215 小时 30 分"_s;
        // The remainder after whole hours is -1808 seconds, or -30 minutes. The expected text has
        // only this minutes part, as the hours are shown for positive hour counts only.
        QTest::newRow("smallest") << std::numeric_limits<qint64>::min() << u"-30 分钟"_s;
    }

    void readingDuration()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(BookStatistics::readingDuration(seconds), text);
    }

    void totalReadingSecondsSaturates_data()
    {
        constexpr qint64 highest = std::numeric_limits<qint64>::max();
        constexpr qint64 lowest = std::numeric_limits<qint64>::min();
        QTest::addColumn<QList<qint64>>("seconds");
        QTest::addColumn<qint64>("total");
        QTest::newRow("plain sum, negatives included") << QList<qint64>{120, -30, 3600} << qint64(3690);
        // Two of the largest values and 1 lie far outside qint64, so the total stays at the limit
        // instead of wrapping round to a negative number.
        QTest::newRow("past the top") << QList<qint64>{highest, highest, 1} << highest;
        QTest::newRow("past the bottom") << QList<qint64>{lowest, -1} << lowest;
        // Only the result is clamped: a sum that comes back into range is exact.
        QTest::newRow("over and back") << QList<qint64>{highest, 10, -15} << highest - 5;
    }

    void totalReadingSecondsSaturates()
    {
        QFETCH(QList<qint64>, seconds);
        QFETCH(qint64, total);
        QList<UserBook> books;
        for (qint64 value : seconds) {
            UserBook next = book(int(books.size()));
            next.readingSeconds = value;
            books.append(next);
        }
        // The sum is reached by two routes, the function and the snapshot, and both must clamp
        // alike.
        QCOMPARE(BookStatistics::totalReadingSeconds(books), total);
        QCOMPARE(snapshot(books).totalReadingSeconds, total);
    }

    void authorLabels()
    {
        QList<UserBook> books;
        for (const std::optional<QString> &author :
             {std::optional<QString>(), std::optional(u""_s), std::optional(u" \u3000\n"_s),
              std::optional(u"未知作者"_s), std::optional(u"鲁迅"_s), std::optional(u" 鲁迅"_s)}) {
            UserBook next = book(int(books.size()));
            next.author = author;
            books.append(next);
        }
        // Index 0 is the absent author, 2 the one made only of white space (a space, an
        // ideographic space and a line break) and 5 the name with a leading space.
        QCOMPARE(authorLabel(books[0]), u"未知作者"_s);
        QCOMPARE(authorLabel(books[2]), u"未知作者"_s);
        QCOMPARE(authorLabel(books[5]), u" 鲁迅"_s); // kept as stored, untrimmed
        // Absent, empty, blank and the placeholder's own text are one author; the
        // leading blank makes a second 鲁迅.
        QCOMPARE(describe(authors(books)), u"未知作者:4 |  鲁迅:1 | 鲁迅:1"_s);
        QCOMPARE(distinctAuthorCount(books), 3);
        QCOMPARE(snapshot(books).authorCount, 3);
    }

    void publisherLabels()
    {
        // Publishers are treated unlike authors: an empty or blank one stays a label of its own,
        // and only an absent one gets the placeholder. The three labels with one book each then
        // follow in code-point order, the space first.
        QList<UserBook> books = booksWith({{u""_s, 2}, {u" "_s, 1}, {u"三联书店"_s, 1}}, &UserBook::publisher);
        books.append(book(100)); // no publisher at all
        QCOMPARE(publisherLabel(books.last()), u"未知出版社"_s);
        QCOMPARE(publisherLabel(books.first()), u""_s);
        QCOMPARE(describe(publishers(books)), u":2 |  :1 | 三联书店:1 | 未知出版社:1"_s);
    }

    void yearLabel_data()
    {
        QTest::addColumn<std::optional<QString>>("published");
        QTest::addColumn<QString>("label");
        QTest::newRow("year and month") << std::optional(u"2019-5"_s) << u"2019"_s;
        QTest::newRow("Chinese date") << std::optional(u"1998年10月"_s) << u"1998"_s;
        // The search starts at each position in turn: "12" opens no year, but "20" at the second
        // digit does, which gives 2019.
        QTest::newRow("leftmost match inside digits") << std::optional(u"12019"_s) << u"2019"_s;
        QTest::newRow("twenty-second century") << std::optional(u"2105"_s) << u"未知"_s;
        QTest::newRow("nineteenth century") << std::optional(u"1888"_s) << u"未知"_s;
        // 1888 does not qualify, so the search goes on and finds 1905.
        QTest::newRow("later match") << std::optional(u"1888 / 1905"_s) << u"1905"_s;
        // \d is any decimal digit, but the century stays ASCII.
        QTest::newRow("Arabic-Indic digits after 19") << std::optional(u"19\u0668\u0664"_s) << u"19\u0668\u0664"_s;
        QTest::newRow("full-width digits after 20") << std::optional(u"20\uFF11\uFF12年"_s) << u"20\uFF11\uFF12"_s;
        QTest::newRow("full-width century") << std::optional(u"\uFF11\uFF19\uFF19\uFF18"_s) << u"未知"_s;
        // The ideographic space is no digit, so the two halves do not join into 1998.
        QTest::newRow("ideographic space between") << std::optional(u"19\u300098"_s) << u"未知"_s;
        QTest::newRow("empty") << std::optional(u""_s) << u"未知"_s;
        QTest::newRow("absent") << std::optional<QString>() << u"未知"_s;
    }

    void yearLabel()
    {
        QFETCH(std::optional<QString>, published);
        QFETCH(QString, label);
        UserBook next = book(1);
        next.published = published;
        QCOMPARE(BookStatistics::yearLabel(next), label);
    }

    void rankingKeepsEightWithCodePointTies()
    {
        // Of the four authors with one book, the three first in code-point order
        // stay: U+FF5A comes before U+20000, which UTF-16 order would turn round.
        const QList<UserBook> books = booksWith({{u"余华"_s, 3},
                                                 {u"Borges"_s, 3},
                                                 {u"莫言"_s, 2},
                                                 {u"Calvino"_s, 2},
                                                 {u"Austen"_s, 2},
                                                 {u"\U00020000"_s, 1},
                                                 {u"\uFF5A"_s, 1},
                                                 {u"张爱玲"_s, 1},
                                                 {u"Zola"_s, 1}},
                                                &UserBook::author);
        // In UTF-16, U+20000 is stored as D840 DC00, and D840 is below FF5A. Comparing code units
        // would therefore keep U+20000 as the eighth entry and drop U+FF5A.
        const QString expected = u"Borges:3 | 余华:3 | Austen:2 | Calvino:2 | 莫言:2 | Zola:1 | 张爱玲:1 | \uFF5A:1"_s;
        QCOMPARE(describe(authors(books)), expected);
        QCOMPARE(describe(snapshot(books).authors), expected);
        // The input's order does not matter.
        QList<UserBook> reversed(books.crbegin(), books.crend());
        QCOMPARE(describe(authors(reversed)), expected);
        // The author count covers all nine names, not just the eight that the ranking keeps.
        QCOMPARE(distinctAuthorCount(books), 9);
    }

    void canonicallyEquivalentLabelsAreOne()
    {
        // The first two labels look the same but differ in code points: one has a single é, the
        // other an e followed by a combining accent. They count as one publisher, while the plain
        // "Cafe" stays apart.
        const QList<UserBook> books =
            booksWith({{u"Caf\u00E9"_s, 1}, {u"Cafe\u0301"_s, 1}, {u"Cafe"_s, 1}}, &UserBook::publisher);
        // QCOMPARE compares the text exactly, so this also fixes which spelling is shown: the one
        // with the single é.
        QCOMPARE(describe(publishers(books)), u"Caf\u00E9:2 | Cafe:1"_s);
        QCOMPARE(describe(snapshot(books).publishers), u"Caf\u00E9:2 | Cafe:1"_s);
        QCOMPARE(distinctAuthorCount(booksWith({{u"Caf\u00E9"_s, 1}, {u"Cafe\u0301"_s, 1}}, &UserBook::author)), 1);
    }

    void rankingWithAnyKeyAndLimit()
    {
        const QList<UserBook> books = booksWith({{u"b"_s, 1}, {u"a"_s, 2}, {u"c"_s, 1}}, &UserBook::author);
        // The author is read without a check, which holds because every book in this list has one;
        // for the empty list the key is not called.
        const auto firstLetter = [](const UserBook &b) { return b.author->left(1); };
        // With room for two, "a" leads by count, and "b" takes the second place from "c", which
        // has the same count but a later label.
        QCOMPARE(describe(ranking(books, 2, firstLetter)), u"a:2 | b:1"_s);
        QCOMPARE(describe(ranking(books, 0, firstLetter)), QString());
        QCOMPARE(describe(ranking({}, 8, firstLetter)), QString());
    }

    void yearsByLabelAfterRanking()
    {
        const QList<UserBook> books =
            booksWith({{u"2021-3"_s, 4}, {u"1999"_s, 4}, {u"不详"_s, 6}}, &UserBook::published);
        // Years are listed by label, not by count: the unknown label comes last despite its six
        // books, because its first character sorts after the digits.
        QCOMPARE(describe(years(books)), u"1999:4 | 2021:4 | 未知:6"_s);
        QCOMPARE(describe(chartData(books, ChartMode::Year)), u"1999:4 | 2021:4 | 未知:6"_s);
    }

    void twelveYearsKeepTen()
    {
        // 2000 to 2011, the later years more frequent; 2000 and 2001 have one book
        // each, 2002 and 2003 two: the ties at two are kept, the two rarest go.
        QList<std::pair<QString, int>> labels;
        // This gives 1 book each for 2000 and 2001, 2 each for 2002 and 2003, and 3 for each of
        // the eight years from 2004 to 2011.
        for (int year = 2000; year < 2012; ++year)
            labels.append({QString::number(year), year < 2002 ? 1 : year < 2004 ? 2 : 3});
        const QList<UserBook> books = booksWith(labels, &UserBook::published);
        const QList<RankingEntry> ten = years(books);
        QCOMPARE(ten.size(), 10);
        // The cut goes by count but the ten that remain are put in label order, so 2002 with two
        // books stands before years with three.
        QCOMPARE(ten.first(), (RankingEntry{u"2002"_s, 2}));
        QCOMPARE(ten.last(), (RankingEntry{u"2011"_s, 3}));
        QCOMPARE(snapshot(books).years, ten);

        // Among equal counts the lower label wins the last place.
        const QList<UserBook> even = booksWith({{u"2011"_s, 1}, {u"1990"_s, 1}, {u"2005"_s, 1}}, &UserBook::published);
        // The years end in label order, so the limit of two is tested through ranking() itself:
        // 1990 and 2005 stay, and 2011 goes although it came first in the list.
        QCOMPARE(describe(ranking(even, 2, BookStatistics::yearLabel)), u"1990:1 | 2005:1"_s);
    }

    void priceBands_data()
    {
        QTest::addColumn<QString>("price");
        QTest::addColumn<QString>("band");
        QTest::newRow("0") << u"0"_s << u"30 以下"_s;
        QTest::newRow("29.999") << u"29.999"_s << u"30 以下"_s;
        QTest::newRow("29.9995 between the old closed bands") << u"29.9995"_s << u"30 以下"_s;
        // A band includes its lower bound and excludes its upper one: 30 opens the second band,
        // while 29.9995 still belongs to the first. No price falls between two bands.
        QTest::newRow("30") << u"30"_s << u"30\u201360"_s;
        QTest::newRow("59.9999") << u"59.9999"_s << u"30\u201360"_s;
        QTest::newRow("99.9995") << u"99.9995元"_s << u"60\u2013100"_s;
        QTest::newRow("149.9999") << u"149.9999"_s << u"100\u2013150"_s;
        QTest::newRow("150") << u"150"_s << u"150 以上"_s;
        // Written out as a 1 and 300 zeros, so the reader meets a very long run of digits that
        // still fits in a double.
        QTest::newRow("1e300") << u"1"_s + QString(300, u'0') << u"150 以上"_s;
        // The empty band stands for "in no band".
        QTest::newRow("unreadable") << u"免费"_s << QString();
    }

    void priceBands()
    {
        QFETCH(QString, price);
        QFETCH(QString, band);
        UserBook next = book(1);
        next.price = price;
        const QList<UserBook> books{next, book(2)}; // the second has no price
        const QList<RankingEntry> entries = BookStatistics::priceBands(books);
        // All five bands are listed even when they hold no book, unlike the other rankings, which
        // have no entries without books.
        QCOMPARE(entries.size(), 5);
        const QStringList labels{u"30 以下"_s, u"30\u201360"_s, u"60\u2013100"_s, u"100\u2013150"_s, u"150 以上"_s};
        for (qsizetype i = 0; i < entries.size(); ++i) {
            QCOMPARE(entries[i].name, labels[i]);
            // Exactly the expected band counts 1. For an unreadable price the band is empty and
            // matches no name, so every count must be 0; the book without a price adds nothing
            // either.
            QCOMPARE(entries[i].count, entries[i].name == band ? 1 : 0);
        }
        QCOMPARE(snapshot(books).priceBands, entries);
        QCOMPARE(chartData(books, ChartMode::Price), entries);
        QCOMPARE(pricedBooks(books).size(), band.isEmpty() ? 0 : 1);
    }

    void totalPriceSkipsUnreadablePrices()
    {
        QList<UserBook> books = booksWith(
            {{u"28.00元（全2册）"_s, 1}, {u"1,288.00元"_s, 1}, {u"免费"_s, 1}, {u"39.8.0"_s, 1}, {u"0"_s, 1}},
            &UserBook::price);
        books.append(book(99));
        // Readable are 28.00, 1,288.00 and 0: a price of zero counts as a price. The text without
        // digits, "39.8.0" and the absent price do not.
        QCOMPARE(BookStatistics::pricedBooks(books).size(), 3);
        QCOMPARE(BookStatistics::pricedBooks(books).first().id, books.first().id);
        // 28 + 1288 + 0 = 1316: the comma separates thousands, and the 2 in the note about volumes
        // is not part of the price.
        QCOMPARE(totalPrice(books), 1316.0);
        const Snapshot figures = snapshot(books);
        QCOMPARE(figures.pricedBookCount, 3);
        QCOMPARE(figures.totalPrice, 1316.0);
        QCOMPARE(figures.totalPriceText, u"¥1,316.00"_s);
        QCOMPARE(figures.bookCount, 6); // unreadable prices still count as books
    }

    // Money reads the Chinese way whatever the machine's locale: each row formats in a
    // process of its own started with that LANG (the ICU and Qt defaults come from it).
    void currencyText_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("text");
        for (const QString &lang : {u"C.UTF-8"_s, u"en_US.UTF-8"_s, u"de_DE.UTF-8"_s, u"zh_CN.UTF-8"_s}) {
            QTest::addRow("%s, total", qPrintable(lang)) << lang << 169547.0 << u"¥169,547.00"_s;
            QTest::addRow("%s, zero", qPrintable(lang)) << lang << 0.0 << u"¥0.00"_s;
            QTest::addRow("%s, rounds to fen", qPrintable(lang)) << lang << 1288.495 << u"¥1,288.50"_s;
        }
    }

    void currencyText()
    {
        QFETCH(QString, lang);
        QFETCH(double, amount);
        QFETCH(QString, text);
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"LANG"_s, lang);
        // LC_ALL and the single LC_ categories take precedence over LANG, so they are removed;
        // otherwise the row's LANG might have no effect on the child.
        environment.remove(u"LC_ALL"_s);
        environment.remove(u"LC_MONETARY"_s);
        environment.remove(u"LC_NUMERIC"_s);
        environment.remove(u"LANGUAGE"_s);
        child.setProcessEnvironment(environment);
        // Three decimals carry 1288.495 to the child unrounded, which leaves the rounding to
        // 1,288.50 to the function under test. QString::number writes a point whatever the locale.
        child.start(QCoreApplication::applicationFilePath(), {u"--money"_s, QString::number(amount, 'f', 3)});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()), text);
        // And here, under whatever locale this process was given.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QCOMPARE(BookStatistics::currencyText(amount), text);
        QLocale::setDefault(QLocale::system());
    }

    void emptyList()
    {
        const Snapshot figures = snapshot({});
        QCOMPARE(figures.bookCount, 0);
        QCOMPARE(figures.readCount, 0);
        QCOMPARE(figures.unreadCount, 0);
        QCOMPARE(figures.readingDuration, u"0 分钟"_s);
        QCOMPARE(figures.authorCount, 0);
        QCOMPARE(figures.totalPriceText, u"¥0.00"_s);
        QVERIFY(figures.authors.isEmpty());
        QVERIFY(figures.publishers.isEmpty());
        QVERIFY(figures.years.isEmpty());
        // The bands are still listed, each at zero, while the three rankings above are empty.
        QCOMPARE(describe(figures.priceBands), u"30 以下:0 | 30–60:0 | 60–100:0 | 100–150:0 | 150 以上:0"_s);
    }

    // The page's one-pass snapshot gives what the separate functions give.
    void snapshotAgreesWithTheFunctions()
    {
        QList<UserBook> books;
        const QStringList authors{u"余华"_s, u"村上春树"_s, u" "_s, u"Cafe\u0301"_s, u"Caf\u00E9"_s, u"<b>x</b>"_s};
        const QStringList prices{u"39.5元（二册）"_s, u"¥120"_s, u"免费"_s, u"59.99"_s, u"200.00元"_s, u"29.9995"_s, u"8"_s};
        // The different divisors mix absent, empty, blank and unreadable values in many
        // combinations. Years run from 1990 to 2012, more than the ten that are kept.
        for (int i = 0; i < 60; ++i) {
            UserBook next = book(i);
            if (i % 7)
                next.author = authors[i % authors.size()];
            if (i % 5)
                next.publisher = i % 3 ? u"出版社 %1"_s.arg(i % 11) : u""_s;
            if (i % 4)
                next.published = u"%1-%2"_s.arg(1990 + i % 23).arg(i % 12 + 1);
            if (i % 6)
                next.price = prices[i % prices.size()];
            next.isRead = i % 3 == 0;
            // The first six books get negative times, from -5000 up to -15, so the total includes
            // values below zero.
            next.readingSeconds = i * 997 - 5000;
            books.append(next);
        }
        const Snapshot figures = snapshot(books);
        QCOMPARE(figures.bookCount, books.size());
        QCOMPARE(figures.readCount, readCount(books));
        QCOMPARE(figures.unreadCount, unreadCount(books));
        QCOMPARE(figures.readCount + figures.unreadCount, 60);
        QCOMPARE(figures.totalReadingSeconds, totalReadingSeconds(books));
        QCOMPARE(figures.readingDuration, BookStatistics::readingDuration(totalReadingSeconds(books)));
        QCOMPARE(figures.authorCount, distinctAuthorCount(books));
        QCOMPARE(figures.pricedBookCount, pricedBooks(books).size());
        // QCOMPARE allows doubles a tiny relative difference, so the two sums need not match to
        // the last bit.
        QCOMPARE(figures.totalPrice, totalPrice(books));
        QCOMPARE(figures.totalPriceText, BookStatistics::currencyText(totalPrice(books)));
        for (ChartMode mode : allChartModes())
            QCOMPARE(describe(figures.chartData(mode)), describe(chartData(books, mode)));
        // Each priced book must fall into exactly one band, so the counts of the bands add up to
        // the number of priced books.
        qint64 banded = 0;
        for (const RankingEntry &band : figures.priceBands)
            banded += band.count;
        QCOMPARE(banded, figures.pricedBookCount);
    }

    void chartModes()
    {
        QStringList titles;
        for (ChartMode mode : allChartModes())
            titles.append(chartModeTitle(mode));
        // Fixes the order of the modes together with their titles.
        QCOMPARE(titles, (QStringList{u"作家"_s, u"出版社"_s, u"价格"_s, u"年份"_s}));
    }
};

// With "--money AMOUNT" the program prints the amount as money and ends: the child
// process of currencyText(), run under another LANG.
int main(int argc, char **argv)
{
    // Created before either branch: the tests need it for applicationFilePath(), which names the
    // program that currencyText() starts.
    QCoreApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], "--money") == 0) {
        QTextStream(stdout) << BookStatistics::currencyText(QString::fromLatin1(argv[2]).toDouble());
        return 0;
    }
    TestBookStatistics test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_bookstatistics.moc"
