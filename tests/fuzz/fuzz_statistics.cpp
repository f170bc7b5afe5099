// The statistics' readers of the texts a book carries: its price and its year.

#include "Fuzz.h"
#include "backend/ShelfRecords.h"
#include "reading/BookStatistics.h"

#include <cmath>
#include <cstdlib>

CORVANTA_FUZZ_HARNESS
{
    const QString text = QString::fromUtf8(Fuzz::bytes(data, size));
    UserBook book;
    book.id = QStringLiteral("1");
    book.title = QStringLiteral("书");
    book.price = text;
    book.published = text;
    if (const std::optional<double> price = book.parsedPrice()) {
        if (!std::isfinite(*price) || *price < 0)
            std::abort(); // a price is a finite amount
    }
    BookStatistics::yearLabel(book);
    BookStatistics::priceBands({book});
    return 0;
}
