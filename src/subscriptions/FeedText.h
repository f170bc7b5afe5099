#pragma once

#include <QString>

// Text helpers of the feed's checks. All are pure and may run on any thread.
namespace FeedText {

// A text for comparisons that ignore letter case, accents and width: compatibility
// decomposition (full-width forms become plain ones), non-spacing marks dropped,
// case-folded.
QString foldForSearch(const QString &text);

// The number of user-perceived characters (grapheme clusters).
qsizetype graphemeCount(const QString &text);
// The first `count` user-perceived characters; a character is never cut in two.
QString graphemePrefix(const QString &text, qsizetype count);

// Every run of white space removed (the ideographic space and line breaks too), then
// lower-cased: the form in which names and quotations are compared with cited texts.
QString compactForm(const QString &text);

// Every run of white space made one blank; the ends are not trimmed.
QString foldWhiteSpace(const QString &text);

} // namespace FeedText
