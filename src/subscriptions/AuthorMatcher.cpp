#include "subscriptions/AuthorMatcher.h"

#include "subscriptions/FeedText.h"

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
