#include "reading/ReadingTimeFormatter.h"

#include <cmath>
#include <limits>

QString ReadingTimeFormatter::string(double seconds)
{
    qint64 total = 0;
    // !(x > 0) also catches NaN. 2^63 is the first double outside qint64; converting
    // anything from there on is undefined, so it is clamped first.
    if (seconds > 0) {
        constexpr double outside = 9223372036854775808.0;
        total = seconds >= outside ? std::numeric_limits<qint64>::max() : qint64(std::trunc(seconds));
    }
    const long long hours = total / 3600;
    const long long minutes = total % 3600 / 60;
    const long long rest = total % 60;
    return QString::asprintf("%02lld:%02lld:%02lld", hours, minutes, rest);
}
