// The folded form used to find a non-ASCII author name: the quick path for common
// characters must give exactly what full normalisation gives.
#include "subscriptions/AuthorMatcher.h"
#include "subscriptions/FeedText.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Compatibility decomposition, non-spacing and enclosing marks dropped, case-folded.
QString reference(const QString &text)
{
    QString kept;
    // Decomposition splits a character from its marks so that the loop can drop them: が becomes か
    // followed by U+3099, and only か is kept. Spacing combining marks are of a third category and
    // stay.
    for (const QChar c : text.normalized(QString::NormalizationForm_KD)) {
        if (c.category() != QChar::Mark_NonSpacing && c.category() != QChar::Mark_Enclosing)
            kept.append(c);
    }
    return kept.toCaseFolded();
}

} // namespace

class TestFeedText : public QObject {
    Q_OBJECT

private slots:
    // Tries each 16-bit character alone against the slow reference; how characters act on their
    // neighbours is left to the rows of fold.
    void quickPathAgreesWithNormalisation()
    {
        // The counter is wider than 16 bits on purpose: a char16_t would wrap from 0xFFFF to 0 and
        // the loop would never end.
        for (char32_t c = 0; c <= 0xFFFF; ++c) {
            // Half of a surrogate pair is not a character by itself.
            if (c >= 0xD800 && c <= 0xDFFF)
                continue;
            const QString one{QChar(char16_t(c))};
            // A plain if lets the message name the code point, and QFAIL returns at the first
            // difference. Both folded texts go into one arg() call, so a percent sign in the first
            // is not taken for a placeholder.
            if (FeedText::foldForSearch(one) != reference(one))
                QFAIL(qPrintable(u"U+%1 folds to %2, not %3"_s.arg(uint(c), 4, 16, QChar(u'0'))
                                     .arg(FeedText::foldForSearch(one), reference(one))));
        }
    }

    void fold_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("folded");
        // The full-width comma has an ASCII counterpart and changes, while the ideographic full
        // stop has none and stays.
        QTest::newRow("CJK and ASCII") << u"余华 Talk，现场。"_s << u"余华 talk,现场。"_s;
        QTest::newRow("full-width letters") << u"ＨＡＲＵＫＩ"_s << u"haruki"_s;
        QTest::newRow("ideographic space") << u"莫言\u3000讲座"_s << u"莫言 讲座"_s;
        QTest::newRow("accents") << u"Éric Chevillard"_s << u"eric chevillard"_s;
        QTest::newRow("compatibility ideograph") << u"\uF900"_s << u"\u8C48"_s;
        QTest::newRow("kana voicing dropped") << u"が"_s << u"か"_s;
        // The mark comes after an e that could already have been folded, so it must still be
        // dropped, and the capitals behind it must still be lowered.
        QTest::newRow("accent after the quick characters") << u"cafe\u0301 ABC"_s << u"cafe abc"_s;
    }

    void fold()
    {
        QFETCH(QString, text);
        QFETCH(QString, folded);
        QCOMPARE(FeedText::foldForSearch(text), folded);
        // Checks the expected column too: a row with a wrong expectation cannot pass both
        // comparisons.
        QCOMPARE(FeedText::foldForSearch(text), reference(text));
    }

    // A cited page is prepared once and joined to many quotations: the verdict must
    // be the one the whole text gives, also for a name split across the join.
    void aPreparedPageMatchesAsTheWholeText_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("quote"); // begins with a blank
        QTest::addColumn<bool>("matches");
        const auto row = [](const char *tag, const QString &name, const QString &page, const QString &quote,
                            bool matches) { QTest::newRow(tag) << name << page << quote << matches; };
        row("in the page", u"余华"_s, u"余华新书分享会"_s, u" 现场"_s, true);
        row("in the quote", u"余华"_s, u"新书分享会"_s, u" 余华到场"_s, true);
        row("nowhere", u"余华"_s, u"新书分享会"_s, u" 到场"_s, false);
        row("split by the blank", u"村上 春树"_s, u"作家村上"_s, u" 春树来了"_s, true);
        // Both sides need folding before they meet: the joined text becomes "作家mu村上 春树", where the
        // wide space has turned into the blank inside the name.
        row("folded across the join", u"村上 春树"_s, u"作家ＭＵ村上"_s, u"\u3000春树"_s, true);
        row("accent in the quote", u"Éric Chevillard"_s, u"page"_s, u" eric chevillard spoke"_s, true);
        row("empty page", u"余华"_s, QString(), u" 余华"_s, true);
        row("ASCII name in the page", u"Ted Chiang"_s, u"An evening with TED CHIANG"_s, u" quote"_s, true);
        row("ASCII name split by the blank", u"Ted Chiang"_s, u"with Ted"_s, u" Chiang tonight"_s, true);
        // The joined text reads "xTed Chiang". The prepared page must therefore remember the
        // letter before "Ted", or the name would look like a whole word.
        row("ASCII name inside a word of the page", u"Ted Chiang"_s, u"xTed"_s, u" Chiang"_s, false);
        row("ASCII name running on into a word", u"Ted Chiang"_s, u"Ted"_s, u" Chiangs"_s, false);
        row("ASCII name whole at the page's end after a letter", u"Ted Chiang"_s, u"aTed Chiang"_s, u" x"_s, false);
        // The page's single letter is followed by the quotation's blank, so the name still starts
        // a word.
        row("page shorter than the name", u"Ted Chiang"_s, u"d"_s, u" Ted Chiang"_s, true);
        row("a name too short never matches", u"余"_s, u"余"_s, u" 余"_s, false);
    }
    void aPreparedPageMatchesAsTheWholeText()
    {
        QFETCH(QString, name);
        QFETCH(QString, page);
        QFETCH(QString, quote);
        QFETCH(bool, matches);
        const AuthorMatcher matcher(SubscribedAuthor{u"1"_s, name});
        // The whole text is checked first, which confirms the row itself; the prepared form must
        // then reach the same verdict. The prefix comes from the same matcher that later joins it
        // to the quotation.
        QCOMPARE(matcher.matchesText(page + quote), matches);
        QCOMPARE(matcher.matchesJoined(matcher.prefix(page), quote), matches);
    }
};

QTEST_GUILESS_MAIN(TestFeedText)
#include "tst_feedtext.moc"
