#pragma once

#include <QString>

// The one rule for the characters of a typed or scanned ISBN, used by the Douban
// lookup, the add-book sheet and the barcode scanner alike.
namespace IsbnText {

// Keeps, in order, every character with a decimal digit value (of any script, as its
// ASCII digit) and "X" or "x" (as "X"); drops everything else. Han numerals, circled
// and superscript digits have no decimal digit value and are dropped.
QString keptCharacters(const QString &text);

} // namespace IsbnText
