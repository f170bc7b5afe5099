#pragma once

#include <QDateTime>

#include <optional>

// Dates in the program's stored JSON (the saved Douban session, the feed files): a
// number of seconds, with fraction, since 2001-01-01 00:00:00 UTC. QDateTime keeps
// milliseconds, so a stored fraction finer than that is rounded.

double referenceSeconds(const QDateTime &date);

// The date; none for a number that is not finite or lies beyond ±100 000 years,
// which no QDateTime can hold.
std::optional<QDateTime> fromReferenceSeconds(double seconds);
