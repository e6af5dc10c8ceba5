#include "drawing/dates.h"

#include <cmath>

#if defined(_WIN32) && defined(__i386__) && !defined(__SSE2_MATH__)
#include <float.h>
#endif

namespace drawing {
namespace {

// The x87 unit of a 32-bit build rounds to 64-bit mantissas unless told otherwise, which can
// differ from one IEEE double operation in the last bit. This scope makes every operation in
// it round to double precision, as the conversions are defined.
class DoublePrecision {
#if defined(_WIN32) && defined(__i386__) && !defined(__SSE2_MATH__)
  public:
    DoublePrecision() : saved_(_controlfp(0, 0)) { _controlfp(_PC_53, _MCW_PC); }
    ~DoublePrecision() { _controlfp(saved_, _MCW_PC); }
    DoublePrecision(const DoublePrecision&) = delete;
    DoublePrecision& operator=(const DoublePrecision&) = delete;

  private:
    unsigned int saved_;
#endif
};

// Truncation toward zero to a signed 64-bit integer, low 32 bits kept. A value with no 64-bit
// form gives the integer-indefinite pattern (only the top bit set), as the processor does.
uint32_t truncate_low32(double value) {
    constexpr double kTwo63 = 9223372036854775808.0;
    if (!(std::fabs(value) < kTwo63)) {
        return 0;  // low 32 bits of 0x8000000000000000
    }
    return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(value)));
}

uint16_t low16(uint32_t value) {
    return static_cast<uint16_t>(value & 0xFFFFu);
}

}  // namespace

void julian_to_calendar(double value, CalendarRecord& record) {
    [[maybe_unused]] const DoublePrecision precision;
    const uint32_t a = truncate_low32(value);
    const volatile double fraction = value - static_cast<double>(a);
    const volatile double milliseconds = fraction * 86400000.0;
    const uint32_t t = truncate_low32(milliseconds);

    // Julian day number to Gregorian date, in wrapping unsigned 32-bit arithmetic.
    const uint32_t b = 4u * a - 6884477u;
    const uint32_t y1 = b / 146097u;
    const uint32_t k = (b - 146097u * y1) & ~3u;
    const uint32_t y2 = (k + 3u) / 1461u;
    const uint32_t g = ((k - 1461u * y2 + 7u) >> 2) * 5u;
    const uint32_t m = (g - 3u) / 153u;
    const uint32_t day = (g - 153u * m + 2u) / 5u;
    uint32_t year = 100u * y1 + y2;
    uint32_t month;
    if (m < 10u) {
        month = m + 3u;
    } else {
        month = m - 9u;
        year += 1u;
    }

    const uint32_t hour = t / 3600000u;
    uint32_t rest = t - hour * 3600000u;
    const uint32_t minute = rest / 60000u;
    rest -= minute * 60000u;
    const uint32_t second = rest / 1000u;

    record.year = low16(year);
    record.month = low16(month);
    record.day = low16(day);
    record.hour = low16(hour);
    record.minute = low16(minute);
    record.second = low16(second);
    record.millisecond = low16(rest % 1000u);
}

bool is_calendar_date(double julian_day) {
    // 1 January of year 1 and 1 January 10000 as Julian day numbers.
    constexpr double kFirstDay = 1721426.0;
    constexpr double kPastLastDay = 5373485.0;
    return julian_day >= kFirstDay && julian_day < kPastLastDay;
}

double editing_time_minutes(double days) {
    [[maybe_unused]] const DoublePrecision precision;
    const volatile double minutes = days * 1440.0;
    return minutes;
}

}  // namespace drawing
