#pragma once

#include "backend/AuthorRecords.h"

#include <QRegularExpression>
#include <QString>

// Tells whether a text speaks of one subscribed author. Everything that depends only
// on the author (the name without its bracketed remarks, its length in graphemes, the
// compiled pattern or the folded name) is worked out once here, since the unread
// badge tests every entry against every author.
class AuthorMatcher {
public:
    explicit AuthorMatcher(const SubscribedAuthor &author);

    const QString &authorID() const { return m_authorID; }

    // For a pure-ASCII name: the name, any letter case, not touching another ASCII
    // letter. For any other name: the name within the text, both folded.
    bool matchesText(const QString &text) const;

    // A long text that many tests begin with (a cited page), prepared once: its own
    // verdict and, for a non-ASCII name, its folded form.
    struct Prefix {
        QString text;
        QString folded;
        bool matches = false;
    };
    Prefix prefix(const QString &text) const;
    // matchesText(prefix.text + suffix), at the cost of the suffix alone. The suffix
    // begins with a blank, so that folding cannot join it to the prefix.
    bool matchesJoined(const Prefix &prefix, const QString &suffix) const;

private:
    enum class Mode { Never, Ascii, Folded };

    QString m_authorID;
    Mode m_mode = Mode::Never;
    QRegularExpression m_pattern;
    qsizetype m_nameLength = 0; // Ascii: the name's length
    QString m_foldedName;
};
