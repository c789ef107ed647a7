/*
 * Formats Unix milliseconds as UTC text using calendar types from std::chrono.
 */
#include "date_utils/IsoDateTime.hpp"

#include <chrono>
#include <cstdio>

namespace nerix {

std::string formatIsoDateTime(std::int64_t unixMs) {
  using namespace std::chrono;
  const sys_time<milliseconds> time{milliseconds(unixMs)};
  // floor, unlike truncation, keeps the time of day non-negative before 1970. For example, -1 ms
  // falls on day -1 at 23:59:59.999, giving 1969-12-31T23:59:59.999Z.
  const auto day = floor<days>(time);
  const year_month_day date{day};
  const hh_mm_ss clock{time - day};
  char buffer[40];
  std::snprintf(
      buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
      static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
      static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
      static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
  return buffer;
}

}  // namespace nerix
