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

QString fullFold(const QString &text)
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

// The fold of the characters most feed texts consist of (ASCII, common CJK ideographs
// and punctuation, full-width forms), each a single unit; 0 for any other character.
char16_t quickFold(char16_t c)
{
    if (c >= 0x0001 && c < 0x0080)
        return c >= u'A' && c <= u'Z' ? char16_t(c + 0x20) : c;
    if (c >= 0x4E00 && c <= 0x9FFF)
        return c; // unified ideographs: no decomposition, no case
    if (c >= 0xFF01 && c <= 0xFF5E)
        return quickFold(char16_t(c - 0xFEE0)); // full-width forms: their ASCII twins
    if (c == 0x3000)
        return u' ';
    if (c == 0x3001 || c == 0x3002 || (c >= 0x3008 && c <= 0x3011))
        return c; // 、。〈〉《》「」『』【】
    return 0;
}

} // namespace

QString foldForSearch(const QString &text)
{
    // Normalising costs far more than the test it serves; most texts need none of it.
    QString folded = text;
    char16_t *out = nullptr;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        const char16_t f = quickFold(c);
        if (f == 0)
            return fullFold(text);
        if (f != c) {
            if (!out)
                out = reinterpret_cast<char16_t *>(folded.data());
            out[i] = f;
        }
    }
    return folded;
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
