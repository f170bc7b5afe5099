#include "core/TextScan.h"

#include <QList>

namespace TextScan {

QString withoutElements(const QString &text, const QStringList &names, bool blanksBeforeClose)
{
    const QStringView view(text);
    const auto startsWith = [&](qsizetype at, QStringView word) {
        return at + word.size() <= view.size() && view.sliced(at, word.size()).compare(word, Qt::CaseInsensitive) == 0;
    };
    // The end of the first closing tag of `name` at or after `from`; -1 when there is
    // none, and then there is none after any later position either.
    const auto closingTagEnd = [&](const QString &name, qsizetype from) -> qsizetype {
        const QString opener = QStringLiteral("</") + name;
        for (qsizetype at = view.indexOf(opener, from, Qt::CaseInsensitive); at >= 0;
             at = view.indexOf(opener, at + 1, Qt::CaseInsensitive)) {
            const qsizetype after = blanksBeforeClose ? skipSpaces(view, at + opener.size()) : at + opener.size();
            if (after < view.size() && view.at(after) == u'>')
                return after + 1;
        }
        return -1;
    };

    QList<bool> unclosed(names.size(), false); // no closing tag left for this name
    QString result;
    result.reserve(text.size());
    qsizetype copied = 0;
    qsizetype pos = 0;
    bool tagEndsLeft = true;
    while (tagEndsLeft) {
        const qsizetype open = view.indexOf(u'<', pos);
        if (open < 0)
            break;
        pos = open + 1;
        for (qsizetype n = 0; n < names.size(); ++n) {
            const QString &name = names.at(n);
            if (unclosed.at(n) || !startsWith(open + 1, name))
                continue;
            const qsizetype afterName = open + 1 + name.size();
            if (afterName < view.size() && isWordCharacter(codePointAt(view, afterName)))
                continue; // no word boundary ("<styles")
            const qsizetype tagEnd = view.indexOf(u'>', afterName);
            if (tagEnd < 0) {
                tagEndsLeft = false; // no ">" after this "<", nor after any later one
                break;
            }
            const qsizetype end = closingTagEnd(name, tagEnd + 1);
            if (end < 0) {
                unclosed[n] = true;
                continue;
            }
            result += view.sliced(copied, open - copied);
            copied = end;
            pos = end;
            break;
        }
    }
    result += view.sliced(copied);
    return result;
}

std::optional<qsizetype> jsonValueEnd(QStringView text, qsizetype start)
{
    if (start < 0 || start >= text.size() || (text.at(start) != u'{' && text.at(start) != u'['))
        return std::nullopt;
    QList<char16_t> closers; // the bracket each open level waits for, innermost last
    bool inString = false;
    for (qsizetype i = start; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (inString) {
            if (c == u'\\')
                ++i; // the escaped character, a quotation mark included
            else if (c == u'"')
                inString = false;
            continue;
        }
        switch (c) {
        case u'"':
            inString = true;
            break;
        case u'{':
            closers.append(u'}');
            break;
        case u'[':
            closers.append(u']');
            break;
        case u'}':
        case u']':
            if (closers.takeLast() != c)
                return std::nullopt;
            if (closers.isEmpty())
                return i + 1;
            break;
        default:
            break;
        }
    }
    return std::nullopt;
}

} // namespace TextScan
