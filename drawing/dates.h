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

// Whether a date falls in the years 1 to 9999, the dates that are shown: an absent date (0.0)
// does not, nor does any value that julian_to_calendar would wrap into a far year (0.0 itself
// gives year 51509).
bool is_calendar_date(double julian_day);

// Stored days as minutes, unrounded.
double editing_time_minutes(double days);

}  // namespace drawing
