// Timestamps in every style, two locales and both clocks, and the relative wording.
#include <gtest/gtest.h>
#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <memory>
#include <ostream>

#include "FakeRenderEnvironment.hpp"
#include "support/CaseName.hpp"

namespace nerix {
namespace {

using markdown::TimestampFormatter;
using markdown::TimestampStyle;

// 2023-11-14 23:13:20 in Berlin.
constexpr std::int64_t INSTANT_MS = 1700000000000;
// Pasted into the expected texts by literal concatenation, between the time and the AM/PM marker.
#define NNBSP "\xE2\x80\xAF"

// As the rows show, timeFormat 0 follows the locale's clock, 1 forces twelve-hour and 2 forces
// twenty-four-hour.
struct AbsoluteCase {
  const char* name;
  TimestampStyle style;
  const char* locale;
  int timeFormat;
  const char* expected;
};
void PrintTo(const AbsoluteCase& c, std::ostream* os) {
  *os << c.name;
}

class AbsoluteStyleTest : public ::testing::TestWithParam<AbsoluteCase> {
 protected:
  // Fixed to Berlin, so INSTANT_MS reads as 23:13:20 local time in every row.
  TimestampFormatter formatter{"Europe/Berlin"};
};

TEST_P(AbsoluteStyleTest, FollowsTheLocaleAndTheClockSetting) {
  const auto& c = GetParam();
  EXPECT_EQ(formatter.formatStyle(INSTANT_MS, c.style, c.locale, c.timeFormat), c.expected);
}

// ShortDateTime joins the long date and the short time with "at" or "um". ShortDateShortTime and
// ShortDateMediumTime join the numeric date and the time with a comma. Forcing twelve-hour on "de"
// still yields the "PM" marker, and forcing twenty-four-hour on "en-US" drops it.
const AbsoluteCase ABSOLUTE[] = {
    // English: the locale's clock is twelve-hour.
    {"EnShortTime", TimestampStyle::ShortTime, "en-US", 0, "11:13" NNBSP "PM"},
    {"EnLongTime", TimestampStyle::LongTime, "en-US", 0, "11:13:20" NNBSP "PM"},
    {"EnShortDate", TimestampStyle::ShortDate, "en-US", 0, "11/14/2023"},
    {"EnLongDate", TimestampStyle::LongDate, "en-US", 0, "November 14, 2023"},
    {"EnShortDateTime", TimestampStyle::ShortDateTime, "en-US", 0,
     "November 14, 2023 at 11:13" NNBSP "PM"},
    {"EnLongDateTime", TimestampStyle::LongDateTime, "en-US", 0,
     "Tuesday, November 14, 2023 at 11:13" NNBSP "PM"},
    {"EnShortDateShortTime", TimestampStyle::ShortDateShortTime, "en-US", 0,
     "11/14/2023, 11:13" NNBSP "PM"},
    {"EnShortDateMediumTime", TimestampStyle::ShortDateMediumTime, "en-US", 0,
     "11/14/2023, 11:13:20" NNBSP "PM"},
    {"EnTwelveHour", TimestampStyle::ShortTime, "en-US", 1, "11:13" NNBSP "PM"},
    {"EnTwentyFourHour", TimestampStyle::ShortTime, "en-US", 2, "23:13"},
    {"EnTwentyFourHourLong", TimestampStyle::LongDateTime, "en-US", 2,
     "Tuesday, November 14, 2023 at 23:13"},
    {"EnTwentyFourHourNumeric", TimestampStyle::ShortDateMediumTime, "en-US", 2,
     "11/14/2023, 23:13:20"},
    // German: the locale's clock is twenty-four-hour.
    {"DeShortTime", TimestampStyle::ShortTime, "de", 0, "23:13"},
    {"DeLongTime", TimestampStyle::LongTime, "de", 0, "23:13:20"},
    {"DeShortDate", TimestampStyle::ShortDate, "de", 0, "14.11.2023"},
    {"DeLongDate", TimestampStyle::LongDate, "de", 0, "14. November 2023"},
    {"DeShortDateTime", TimestampStyle::ShortDateTime, "de", 0, "14. November 2023 um 23:13"},
    {"DeLongDateTime", TimestampStyle::LongDateTime, "de", 0,
     "Dienstag, 14. November 2023 um 23:13"},
    {"DeShortDateShortTime", TimestampStyle::ShortDateShortTime, "de", 0, "14.11.2023, 23:13"},
    {"DeShortDateMediumTime", TimestampStyle::ShortDateMediumTime, "de", 0, "14.11.2023, 23:13:20"},
    {"DeTwelveHour", TimestampStyle::ShortTime, "de", 1, "11:13" NNBSP "PM"},
    {"DeTwelveHourLong", TimestampStyle::ShortDateMediumTime, "de", 1,
     "14.11.2023, 11:13:20" NNBSP "PM"},
    {"DeTwentyFourHour", TimestampStyle::LongDateTime, "de", 2,
     "Dienstag, 14. November 2023 um 23:13"},
};
INSTANTIATE_TEST_SUITE_P(Table, AbsoluteStyleTest, ::testing::ValuesIn(ABSOLUTE),
                         testing::CaseName());

// fullDate is the LongDateTime text with seconds added.
TEST(TimestampFormatter, TheTooltipIsTheFullDateWithSeconds) {
  const TimestampFormatter formatter("Europe/Berlin");
  EXPECT_EQ(formatter.fullDate(INSTANT_MS, "en-US", 0),
            "Tuesday, November 14, 2023 at 11:13:20" NNBSP "PM");
  EXPECT_EQ(formatter.fullDate(INSTANT_MS, "de", 0), "Dienstag, 14. November 2023 um 23:13:20");
}

// The zone is fixed at construction: the Berlin 23:13 is six hours earlier in New York, 17:13,
// shown as 5:13 PM.
TEST(TimestampFormatter, TheTimeZoneDecidesTheLocalTime) {
  const TimestampFormatter newYork("America/New_York");
  EXPECT_EQ(newYork.formatStyle(INSTANT_MS, TimestampStyle::ShortDateTime, "en-US", 0),
            "November 14, 2023 at 5:13" NNBSP "PM");
}

constexpr std::int64_t SECOND = 1000;
constexpr std::int64_t MINUTE = 60 * SECOND;
constexpr std::int64_t HOUR = 60 * MINUTE;
constexpr std::int64_t DAY = 24 * HOUR;

// The time is nowMs + offsetMs. Passing now explicitly keeps every result independent of the wall
// clock.
struct RelativeCase {
  const char* name;
  std::int64_t nowMs;
  std::int64_t offsetMs;  // the time minus now
  const char* expected;
};
void PrintTo(const RelativeCase& c, std::ostream* os) {
  *os << c.name;
}

class RelativeTimeTest : public ::testing::TestWithParam<RelativeCase> {
 protected:
  TimestampFormatter formatter{"Europe/Berlin"};
};

TEST_P(RelativeTimeTest, ReadsAsThePlaceInTime) {
  const auto& c = GetParam();
  EXPECT_EQ(formatter.relativeTime(c.nowMs + c.offsetMs, "en-US", 0, c.nowMs), c.expected);
}

// Now is 2024-03-15 12:00 in Berlin; LATE is 23:59:50 the same day.
constexpr std::int64_t NOON = test::NOW_MS;
// NOON + 12 h − 10 s is 23:59:50, so any forward offset above ten seconds lands on the next
// calendar day while staying less than a day away.
constexpr std::int64_t LATE = test::NOW_MS + 12 * HOUR - 10 * SECOND;

// Same-day and previous-day times read "Today at" or "Yesterday at" with the clock time; −36 h
// from noon is yesterday's midnight. Otherwise the rows count whole days, writing one and two as
// words. The rows show 20 days as 2 weeks, 95 days as 3 months and 800 days as 2 years. The LATE
// rows are tomorrow by the calendar but less than a day away, so they count hours, minutes and
// seconds, and half a second reads "now".
const RelativeCase RELATIVE[] = {
    {"TodayEarlier", NOON, -(2 * HOUR + 55 * MINUTE), "Today at 9:05" NNBSP "AM"},
    {"TodayLater", NOON, 11 * HOUR, "Today at 11:00" NNBSP "PM"},
    {"TodayNow", NOON, 0, "Today at 12:00" NNBSP "PM"},
    {"Yesterday", NOON, -(12 * HOUR + 30 * MINUTE), "Yesterday at 11:30" NNBSP "PM"},
    {"YesterdayMorning", NOON, -(36 * HOUR), "Yesterday at 12:00" NNBSP "AM"},
    // Whole days of the absolute distance: 2.2 days ago are two days, not three.
    {"TwoPointTwoDaysAgo", NOON, -(2 * DAY + DAY / 5), "two days ago"},
    {"ThreeAndAHalfDaysAgo", NOON, -(3 * DAY + DAY / 2), "3 days ago"},
    {"SixDaysAgo", NOON, -(6 * DAY + HOUR), "6 days ago"},
    {"LastWeek", NOON, -(7 * DAY), "last week"},
    {"WeeksAgo", NOON, -(20 * DAY), "2 weeks ago"},
    {"LastMonth", NOON, -(30 * DAY), "last month"},
    {"MonthsAgo", NOON, -(95 * DAY), "3 months ago"},
    {"LastYear", NOON, -(365 * DAY), "last year"},
    {"YearsAgo", NOON, -(800 * DAY), "2 years ago"},
    {"Tomorrow", NOON, DAY + HOUR, "tomorrow"},
    {"InTwoDays", NOON, 2 * DAY + DAY / 5, "in two days"},
    {"InDays", NOON, 5 * DAY + DAY / 2, "in 5 days"},
    {"NextWeek", NOON, 10 * DAY, "next week"},
    {"InWeeks", NOON, 27 * DAY, "in 3 weeks"},
    {"NextMonth", NOON, 45 * DAY, "next month"},
    {"InMonths", NOON, 200 * DAY, "in 6 months"},
    {"NextYear", NOON, 400 * DAY, "next year"},
    {"InYears", NOON, 3 * 365 * DAY, "in 3 years"},
    // Across midnight, less than a day ahead.
    {"InHours", LATE, 2 * HOUR, "in 2 hours"},
    {"InOneHour", LATE, HOUR + MINUTE, "in one hour"},
    {"InMinutes", LATE, 40 * MINUTE, "in 40 minutes"},
    {"InOneMinute", LATE, MINUTE + 5 * SECOND, "in one minute"},
    {"InSeconds", LATE, 30 * SECOND, "in 30 seconds"},
    {"InOneSecond", LATE + 9 * SECOND, SECOND, "in one second"},
    {"Now", LATE + 9 * SECOND + 500, 500, "now"},
};
INSTANTIATE_TEST_SUITE_P(Table, RelativeTimeTest, ::testing::ValuesIn(RELATIVE),
                         testing::CaseName());

// The wording stays English even for "de". Forcing twenty-four-hour, or German's own clock, gives
// the zero-padded "09:05", and forcing twelve-hour gives "9:05".
TEST(TimestampFormatter, TodayAtFollowsTheClockSetting) {
  const TimestampFormatter formatter("Europe/Berlin");
  const auto time = NOON - (2 * HOUR + 55 * MINUTE);
  EXPECT_EQ(formatter.relativeTime(time, "en-US", 2, NOON), "Today at 09:05");
  EXPECT_EQ(formatter.relativeTime(time, "de", 0, NOON), "Today at 09:05");
  EXPECT_EQ(formatter.relativeTime(time, "de", 1, NOON), "Today at 9:05" NNBSP "AM");
}

// Tense goes by the local calendar day: eleven hours either side of noon stays on the same day,
// while thirteen hours reaches the day before or after.
TEST(TimestampFormatter, TenseIsTodayPastOrFuture) {
  const TimestampFormatter formatter("Europe/Berlin");
  EXPECT_EQ(formatter.tense(NOON - 11 * HOUR, NOON), "today");
  EXPECT_EQ(formatter.tense(NOON + 11 * HOUR, NOON), "today");
  EXPECT_EQ(formatter.tense(NOON - 13 * HOUR, NOON), "past");
  EXPECT_EQ(formatter.tense(NOON + 13 * HOUR, NOON), "future");
}

// The day number is the calendar's local day: across the changes to and from summer time, at
// both sides of local midnight, and before 1970.
TEST(TimestampFormatter, TheLocalDayIsTheCalendarsDayInTheZone) {
  // Lord Howe's summer-time shift is half an hour, and UTC has none, so midnights are checked
  // under several kinds of offset change.
  for (const char* zone : {"Europe/Berlin", "America/New_York", "Australia/Lord_Howe", "UTC"}) {
    const TimestampFormatter formatter(zone);
    UErrorCode status = U_ZERO_ERROR;
    // ICU's calendar in the same zone is the reference, and its UCAL_JULIAN_DAY is the local day
    // number.
    const std::unique_ptr<icu::TimeZone> icuZone(icu::TimeZone::createTimeZone(zone));
    icu::GregorianCalendar calendar(*icuZone, status);
    ASSERT_TRUE(U_SUCCESS(status));
    // The LL matters: 86,400,000 × 400 is 34,560,000,000, beyond a 32-bit int, and the product is
    // an instant 400 days before 1970.
    const std::int64_t firsts[] = {1679792400000 - 2 * DAY, 1698541200000 - 2 * DAY,
                                   -86'400'000 * 400LL, 0};
    for (const auto first : firsts) {
      // Every 20 minutes over four days catches each local midnight from both sides.
      for (std::int64_t ms = first; ms < first + 4 * DAY; ms += 20 * MINUTE) {
        calendar.setTime(static_cast<UDate>(ms), status);
        const auto expected = calendar.get(UCAL_JULIAN_DAY, status);
        ASSERT_TRUE(U_SUCCESS(status));
        // The zone and instant in the message identify the failing sample.
        ASSERT_EQ(formatter.localDay(ms), expected) << zone << " at " << ms;
      }
    }
  }
}

// format takes seconds, unlike formatStyle's milliseconds. 9×10^15 seconds is out of range, so the
// text falls back to the raw digits and valid is false.
TEST(TimestampFormatter, AnInvalidValueShowsTheRawNumber) {
  const TimestampFormatter formatter("Europe/Berlin");
  const auto formatted =
      formatter.format(9'000'000'000'000'000, TimestampStyle::ShortDate, "en-US", 0, NOON);
  EXPECT_FALSE(formatted.valid);
  EXPECT_EQ(formatted.text, "9000000000000000");
  // 1,700,000,000 seconds is INSTANT_MS, about 121 days before NOON, which the relative wording
  // reads as 4 months ago.
  const auto valid = formatter.format(1700000000, TimestampStyle::RelativeTime, "en-US", 0, NOON);
  EXPECT_TRUE(valid.valid);
  EXPECT_EQ(valid.text, "4 months ago");
  EXPECT_EQ(valid.tense, "past");
}

}  // namespace
}  // namespace nerix
