#pragma once

#include <QChar>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// Character classes as the regular expressions of the program read them with Unicode
// properties on, for the few scanners that replace a pattern which would take
// quadratic time on hostile text.
namespace TextScan {

// What \s matches: the separators (Z) and tab, line feed, vertical tab, form feed,
// carriage return, next line and the Mongolian vowel separator.
inline bool isSpace(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0x180E;
    }
}

// What \w matches: letters, numbers and "_".
inline bool isWordCharacter(char32_t c)
{
    return c == u'_' || QChar::isLetterOrNumber(c);
}

// The code point at `i` (a lone surrogate stands for itself).
inline char32_t codePointAt(QStringView text, qsizetype i)
{
    const QChar c = text.at(i);
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
        return QChar::surrogateToUcs4(c, text.at(i + 1));
    return c.unicode();
}

// The index after the run of \s characters that starts at `i`.
inline qsizetype skipSpaces(QStringView text, qsizetype i)
{
    while (i < text.size()) {
        const char32_t c = codePointAt(text, i);
        if (!isSpace(c))
            break;
        i += QChar::requiresSurrogates(c) ? 2 : 1;
    }
    return i;
}

// Removes every match of `<[^>]+>` (a tag), left to right, in one pass.
inline QString withoutTags(QStringView text)
{
    QString result;
    result.reserve(text.size());
    qsizetype pos = 0;
    while (pos < text.size()) {
        const qsizetype open = text.indexOf(u'<', pos);
        if (open < 0)
            break;
        const qsizetype close = text.indexOf(u'>', open + 1);
        // No ">" after this "<": none after any later "<" either.
        if (close < 0)
            break;
        if (close == open + 1) { // "<>" is no tag: its "<" stays
            result += text.mid(pos, open + 1 - pos);
            pos = open + 1;
            continue;
        }
        result += text.mid(pos, open - pos);
        pos = close + 1;
    }
    result += text.mid(pos);
    return result;
}

// Removes, left to right, every element named in `names` with its content, as the
// case-insensitive pattern <(name|…)\b[^>]*>[\s\S]*?</\1> does (with \s* before the
// closing ">" when `blanksBeforeClose`), but in one pass: that pattern rescans the rest
// of the text for every element that never closes.
QString withoutElements(const QString &text, const QStringList &names, bool blanksBeforeClose);

// The index just after the JSON object or array whose opening bracket is at `start`:
// brackets are matched, those inside strings (with their backslash escapes) ignored,
// so a "};" or "]" in a text value does not end it. None when `start` holds no opening
// bracket, a bracket closes the wrong kind, or the text ends first. Whether what lies
// between is valid JSON is left to the decoder.
std::optional<qsizetype> jsonValueEnd(QStringView text, qsizetype start);

} // namespace TextScan
