/*
 * Builds the Shanghai zone once, on first use, and hands out copies; the fallback offset is 28800
 * seconds.
 */
#include "subscriptions/FeedCalendar.h"

namespace FeedCalendar {

QTimeZone zone()
{
    static const QTimeZone shanghai = [] {
        QTimeZone named(QByteArrayLiteral("Asia/Shanghai"));
        return named.isValid() ? named : QTimeZone(8 * 3600);
    }();
    return shanghai;
}

} // namespace FeedCalendar
