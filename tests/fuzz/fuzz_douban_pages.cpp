// Douban's HTML pages: a book's page, the search page's embedded data object and
// the subject found on a search page.

#include "Fuzz.h"
#include "douban/BookPageReader.h"
#include "douban/DoubanAuthorClient.h"
#include "douban/DoubanBookClient.h"

CORVANTA_FUZZ_HARNESS
{
    const QByteArray bytes = Fuzz::bytes(data, size);
    const QString html = QString::fromUtf8(bytes);
    // The page as the client reads it: its bytes, checked and cleaned in place.
    Fuzz::refused([&] { BookPageReader::parseDetailUtf8(bytes, QStringLiteral("1007305"), std::nullopt); });
    Fuzz::refused([&] { BookPageReader::parseDetail(html, QStringLiteral("1007305"), std::nullopt); });
    Fuzz::refused([&] { BookPageReader::parseDetail(html, QStringLiteral("1007305"), QStringLiteral("9787020002207")); });
    Fuzz::refused([&] { DoubanAuthorClient::parseSearchPage(html); });
    Fuzz::refused([&] { DoubanBookClient::subjectIDFromSearchPage(html); });
    return 0;
}
