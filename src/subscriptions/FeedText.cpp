#include "subscriptions/FeedText.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

using namespace Qt::StringLiterals;

namespace FeedText {

namespace {

// \s is ASCII-only without the Unicode option; Chinese texts use U+3000.
const QRegularExpression &whiteSpaceRun()
{
    static const QRegularExpression pattern = [] {
        QRegularExpression run(u"\\s+"_s, QRegularExpression::UseUnicodePropertiesOption);
        run.optimize();
        return run;
    }();
    return pattern;
}

} // namespace

QString foldForSearch(const QString &text)
{
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString kept;
    kept.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        const QChar::Category category = c.category();
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing)
            continue;
        kept.append(c);
    }
    return kept.toCaseFolded();
}

qsizetype graphemeCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QString graphemePrefix(const QString &text, qsizetype count)
{
    if (text.size() <= count)
        return text; // never more graphemes than code units
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (qsizetype taken = 0; taken < count; ++taken) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1)
            return text;
        end = next;
    }
    return text.left(end);
}

QString compactForm(const QString &text)
{
    QString compact = text;
    compact.remove(whiteSpaceRun());
    return compact.toLower();
}

QString foldWhiteSpace(const QString &text)
{
    QString folded = text;
    folded.replace(whiteSpaceRun(), u" "_s);
    return folded;
}

} // namespace FeedText
