#pragma once

#include "backend/AuthorRecords.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

// The text rules of the author pages, as plain functions.
namespace AuthorText {

// `text` for comparisons that ignore letter case and accents: decomposed (NFD), the
// non-spacing marks dropped, case-folded.
QString folded(const QString &text);

// Whether `name` holds the trimmed `search` as one piece, case and accents ignored.
// A blank search matches every name.
bool nameMatches(const QString &name, const QString &search);

// The authors whose name matches `search`, in their order.
QList<CategoryGroup> filterAuthors(const QList<CategoryGroup> &authors, const QString &search);

// A book title as the ownership test compares it: folded, every run of white space
// (the ideographic space included) removed.
QString ownershipKey(const QString &title);

// An introduction as the header shows it: style and script elements and every tag
// removed, "&nbsp;" read as a blank, white space runs made one blank, trimmed. No
// other entity is decoded.
QString cleanedIntro(const QString &intro);

// The address of an author's home page, only when it is an http or https address
// with a host: the in-app browser shares the signed-in Douban profile, so no other
// scheme (javascript:, file:, data: ...) may open there.
std::optional<QUrl> homePage(const std::optional<QString> &text);

// The first user-perceived character of `name` (a whole emoji or combined letter);
// empty for an empty name.
QString firstCharacter(const QString &name);

} // namespace AuthorText
