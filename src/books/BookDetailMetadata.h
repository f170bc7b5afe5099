#pragma once

#include "backend/BookDetail.h"

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

// The texts of a book detail screen's metadata lines, and their colours.
namespace BookDetailBlocks {

// A rating with exactly one decimal, in the current locale (8 reads "8.0").
QString ratingText(double rating);

// Present and not empty.
bool hasText(const std::optional<QString> &text);

// The price line's text: "¥" and the amount, the price's own currency mark ("¥",
// "￥", "CNY", "RMB" before it, "元" after a plain amount) left out.
QString priceText(const QString &price);

// One metadata line: a text after a symbol; `highlighted` lines are orange.
struct MetadataEntry {
    QString text;
    QString symbol;
    bool highlighted = false;

    friend bool operator==(const MetadataEntry &, const MetadataEntry &) = default;
};

// The inspector's lines: author, publisher, date, pages, price, rating. A present but
// empty author or publisher stays empty (no placeholder), an empty price reads "¥".
QList<MetadataEntry> inspectorMetadata(const BookDetail &detail);
// The Douban window's lines: author, publisher, date, ISBN (when not empty), pages,
// rating.
QList<MetadataEntry> doubanMetadata(const BookDetail &detail);

// The orange of ratings.
QColor ratingColor();

} // namespace BookDetailBlocks
