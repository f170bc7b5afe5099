// ISBNs as typed and as a barcode carries them: the kept characters, the check digits
// and the lookup's normalisation.

#include "Fuzz.h"
#include "books/ISBNBarcodeScanner.h"
#include "douban/DoubanBookClient.h"
#include "douban/IsbnText.h"

#include <cstdlib>

CORVANTA_FUZZ_HARNESS
{
    const QString text = QString::fromUtf8(Fuzz::bytes(data, size));
    const QString kept = IsbnText::keptCharacters(text);
    for (const QChar c : kept) {
        if (!(c >= u'0' && c <= u'9') && c != u'X')
            std::abort(); // only ASCII digits and "X" are kept
    }
    ISBNBarcodeScanner::isValidISBN13(text);
    ISBNBarcodeScanner::isValidISBN10(text);
    if (const std::optional<QString> isbn = ISBNBarcodeScanner::normalizedISBN(text)) {
        if (!ISBNBarcodeScanner::isValidISBN13(*isbn) && !ISBNBarcodeScanner::isValidISBN10(*isbn))
            std::abort(); // a payload's ISBN is a valid one
    }
    DoubanBookClient::normalizedISBN(text);
    return 0;
}
