#pragma once

#include <unicode/uversion.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>

#include "markdown_parser/Node.hpp"

U_NAMESPACE_BEGIN
class SimpleDateFormat;
class TimeZone;
U_NAMESPACE_END

namespace nerix::markdown {

// How a timestamp reads, in the user's locale and time zone.
struct FormattedTimestamp {
  bool valid = false;
  // The text of the style (the raw number when invalid).
  std::string text;
  // The full date: weekday, month name, day, year, hours, minutes and seconds.
  std::string tooltip;
  // The relative description ("Today at 9:05 PM", "2 weeks ago", …).
  std::string relative;
  std::string tense;  // "past", "today", "future"
};

// Formats message timestamps. Absolute styles come from the locale's patterns (ICU) with the
// user's 12/24-hour choice; the relative wording is the client's own. Formatters are cached per
// locale, hour setting and style; not thread-safe.
class TimestampFormatter {
 public:
  // `timeZone`: an IANA zone id ("Europe/Berlin"); the system's zone when empty.
  explicit TimestampFormatter(std::string_view timeZone = {});
  ~TimestampFormatter();
  TimestampFormatter(const TimestampFormatter&) = delete;
  TimestampFormatter& operator=(const TimestampFormatter&) = delete;

  // `timeFormat`: 0 the locale's default, 1 twelve-hour, 2 twenty-four-hour.
  FormattedTimestamp format(std::int64_t seconds, TimestampStyle style, std::string_view locale,
                            int timeFormat, std::int64_t nowMs) const;
  // One absolute style of a time in milliseconds; empty when ICU fails.
  std::string formatStyle(std::int64_t ms, TimestampStyle style, std::string_view locale,
                          int timeFormat) const;
  std::string fullDate(std::int64_t ms, std::string_view locale, int timeFormat) const;
  std::string relativeTime(std::int64_t ms, std::string_view locale, int timeFormat,
                           std::int64_t nowMs) const;
  // "today" on the same local calendar day, else "past" or "future".
  std::string tense(std::int64_t ms, std::int64_t nowMs) const;

  // Local calendar day number of a time (days since an epoch, in the formatter's zone).
  std::int64_t localDay(std::int64_t ms) const;

  // A time the client can show (within the range of a JavaScript date).
  static bool isValidTime(std::int64_t ms);

 private:
  std::string formatSkeleton(std::int64_t ms, std::string_view skeleton, std::string_view locale,
                             int timeFormat) const;

  std::unique_ptr<icu::TimeZone> zone_;
  mutable std::map<std::tuple<std::string, int, std::string>,
                   std::unique_ptr<icu::SimpleDateFormat>, std::less<>>
      formats_;
};

}  // namespace nerix::markdown
