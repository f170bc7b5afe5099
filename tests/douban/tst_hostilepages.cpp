// Book pages built to make a careless pattern or query take quadratic time: each is
// read with the same results as before and well within the time a page may take.
#include "backend/BookDetail.h"
#include "douban/BookPageReader.h"

#include <QElapsedTimer>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Far above what these pages take when every step is linear (a few milliseconds),
// far below what a quadratic step takes on them (seconds to minutes).
constexpr qint64 kGenerousMs = 5000;

QString repeated(const QString &piece, qsizetype bytes)
{
    QString text;
    text.reserve(bytes + piece.size());
    while (text.size() < bytes)
        text += piece;
    return text;
}

QString bookPage(const QString &body)
{
    return u"<html><body><h1><span property=\"v:itemreviewed\">书</span></h1>"_s + body + u"</body></html>"_s;
}

} // namespace

class TestHostilePages : public QObject {
    Q_OBJECT

private slots:
    // One tag of 256 KB that names the label's class again and again.
    void aLongTagOfLabelClasses()
    {
        const QString tag = u"<span "_s + repeated(u"class='pl' "_s, 256 * 1024) + u">"_s;
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(BookPageReader::field(u"作者"_s, tag + u" 甲<br>"_s), std::nullopt);
        // A real field after it is still found.
        QCOMPARE(BookPageReader::field(u"作者"_s, tag + u"<span class='pl'>作者</span>: 乙<br>"_s), u"乙"_s);

        const QString page = bookPage(u"<div id=\"info\"><span data-x=\""_s + repeated(u"class='pl' "_s, 256 * 1024)
                                      + u"\">x</span><span class=\"pl\">ISBN:</span> 9787111111111<br></div>"_s);
        const BookDetail book = BookPageReader::parseDetail(page, u"1"_s, std::nullopt);
        QCOMPARE(book.isbn, u"9787111111111"_s);
        QVERIFY(!book.author);
        QVERIFY2(clock.elapsed() < kGenerousMs, qPrintable(QString::number(clock.elapsed())));
    }

    // An author introduction of 256 KB of style elements that never close.
    void unclosedStyleElements()
    {
        const QString intro = repeated(u"<style>"_s, 256 * 1024) + u"简介"_s;
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(BookDetail::cleanedAuthorIntro(intro), std::optional<QString>(intro));
        QCOMPARE(BookDetail::cleanedAuthorIntro(intro + u"</style>后"_s), std::optional<QString>(u"后"_s));
        const QString scripts = repeated(u"<script a=1>"_s, 256 * 1024);
        QCOMPARE(BookDetail::cleanedAuthorIntro(scripts + u"x</script >"_s), std::nullopt);
        QVERIFY2(clock.elapsed() < kGenerousMs, qPrintable(QString::number(clock.elapsed())));
    }

    // 512 KB of author-introduction headings, each the sibling of the next.
    void manyIntroductionHeadings()
    {
        const QString heading = u"<h2><span>作者简介</span></h2>"_s;
        const QString page = bookPage(repeated(heading, 512 * 1024) + u"<div class=\"intro\"><p>刘慈欣。</p></div>"_s);
        QElapsedTimer clock;
        clock.start();
        const BookDetail book = BookPageReader::parseDetail(page, u"1"_s, std::nullopt);
        // The first heading's neighbour is the second heading: its text is the intro.
        QCOMPARE(book.authorIntro, std::optional<QString>(u"作者简介"_s));
        QVERIFY2(clock.elapsed() < kGenerousMs, qPrintable(QString::number(clock.elapsed())));
    }
};

QTEST_GUILESS_MAIN(TestHostilePages)
#include "tst_hostilepages.moc"
