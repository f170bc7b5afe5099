#include "subscriptions/AuthorMatcher.h"

#include "subscriptions/FeedText.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// A remark in brackets, e.g. "（编）" or "[日]": the opening and closing marks need not
// be of one pair.
const QRegularExpression &bracketedRemark()
{
    static const QRegularExpression pattern = [] {
        QRegularExpression remark(u"[\\[【（(][^\\]】）)]*[\\]】）)]"_s);
        remark.optimize(); // compiled before any thread shares it
        return remark;
    }();
    return pattern;
}

bool isAscii(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 128)
            return false;
    }
    return true;
}

} // namespace

AuthorMatcher::AuthorMatcher(const SubscribedAuthor &author)
    : m_authorID(author.id)
{
    QString name = author.name;
    name.remove(bracketedRemark());
    name = name.trimmed();
    if (FeedText::graphemeCount(name) < 2)
        return;
    if (isAscii(name)) {
        m_mode = Mode::Ascii;
        m_nameLength = name.size();
        m_pattern = QRegularExpression(u"(?<![a-z])"_s + QRegularExpression::escape(name) + u"(?![a-z])"_s,
                                       QRegularExpression::CaseInsensitiveOption);
        // Compiled now: the matcher may then be shared by threads that only read it.
        m_pattern.optimize();
        return;
    }
    m_foldedName = FeedText::foldForSearch(name);
    if (!m_foldedName.isEmpty())
        m_mode = Mode::Folded;
}

bool AuthorMatcher::matchesText(const QString &text) const
{
    switch (m_mode) {
    case Mode::Never:
        return false;
    case Mode::Ascii:
        return m_pattern.match(text).hasMatch();
    case Mode::Folded:
        // The plain text first: most hits need no folding.
        return text.contains(m_foldedName) || FeedText::foldForSearch(text).contains(m_foldedName);
    }
    return false;
}

AuthorMatcher::Prefix AuthorMatcher::prefix(const QString &text) const
{
    Prefix prepared;
    prepared.text = text;
    if (m_mode == Mode::Folded) {
        prepared.folded = FeedText::foldForSearch(text);
        prepared.matches = text.contains(m_foldedName) || prepared.folded.contains(m_foldedName);
    } else {
        prepared.matches = matchesText(text);
    }
    return prepared;
}

bool AuthorMatcher::matchesJoined(const Prefix &prefix, const QString &suffix) const
{
    Q_ASSERT(suffix.isEmpty() || suffix.front().isSpace());
    if (prefix.matches)
        return true;
    // Any other match ends in the suffix, so it starts in the prefix's last
    // (name length - 1) characters at the earliest.
    switch (m_mode) {
    case Mode::Never:
        return false;
    case Mode::Ascii: {
        // One character more for the look-behind; a match starting on it lies wholly
        // in the prefix, which did not match.
        const qsizetype keep = std::min(prefix.text.size(), m_nameLength);
        const QString window = prefix.text.right(keep) + suffix;
        return m_pattern.match(window, keep == m_nameLength ? 1 : 0).hasMatch();
    }
    case Mode::Folded: {
        // Folding works character by character and a blank starts the suffix, so the
        // fold of the whole is the prefix's fold followed by the suffix's.
        const qsizetype keep = m_foldedName.size() - 1;
        if ((prefix.text.right(keep) + suffix).contains(m_foldedName))
            return true;
        return (prefix.folded.right(keep) + FeedText::foldForSearch(suffix)).contains(m_foldedName);
    }
    }
    return false;
}
