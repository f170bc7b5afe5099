/*
 * Maps each category type to its raw value, title and symbol name, and a raw value back to its
 * type through all() and rawValue(), so a new type must be added to all() and to the three
 * switches.
 */
#include "authors/CategoryType.h"

using namespace Qt::StringLiterals;

namespace CategoryTypes {

QList<CategoryType> all()
{
    return {CategoryType::Author, CategoryType::Series, CategoryType::Year};
}

QString rawValue(CategoryType type)
{
    switch (type) {
    case CategoryType::Author: return u"author"_s;
    case CategoryType::Series: return u"series"_s;
    case CategoryType::Year: return u"year"_s;
    }
    // Reached by a value outside the enumerators, which a cast can produce.
    return {};
}

std::optional<CategoryType> fromRawValue(const QString &raw)
{
    for (CategoryType type : all()) {
        if (rawValue(type) == raw)
            return type;
    }
    return std::nullopt;
}

QString title(CategoryType type)
{
    switch (type) {
    case CategoryType::Author: return u"作家"_s;
    case CategoryType::Series: return u"丛书"_s;
    case CategoryType::Year: return u"出版年份"_s;
    }
    return {};
}

QString symbol(CategoryType type)
{
    switch (type) {
    case CategoryType::Author: return u"person.text.rectangle"_s;
    case CategoryType::Series: return u"books.vertical"_s;
    case CategoryType::Year: return u"calendar"_s;
    }
    return {};
}

} // namespace CategoryTypes
