/*
 * Converts by shifting the epoch in whole milliseconds; only the way back can refuse a number.
 */
#include "core/ReferenceDate.h"

#include <cmath>

namespace {
// 2001-01-01 00:00:00 UTC in milliseconds since the Unix epoch.
constexpr qint64 kReferenceEpochMs = 978'307'200'000LL;
constexpr double kMaxReferenceSeconds = 3.1e12;
} // namespace

double referenceSeconds(const QDateTime &date)
{
    return double(date.toMSecsSinceEpoch() - kReferenceEpochMs) / 1000.0;
}

std::optional<QDateTime> fromReferenceSeconds(double seconds)
{
    // Must precede llround, whose result is unspecified for NaN or overflow; at the limit, 3.1e15
    // ms still fits qint64.
    if (!std::isfinite(seconds) || std::fabs(seconds) > kMaxReferenceSeconds)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(std::llround(seconds * 1000.0) + kReferenceEpochMs, Qt::UTC);
}
