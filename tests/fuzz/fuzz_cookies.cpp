// The Douban cookies restored from the keychain item's data.

#include "Fuzz.h"
#include "douban/StoredDoubanCookie.h"

#include <QDateTime>
#include <QUrl>

// A refused list ends the input. Otherwise each cookie is judged against one moment, taken before
// the loop, and the results are dropped: only getting through matters.
CORVANTA_FUZZ_HARNESS
{
    Fuzz::refused([&] {
        const QList<StoredDoubanCookie> cookies = StoredDoubanCookie::decodeList(Fuzz::bytes(data, size));
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (const StoredDoubanCookie &cookie : cookies) {
            cookie.isLive(now);
            cookie.matches(QUrl(QStringLiteral("https://book.douban.com/subject/1/")));
            cookie.httpCookie();
        }
    });
    return 0;
}
