// What the two author cards say: the works line of a collected author, the second
// line and the rating of a work.
#include "authors/AuthorCard.h"
#include "authors/AuthorWorkCard.h"

#include <QLocale>
#include <QTest>

using namespace Qt::StringLiterals;

// Qt Test keeps the values of a data column by metatype, so the optional types used as columns are
// declared here.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(std::optional<qint64>)

class TestAuthorCards : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void worksLine_data()
    {
        QTest::addColumn<std::optional<qint64>>("worksCount");
        QTest::addColumn<QString>("line");
        // A missing count and a count of zero are different cases: the first gives a fixed text
        // without a number, the second still names the number 0.
        QTest::newRow("no count") << std::optional<qint64>() << u"已添加作家"_s;
        QTest::newRow("zero") << std::optional<qint64>(0) << u"收录 0 部作品"_s;
        // The digits stay together as 12345; a conversion that follows the locale could write
        // 12,345.
        QTest::newRow("many, no grouping") << std::optional<qint64>(12345) << u"收录 12345 部作品"_s;
    }

    void worksLine()
    {
        QFETCH(std::optional<qint64>, worksCount);
        QFETCH(QString, line);
        CategoryGroup group;
        group.name = u"余华"_s;
        group.worksCount = worksCount;
        QCOMPARE(AuthorCard(group).worksLine(), line);
    }

    void description_data()
    {
        QTest::addColumn<std::optional<QString>>("shortInfo");
        QTest::addColumn<std::optional<QString>>("author");
        QTest::addColumn<std::optional<QString>>("published");
        QTest::addColumn<std::optional<QString>>("publisher");
        QTest::addColumn<std::optional<QString>>("line");
        // A data row must hold exactly the type of its column, so plain strings are wrapped in an
        // optional before they are streamed in.
        const auto none = std::optional<QString>();
        const auto text = [](const QString &value) { return std::optional<QString>(value); };
        QTest::newRow("all three, author first, publisher last")
            << none << text(u"刘慈欣"_s) << text(u"2008-1"_s) << text(u"重庆出版社"_s)
            << text(u"刘慈欣 · 2008-1 · 重庆出版社"_s);
        // The publisher is present but empty and is dropped like an absent one, so no separator
        // trails after the date.
        QTest::newRow("date alone") << none << none << text(u"2008"_s) << text(QString()) << text(u"2008"_s);
        // Only empty parts are dropped, and nothing is trimmed: the author " " joined by " · " to
        // the publisher gives two spaces before the dot.
        QTest::newRow("blanks stay in") << none << text(u" "_s) << none << text(u"译林"_s) << text(u"  · 译林"_s);
        // With no part left the result is no line at all, not an empty one.
        QTest::newRow("nothing") << none << text(QString()) << none << none << none;
        // Short info replaces the joined line; the author is not added to it.
        QTest::newRow("short info first") << text(u"科幻小说"_s) << text(u"刘慈欣"_s) << none << none
                                          << text(u"科幻小说"_s);
        QTest::newRow("empty short info") << text(QString()) << text(u"刘慈欣"_s) << none << none
                                          << text(u"刘慈欣"_s);
        // Blanks count as short info, unlike the empty string in the row above, which falls back
        // to the author.
        QTest::newRow("short info of blanks") << text(u"  "_s) << text(u"刘慈欣"_s) << none << none << text(u"  "_s);
    }

    void description()
    {
        QFETCH(std::optional<QString>, shortInfo);
        QFETCH(std::optional<QString>, author);
        QFETCH(std::optional<QString>, published);
        QFETCH(std::optional<QString>, publisher);
        QFETCH(std::optional<QString>, line);
        AuthorWork work;
        work.title = u"三体"_s;
        work.shortInfo = shortInfo;
        work.author = author;
        work.published = published;
        work.publisher = publisher;
        // Both sides are optionals, so an absent line and an empty string do not compare equal.
        QCOMPARE(AuthorWorkCard(work).description(), line);
    }

    void rating_data()
    {
        QTest::addColumn<std::optional<double>>("rating");
        QTest::addColumn<std::optional<QString>>("shown");
        QTest::newRow("absent") << std::optional<double>() << std::optional<QString>();
        QTest::newRow("nine") << std::optional<double>(9) << std::optional<QString>(u"9.0"_s);
        // Zero is a rating like others and is shown; only an absent one gives no text.
        QTest::newRow("zero") << std::optional<double>(0) << std::optional<QString>(u"0.0"_s);
        // One decimal, rounded: 8.86 becomes 8.9. Under the German default set in the test, a
        // conversion that follows the locale would give 8,9.
        QTest::newRow("rounded") << std::optional<double>(8.86) << std::optional<QString>(u"8.9"_s);
    }

    void rating()
    {
        QFETCH(std::optional<double>, rating);
        QFETCH(std::optional<QString>, shown);
        // A decimal comma in the reader's locale changes nothing.
        QLocale::setDefault(QLocale(QLocale::German));
        AuthorWork work;
        work.rating = rating;
        QCOMPARE(AuthorWorkCard(work).ratingText(), shown);
        QLocale::setDefault(QLocale::c());
    }
};

QTEST_MAIN(TestAuthorCards)
#include "tst_authorcards.moc"
