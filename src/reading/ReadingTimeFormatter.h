#pragma once

#include <QString>

// Seconds read as the clock shows them: "HH:MM:SS", hours never wrapped.
namespace ReadingTimeFormatter {

// Truncates toward zero; negative and NaN give 00:00:00, values beyond the 64-bit
// range are clamped to it.
QString string(double seconds);

} // namespace ReadingTimeFormatter
