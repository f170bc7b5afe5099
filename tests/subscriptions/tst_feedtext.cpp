// The folded form used to find a non-ASCII author name: the quick path for common
// characters must give exactly what full normalisation gives.
#include "subscriptions/FeedText.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Compatibility decomposition, non-spacing and enclosing marks dropped, case-folded.
QString reference(const QString &text)
{
    QString kept;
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
    void quickPathAgreesWithNormalisation()
    {
        for (char32_t c = 0; c <= 0xFFFF; ++c) {
            if (c >= 0xD800 && c <= 0xDFFF)
                continue;
            const QString one{QChar(char16_t(c))};
            if (FeedText::foldForSearch(one) != reference(one))
                QFAIL(qPrintable(u"U+%1 folds to %2, not %3"_s.arg(uint(c), 4, 16, QChar(u'0'))
                                     .arg(FeedText::foldForSearch(one), reference(one))));
        }
    }

    void fold_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("folded");
        QTest::newRow("CJK and ASCII") << u"余华 Talk，现场。"_s << u"余华 talk,现场。"_s;
        QTest::newRow("full-width letters") << u"ＨＡＲＵＫＩ"_s << u"haruki"_s;
        QTest::newRow("ideographic space") << u"莫言\u3000讲座"_s << u"莫言 讲座"_s;
        QTest::newRow("accents") << u"Éric Chevillard"_s << u"eric chevillard"_s;
        QTest::newRow("compatibility ideograph") << u"\uF900"_s << u"\u8C48"_s;
        QTest::newRow("kana voicing dropped") << u"が"_s << u"か"_s;
        QTest::newRow("accent after the quick characters") << u"cafe\u0301 ABC"_s << u"cafe abc"_s;
    }

    void fold()
    {
        QFETCH(QString, text);
        QFETCH(QString, folded);
        QCOMPARE(FeedText::foldForSearch(text), folded);
        QCOMPARE(FeedText::foldForSearch(text), reference(text));
    }
};

QTEST_GUILESS_MAIN(TestFeedText)
#include "tst_feedtext.moc"
