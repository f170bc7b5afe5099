/*
 * Holds stateless text functions; the regular expressions are static so that each is compiled
 * once. folded() is the common base: name search and ownership keys both compare its results, so a
 * change there shifts both. Cleaning an introduction and checking a home page work on the raw text
 * and don't fold.
 */
#include "authors/AuthorText.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace AuthorText {

QString folded(const QString &text)
{
    // Decomposing splits "É" into "E" and a combining acute; the loop drops the accent and case
    // folding leaves "e".
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString kept;
    kept.reserve(decomposed.size());
    for (qsizetype i = 0; i < decomposed.size(); ++i) {
        // Marks outside the basic plane come as surrogate pairs.
        const char32_t code = decomposed.at(i).isHighSurrogate() && i + 1 < decomposed.size()
                                  ? QChar::surrogateToUcs4(decomposed.at(i), decomposed.at(i + 1))
                                  : char32_t(decomposed.at(i).unicode());
        // A surrogate pair is tested and copied as a whole: with 2 units, i moves on by one here
        // and by one more in the loop header. A lone surrogate counts as one unit.
        const qsizetype units = code > 0xFFFF ? 2 : 1;
        if (QChar::category(code) != QChar::Mark_NonSpacing)
            kept.append(decomposed.mid(i, units));
        i += units - 1;
    }
    return kept.toCaseFolded();
}

bool nameMatches(const QString &name, const QString &search)
{
    const QString trimmed = search.trimmed();
    if (trimmed.isEmpty())
        return true;
    return folded(name).contains(folded(trimmed));
}

QList<CategoryGroup> filterAuthors(const QList<CategoryGroup> &authors, const QString &search)
{
    const QString trimmed = search.trimmed();
    if (trimmed.isEmpty())
        return authors;
    // Folded once before the loop; each name then gets the same test as in nameMatches().
    const QString needle = folded(trimmed);
    QList<CategoryGroup> shown;
    for (const CategoryGroup &author : authors) {
        if (folded(author.name).contains(needle))
            shown.append(author);
    }
    return shown;
}

QString ownershipKey(const QString &title)
{
    // Unicode white space, so the ideographic space (U+3000) goes too.
    static const QRegularExpression blanks(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    // "Les  Misérables" becomes "lesmiserables", so titles that differ just in spacing, case or
    // accents share a key.
    QString key = folded(title);
    key.remove(blanks);
    return key.trimmed();
}

QString cleanedIntro(const QString &intro)
{
    // The lazy match ends at the first closing tag, so text between two style elements survives;
    // [\s\S] also crosses line breaks, which a plain dot would not.
    static const QRegularExpression styles(QStringLiteral("<style[\\s\\S]*?</style>"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression scripts(QStringLiteral("<script[\\s\\S]*?</script>"),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression tags(QStringLiteral("<[^>]+>"));
    static const QRegularExpression blanks(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    QString text = intro;
    // Style and script elements go before the general tag pattern, which would strip their tags
    // and leave the CSS or code behind as text.
    text.remove(styles);
    text.remove(scripts);
    text.remove(tags);
    // Replaced before white space is collapsed, so "a&nbsp; b" ends as "a b" with one blank.
    text.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
    text.replace(blanks, QStringLiteral(" "));
    return text.trimmed();
}

std::optional<QUrl> homePage(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    // The scheme as written: QUrl would accept more than it shows.
    const QString &raw = *text;
    if (!raw.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)
        && !raw.startsWith(QLatin1String("http://"), Qt::CaseInsensitive))
        return std::nullopt;
    // Any blank or control character rejects the whole address, wherever it stands, rather than
    // being trimmed or encoded.
    for (const QChar c : raw) {
        if (c.unicode() <= 0x20 || c.unicode() == 0x7F)
            return std::nullopt;
    }
    const QUrl url(raw, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    return url;
}

QString firstCharacter(const QString &name)
{
    if (name.isEmpty())
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
    const qsizetype end = finder.toNextBoundary();
    // The finder returns -1 when it has no further boundary; the first code unit is then the
    // fallback.
    return end > 0 ? name.left(end) : name.left(1);
}

} // namespace AuthorText
