// The book-list answer: the one-pass reader and the general route through a JSON
// document must give the same books and envelope wherever the one-pass reader answers,
// and the whole decode never fails other than with its decoding error.

#include "BookListRoutes.h"
#include "Fuzz.h"

#include <cstdio>
#include <cstdlib>

CORVANTA_FUZZ_HARNESS
{
    const QByteArray json = Fuzz::bytes(data, size);
    Fuzz::refused([&] { decodeBookListAnswer(json); });
    const std::optional<BookListAnswer> fast = decodeBookListAnswerFast(json);
    if (!fast)
        return 0;
    const std::optional<BookListAnswer> general = BookListRoutes::general(json);
    if (!general || !BookListRoutes::sameAnswer(*fast, *general)) {
        std::fprintf(stderr, "the two routes of a book list disagree\n");
        std::abort();
    }
    return 0;
}
