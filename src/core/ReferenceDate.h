#pragma once

#include <QDateTime>

// Dates in stored JSON files are seconds, with fraction, since 2001-01-01 00:00:00 UTC
// (the form the program's first files were written in; every reader keeps it).
namespace ReferenceDate {

// Seconds since the reference date and back (millisecond precision).
double seconds(const QDateTime &date);
QDateTime fromSeconds(double seconds);

} // namespace ReferenceDate
