#include "core/ReferenceDate.h"

#include <cmath>

namespace {
// 2001-01-01 00:00:00 UTC in milliseconds since the Unix epoch.
constexpr qint64 kReferenceEpochMs = 978'307'200'000LL;
} // namespace

namespace ReferenceDate {

double seconds(const QDateTime &date)
{
    return double(date.toMSecsSinceEpoch() - kReferenceEpochMs) / 1000.0;
}

QDateTime fromSeconds(double seconds)
{
    return QDateTime::fromMSecsSinceEpoch(std::llround(seconds * 1000.0) + kReferenceEpochMs, Qt::UTC);
}

} // namespace ReferenceDate
