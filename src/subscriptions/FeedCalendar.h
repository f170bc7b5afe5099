#pragma once

#include <QTimeZone>

// The feed's calendar: Gregorian in Asia/Shanghai, whatever the machine's own zone.
namespace FeedCalendar {

// Asia/Shanghai from the zone database; its fixed UTC+8 where the database lacks it.
// A copy for each caller: copies may be used on any thread.
QTimeZone zone();

} // namespace FeedCalendar
