#include "drawing/dates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "test_support.h"

namespace drawing {
namespace {

struct DateCase {
    const char* name;
    double value;
    CalendarRecord expected;  // day_of_week is never written; 0xBEEF stands for "left alone"
};

constexpr uint16_t kUntouched = 0xBEEF;

CalendarRecord at(uint16_t year, uint16_t month, uint16_t day, uint16_t hour = 0,
                  uint16_t minute = 0, uint16_t second = 0, uint16_t millisecond = 0) {
    return {year, month, kUntouched, day, hour, minute, second, millisecond};
}

class JulianToCalendar : public ::testing::TestWithParam<DateCase> {};

TEST_P(JulianToCalendar, FillsTheRecord) {
    CalendarRecord record{1, 2, kUntouched, 4, 5, 6, 7, 8};
    julian_to_calendar(GetParam().value, record);
    const CalendarRecord& e = GetParam().expected;
    EXPECT_EQ(record.year, e.year);
    EXPECT_EQ(record.month, e.month);
    EXPECT_EQ(record.day_of_week, kUntouched);
    EXPECT_EQ(record.day, e.day);
    EXPECT_EQ(record.hour, e.hour);
    EXPECT_EQ(record.minute, e.minute);
    EXPECT_EQ(record.second, e.second);
    EXPECT_EQ(record.millisecond, e.millisecond);
}

const double kInfinity = std::numeric_limits<double>::infinity();
const CalendarRecord kAbsentDate = at(51509, 2, 28);

const DateCase kDateCases[] = {
    {"Noon1January2000", 2451545.5, at(2000, 1, 1, 12)},
    {"Midnight1January2000", 2451545.0, at(2000, 1, 1)},
    {"MillisecondIsCutNotRounded", 2451544.91568287, at(1999, 12, 31, 21, 58, 34, 999)},
    {"LeapDay2000", 2451604.0, at(2000, 2, 29)},
    {"AfterLeapDay2000", 2451605.0, at(2000, 3, 1)},
    {"NoLeapDay1900", 2415080.0, at(1900, 3, 1)},
    {"LastDayOf1900February", 2415079.0, at(1900, 2, 28)},
    {"Proleptic14October1582", 2299160.0, at(1582, 10, 14)},
    {"Proleptic15October1582", 2299161.0, at(1582, 10, 15)},
    {"LastInstantOfADay", std::nextafter(2451546.0, 0.0), at(2000, 1, 1, 23, 59, 59, 999)},
    {"OneMillisecondIn", 2451545.0 + 1.5 / 86400000.0, at(2000, 1, 1, 0, 0, 0, 1)},
    {"FirstDayOfYearZero", 1721120.0, at(0, 3, 1)},
    {"LastDayOfYearZero", 1721425.0, at(0, 12, 31)},
    {"FirstDayOfYear100", 1757585.0, at(100, 1, 1)},
    {"LastDayOfYear9999", 5373484.0, at(9999, 12, 31)},
    {"FirstDayOfYear10000", 5373485.0, at(10000, 1, 1)},
    {"AbsentDate", 0.0, kAbsentDate},
    {"FractionOnly", 0.5, at(51509, 2, 28, 12)},
    {"NaN", std::numeric_limits<double>::quiet_NaN(), kAbsentDate},
    {"PositiveInfinity", kInfinity, kAbsentDate},
    {"NegativeInfinity", -kInfinity, kAbsentDate},
    {"TwoToThe63", 9223372036854775808.0, kAbsentDate},
    {"MinusTwoToThe63", -9223372036854775808.0, kAbsentDate},
    {"LargestDouble", std::numeric_limits<double>::max(), kAbsentDate},
    {"TwoToThe30Wraps", 1073741824.0, kAbsentDate},
    {"TwoToThe32Wraps", 4294967296.0, kAbsentDate},
    {"MinusOne", -1.0, at(51509, 2, 27)},
    {"MinusAQuarter", -0.25, at(51509, 2, 28, 1187, 2, 47, 296)},
    {"LargestWholeDayCount", 4294967295.5, at(51509, 2, 27, 12)},
    {"HourStaysBelow24NearTwoToThe32", std::nextafter(4294967296.0, 0.0),
     at(51509, 2, 27, 23, 59, 59, 958)},
};

INSTANTIATE_TEST_SUITE_P(Cases, JulianToCalendar, ::testing::ValuesIn(kDateCases),
                         fixtures::CaseName());

TEST(JulianToCalendarTest, HourNeverReaches24ForOrdinaryDays) {
    for (double day = 2451545.0; day < 2451545.0 + 400.0; day += 1.0) {
        CalendarRecord record{};
        julian_to_calendar(std::nextafter(day + 1.0, 0.0), record);
        ASSERT_LE(record.hour, 23) << day;
        ASSERT_EQ(record.millisecond, 999) << day;
    }
}

TEST(JulianToCalendarTest, ConsecutiveDaysAdvanceTheCalendar) {
    // 1 March 1600 to the end of 2400: each day number is the day after the one before.
    CalendarRecord previous{};
    julian_to_calendar(2305508.0, previous);
    ASSERT_EQ(previous.year, 1600);
    ASSERT_EQ(previous.month, 3);
    ASSERT_EQ(previous.day, 1);
    const int days_in_month[] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (double day = 2305509.0; day < 2598000.0; day += 1.0) {
        CalendarRecord record{};
        julian_to_calendar(day, record);
        const int year = previous.year;
        const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        const int length = previous.month == 2 && leap ? 29 : days_in_month[previous.month];
        if (previous.day < length) {
            ASSERT_EQ(record.year, previous.year) << day;
            ASSERT_EQ(record.month, previous.month) << day;
            ASSERT_EQ(record.day, previous.day + 1) << day;
        } else if (previous.month < 12) {
            ASSERT_EQ(record.year, previous.year) << day;
            ASSERT_EQ(record.month, previous.month + 1) << day;
            ASSERT_EQ(record.day, 1) << day;
        } else {
            ASSERT_EQ(record.year, previous.year + 1) << day;
            ASSERT_EQ(record.month, 1) << day;
            ASSERT_EQ(record.day, 1) << day;
        }
        previous = record;
    }
}

TEST(EditingTimeTest, DaysBecomeUnroundedMinutes) {
    EXPECT_EQ(editing_time_minutes(0.0), 0.0);
    EXPECT_EQ(editing_time_minutes(1.5), 2160.0);
    EXPECT_EQ(editing_time_minutes(1.0 / 1440.0 / 4.0), 0.25);
    EXPECT_DOUBLE_EQ(editing_time_minutes(0.0001), 0.144);
    EXPECT_EQ(editing_time_minutes(-2.0), -2880.0);
}

}  // namespace
}  // namespace drawing
