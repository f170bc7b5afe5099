// The Douban book home page, read for its three sections.

#include "Fuzz.h"
#include "recommendations/DoubanHomeClient.h"

#include <QDateTime>
#include <QUrl>

CORVANTA_FUZZ_HARNESS
{
    const QString html = QString::fromUtf8(Fuzz::bytes(data, size));
    Fuzz::refused([&] {
        DoubanHomeClient::parse(html, QUrl(QStringLiteral("https://book.douban.com/")),
                                QDateTime(QDate(2026, 12, 16), QTime(12, 0), Qt::UTC));
    });
    return 0;
}
