#pragma once

#include <QList>
#include <QString>

#include <optional>

// The three groupings of the collection. Their raw values are what the category page
// sends to the backend and hands to a group's books sheet.
enum class CategoryType { Author, Series, Year };

namespace CategoryTypes {

// In the tab bar's order: 作家, 丛书, 出版年份.
QList<CategoryType> all();
QString rawValue(CategoryType type);
// Exactly "author", "series" or "year": case-sensitive, nothing trimmed.
std::optional<CategoryType> fromRawValue(const QString &raw);
QString title(CategoryType type);
QString symbol(CategoryType type);

} // namespace CategoryTypes
