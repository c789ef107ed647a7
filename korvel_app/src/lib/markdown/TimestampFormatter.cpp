/*
 * Turns a Unix timestamp into the texts of a message timestamp: the chosen style, a full-date
 * tooltip, a relative phrase and a tense word. Absolute texts go through formatSkeleton, which
 * maps a skeleton to the locale's best ICU pattern. Each pattern is bound to the formatter's zone
 * and cached per locale, hour setting and skeleton. Relative texts and tense compare local
 * calendar days from localDay, then fall back to elapsed time. The zone is fixed at construction,
 * and every cached format uses it.
 */
#include "lib/markdown/TimestampFormatter.hpp"

#include <unicode/calendar.h>
#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>
#include <cstdlib>

namespace nerix::markdown {

namespace {

constexpr std::int64_t SECOND_MS = 1000;
constexpr std::int64_t MINUTE_MS = 60 * SECOND_MS;
constexpr std::int64_t HOUR_MS = 60 * MINUTE_MS;
constexpr std::int64_t DAY_MS = 24 * HOUR_MS;
// The range of a JavaScript date.
constexpr std::int64_t MAX_TIME_MS = 8'640'000'000'000'000;

// ICU skeletons of the styles: "j" is the locale's hour, replaced by "h" or "H" when the user
// chose a clock.
std::string_view skeletonOf(TimestampStyle style) {
  switch (style) {
    case TimestampStyle::ShortTime:
      return "jm";
    case TimestampStyle::LongTime:
      return "jms";
    case TimestampStyle::ShortDate:
      return "yMd";
    case TimestampStyle::LongDate:
      return "yMMMMd";
    case TimestampStyle::ShortDateTime:
      return "yMMMMdjm";
    case TimestampStyle::LongDateTime:
      return "yMMMMEEEEdjm";
    case TimestampStyle::ShortDateShortTime:
      return "yMdjm";
    case TimestampStyle::ShortDateMediumTime:
      return "yMdjms";
    case TimestampStyle::RelativeTime:
      return "yMMMMdjm";
  }
  // Reached only for a value outside the listed enumerators; it matches the RelativeTime skeleton.
  return "yMMMMdjm";
}

constexpr std::string_view FULL_DATE_SKELETON = "yMMMMEEEEdjms";
// Hours and minutes for the "Today at" and "Yesterday at" phrases.
constexpr std::string_view TIME_SKELETON = "jmm";

std::string toUtf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::string numbered(std::string_view prefix, std::int64_t count, std::string_view suffix) {
  return std::string(prefix) + std::to_string(count) + std::string(suffix);
}

// Whole units of a distance, taken as an absolute value first: 2.2 days are 2 days either way.
std::int64_t wholeUnits(std::int64_t distanceMs, std::int64_t unitMs) {
  return std::llabs(distanceMs) / unitMs;
}

}  // namespace

TimestampFormatter::TimestampFormatter(std::string_view timeZone) {
  if (timeZone.empty()) {
    zone_.reset(icu::TimeZone::createDefault());
  } else {
    zone_.reset(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(
        icu::StringPiece(timeZone.data(), static_cast<std::int32_t>(timeZone.size())))));
  }
}

TimestampFormatter::~TimestampFormatter() = default;

bool TimestampFormatter::isValidTime(std::int64_t ms) {
  return ms >= -MAX_TIME_MS && ms <= MAX_TIME_MS;
}

std::string TimestampFormatter::formatSkeleton(std::int64_t ms, std::string_view skeleton,
                                               std::string_view locale, int timeFormat) const {
  std::string effective(skeleton);
  // Any other timeFormat leaves "j" for ICU to resolve from the locale. Example: LongTime "jms"
  // with timeFormat 2 becomes "Hms", a 24-hour pattern.
  if (timeFormat == 1 || timeFormat == 2) {
    for (auto& c : effective) {
      if (c == 'j') c = timeFormat == 1 ? 'h' : 'H';
    }
  }
  // The key holds the rewritten skeleton, so timeFormat 0 and 1 are cached separately even where
  // the locale's own hour is already 12-hour.
  auto key = std::make_tuple(std::string(locale), timeFormat, effective);
  auto found = formats_.find(key);
  if (found == formats_.end()) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale icuLocale = icu::Locale::forLanguageTag(
        icu::StringPiece(locale.data(), static_cast<std::int32_t>(locale.size())), status);
    // Each failure returns an empty string before anything is cached, so the same request asks ICU
    // again on the next call. Callers treat an empty result as a failure.
    if (U_FAILURE(status)) return {};
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(icuLocale, status));
    if (U_FAILURE(status) || !generator) return {};
    const auto pattern = generator->getBestPattern(
        icu::UnicodeString::fromUTF8(
            icu::StringPiece(effective.data(), static_cast<std::int32_t>(effective.size()))),
        status);
    if (U_FAILURE(status)) return {};
    auto format = std::make_unique<icu::SimpleDateFormat>(pattern, icuLocale, status);
    if (U_FAILURE(status)) return {};
    // Binds the formatter's zone, so every cached format renders in it.
    format->setTimeZone(*zone_);
    found = formats_.emplace(std::move(key), std::move(format)).first;
  }
  icu::UnicodeString out;
  // UDate counts milliseconds since the epoch, as `ms` does.
  found->second->format(static_cast<UDate>(ms), out);
  return toUtf8(out);
}

std::int64_t TimestampFormatter::localDay(std::int64_t ms) const {
  UErrorCode status = U_ZERO_ERROR;
  icu::GregorianCalendar calendar(*zone_, status);
  // If ICU fails, this falls back to whole days since the epoch by integer division.
  if (U_FAILURE(status)) return ms / DAY_MS;
  calendar.setTime(static_cast<UDate>(ms), status);
  // Returns a Julian day number in the zone's local time, so two times share a day exactly when
  // they fall on one local date.
  const auto day = calendar.get(UCAL_JULIAN_DAY, status);
  return U_FAILURE(status) ? ms / DAY_MS : day;
}

std::string TimestampFormatter::formatStyle(std::int64_t ms, TimestampStyle style,
                                            std::string_view locale, int timeFormat) const {
  return formatSkeleton(ms, skeletonOf(style), locale, timeFormat);
}

std::string TimestampFormatter::fullDate(std::int64_t ms, std::string_view locale,
                                         int timeFormat) const {
  return formatSkeleton(ms, FULL_DATE_SKELETON, locale, timeFormat);
}

std::string TimestampFormatter::tense(std::int64_t ms, std::int64_t nowMs) const {
  if (localDay(ms) == localDay(nowMs)) return "today";
  return ms < nowMs ? "past" : "future";
}

std::string TimestampFormatter::relativeTime(std::int64_t ms, std::string_view locale,
                                             int timeFormat, std::int64_t nowMs) const {
  const auto day = localDay(ms);
  const auto today = localDay(nowMs);
  // Only these two cases use calendar days. Because they come first, a time later today reads
  // "Today at …", not "in 3 hours".
  if (day == today) return "Today at " + formatSkeleton(ms, TIME_SKELETON, locale, timeFormat);
  if (day == today - 1) {
    return "Yesterday at " + formatSkeleton(ms, TIME_SKELETON, locale, timeFormat);
  }

  // From here only elapsed time counts, largest unit first. Examples: 40 days ago gives 40/30 = 1
  // month, "last month". 400 days ahead gives "next year". Tomorrow at a time 3 hours away has 0
  // whole days and reads "in 3 hours". 30 hours back, two local dates ago, has 1 whole day and
  // reads "yesterday".
  const std::int64_t distance = ms - nowMs;
  const bool future = distance > 0;
  const auto days = wholeUnits(distance, DAY_MS);
  // Years and months are fixed spans of 365 and 30 days, not calendar lengths.
  if (days >= 365) {
    const auto years = days / 365;
    if (future) return years == 1 ? "next year" : numbered("in ", years, " years");
    return years == 1 ? "last year" : numbered("", years, " years ago");
  }
  if (days >= 30) {
    const auto months = days / 30;
    if (future) return months == 1 ? "next month" : numbered("in ", months, " months");
    return months == 1 ? "last month" : numbered("", months, " months ago");
  }
  if (days >= 7) {
    const auto weeks = days / 7;
    if (future) return weeks == 1 ? "next week" : numbered("in ", weeks, " weeks");
    return weeks == 1 ? "last week" : numbered("", weeks, " weeks ago");
  }
  if (days > 0) {
    if (future) {
      if (days == 1) return "tomorrow";
      return days == 2 ? "in two days" : numbered("in ", days, " days");
    }
    if (days == 1) return "yesterday";
    return days == 2 ? "two days ago" : numbered("", days, " days ago");
  }
  if (const auto hours = wholeUnits(distance, HOUR_MS); hours > 0) {
    if (future) return hours == 1 ? "in one hour" : numbered("in ", hours, " hours");
    return hours == 1 ? "one hour ago" : numbered("", hours, " hours ago");
  }
  if (const auto minutes = wholeUnits(distance, MINUTE_MS); minutes > 0) {
    if (future) return minutes == 1 ? "in one minute" : numbered("in ", minutes, " minutes");
    return minutes == 1 ? "one minute ago" : numbered("", minutes, " minutes ago");
  }
  // Less than a whole second ahead reads "now"; less than a whole second behind reads "just now".
  const auto seconds = wholeUnits(distance, SECOND_MS);
  if (future) {
    if (seconds == 0) return "now";
    return seconds == 1 ? "in one second" : numbered("in ", seconds, " seconds");
  }
  if (seconds == 0) return "just now";
  return seconds == 1 ? "one second ago" : numbered("", seconds, " seconds ago");
}

FormattedTimestamp TimestampFormatter::format(std::int64_t seconds, TimestampStyle style,
                                              std::string_view locale, int timeFormat,
                                              std::int64_t nowMs) const {
  FormattedTimestamp out;
  // Checked before multiplying, so seconds * 1000 cannot overflow. The bound is the JavaScript
  // date range in seconds, 8.64e12.
  const bool representable = seconds >= -MAX_TIME_MS / 1000 && seconds <= MAX_TIME_MS / 1000;
  const std::int64_t ms = representable ? seconds * 1000 : 0;
  if (!representable || !isValidTime(ms)) {
    out.text = std::to_string(seconds);
    return out;
  }
  // The relative phrase is always computed, since it serves both as the RelativeTime text and as
  // its own field.
  out.relative = relativeTime(ms, locale, timeFormat, nowMs);
  out.text = style == TimestampStyle::RelativeTime ? out.relative
                                                   : formatStyle(ms, style, locale, timeFormat);
  // The tooltip and the relative phrase stay filled even when the text falls back to the raw
  // number. `valid` and `tense` are set only on success.
  out.tooltip = fullDate(ms, locale, timeFormat);
  if (out.text.empty()) {
    // The locale's data failed us: the number is still true.
    out.text = std::to_string(seconds);
    return out;
  }
  out.valid = true;
  out.tense = tense(ms, nowMs);
  return out;
}

}  // namespace nerix::markdown
