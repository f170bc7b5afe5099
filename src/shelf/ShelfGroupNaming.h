#pragma once

#include <QRegularExpression>
#include <QString>

#include <optional>

// The name proposed for a new group made of two books: the common title of the two
// once a volume marker (第二部, （上）, 番外 …) is cut from the end of each.
namespace ShelfGroupNaming {

// The volume marker at the end of a title, compiled once for the process. Unicode
// properties are on so that \s also matches the ideographic space (U+3000).
const QRegularExpression &volumeSuffix();

// None when either title is blank, the two roots differ, or the common root is a
// single character.
std::optional<QString> suggestedName(const QString &first, const QString &second);

} // namespace ShelfGroupNaming
