// The drawing's stored times: editing time in days, dates as Julian day numbers.
#pragma once

#include <cstdint>

namespace drawing {

// The platform's calendar record (SYSTEMTIME), field for field.
struct CalendarRecord {
    uint16_t year;
    uint16_t month;
    uint16_t day_of_week;
    uint16_t day;
    uint16_t hour;
    uint16_t minute;
    uint16_t second;
    uint16_t millisecond;
};

// Fills every field but day_of_week from a Julian day number with a day fraction, in the
// proleptic Gregorian calendar. Pure arithmetic; inputs far outside drawing dates wrap.
void julian_to_calendar(double value, CalendarRecord& record);

// Stored days as minutes, unrounded.
double editing_time_minutes(double days);

}  // namespace drawing
