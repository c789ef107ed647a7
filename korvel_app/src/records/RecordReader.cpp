/*
 * Reads typed members out of JSON record payloads and writes record values back to their wire
 * forms. RecordReader wraps a JsonReader and passes the plain kinds straight through. It checks
 * 32-bit integers, times, permission sets and lists itself, keeping the absent, null and value
 * states apart and throwing JsonTypeError through fail with the context and the member name.
 * parseIsoTime turns time text into Unix milliseconds, and the ...ToJson helpers turn times, ids
 * and lists back into JSON for the records' toJSON methods.
 */
#include "records/RecordReader.hpp"

#include <charconv>
#include <limits>

#include "date_utils/IsoDateTime.hpp"

namespace nerix {

// reader_ is declared before context_, so it is built from `context` before the move into context_
// empties it.
RecordReader::RecordReader(const boost::json::value& value, std::string context)
    : reader_(JsonReader::of(value, context)), context_(std::move(context)) {}

RecordReader::RecordReader(const boost::json::object& object, std::string context)
    : reader_(object, context), context_(std::move(context)) {}

// Every reader's error text comes from here: context "User" and key "flags" give `User: member
// "flags" is out of range`.
void RecordReader::fail(std::string_view key, std::string_view problem) const {
  throw JsonTypeError(context_ + ": member \"" + std::string(key) + "\" " + std::string(problem));
}

// Reads through the 64-bit integer reader and then narrows. Absent and null pass through
// unchanged, and a value outside the int32 range, such as 2147483648, throws instead of wrapping.
JsonField<std::int32_t> RecordReader::int32(std::string_view key) const {
  const auto field = reader_.integer(key);
  if (!field.hasValue()) {
    return field.isNull() ? JsonField<std::int32_t>::null() : JsonField<std::int32_t>{};
  }
  const auto value = field.value();
  if (value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max()) {
    fail(key, "is out of range");
  }
  return JsonField<std::int32_t>::of(static_cast<std::int32_t>(value));
}

// Absent and null both count as missing and throw "is required".
std::int32_t RecordReader::requireInt32(std::string_view key) const {
  const auto field = int32(key);
  if (!field.hasValue()) fail(key, "is required");
  return field.value();
}

// Absent stays absent. Null and "" both become null, so an empty string clears a time the same way
// null does. Any other text must parse, or the call throws.
JsonField<std::int64_t> RecordReader::time(std::string_view key) const {
  const auto field = reader_.string(key);
  if (field.isAbsent()) return {};
  if (field.isNull() || field.value().empty()) return JsonField<std::int64_t>::null();
  const auto parsed = parseIsoTime(field.value());
  if (!parsed) fail(key, "must be an ISO-8601 time");
  return JsonField<std::int64_t>::of(*parsed);
}

// Looks the member up in the raw object because it may be either text or a number. Decimal text
// goes through parsePermissionSet, an unsigned integer is taken as is, and a signed one only when
// it is non-negative. A negative number, unparsable text or any other kind reaches fail, which
// names the JSON kind it got.
JsonField<Permissions::PermissionSet> RecordReader::permissions(std::string_view key) const {
  const auto* value = reader_.object().if_contains(key);
  if (!value) return {};
  if (value->is_null()) return JsonField<Permissions::PermissionSet>::null();
  if (value->is_string()) {
    const auto parsed = Permissions::parsePermissionSet(value->get_string());
    if (parsed) return JsonField<Permissions::PermissionSet>::of(*parsed);
  } else if (value->is_uint64()) {
    return JsonField<Permissions::PermissionSet>::of(value->get_uint64());
  } else if (value->is_int64() && value->get_int64() >= 0) {
    return JsonField<Permissions::PermissionSet>::of(
        static_cast<Permissions::PermissionSet>(value->get_int64()));
  }
  fail(key, "must be a permission set, got " + std::string(jsonKindName(*value)));
}

namespace {

// Absent and null pass through. Otherwise each item goes through `read`, which throws on a bad
// item, so one bad entry fails the whole list rather than being skipped.
template <typename T, typename Read>
JsonField<std::vector<T>> readList(const RecordReader& reader, std::string_view key, Read read) {
  const auto field = reader.array(key);
  if (field.isAbsent()) return {};
  if (field.isNull()) return JsonField<std::vector<T>>::null();
  std::vector<T> values;
  values.reserve(field.value()->size());
  for (const auto& item : *field.value()) values.push_back(read(item));
  return JsonField<std::vector<T>>::of(std::move(values));
}

}  // namespace

JsonField<std::vector<Snowflake>> RecordReader::snowflakes(std::string_view key) const {
  // Each item must be a string that Snowflake::parse accepts; a bare number is rejected like any
  // other non-string.
  return readList<Snowflake>(*this, key, [&](const boost::json::value& item) {
    const auto* text = item.if_string();
    const auto parsed = text ? Snowflake::parse(*text) : std::nullopt;
    if (!parsed) fail(key, "must hold id strings, got " + std::string(jsonKindName(item)));
    return *parsed;
  });
}

JsonField<std::vector<std::string>> RecordReader::strings(std::string_view key) const {
  return readList<std::string>(*this, key, [&](const boost::json::value& item) {
    if (!item.is_string()) fail(key, "must hold strings, got " + std::string(jsonKindName(item)));
    return std::string(item.get_string());
  });
}

JsonField<std::vector<std::int32_t>> RecordReader::int32s(std::string_view key) const {
  return readList<std::int32_t>(*this, key, [&](const boost::json::value& item) {
    if (item.is_int64() && item.get_int64() >= std::numeric_limits<std::int32_t>::min() &&
        item.get_int64() <= std::numeric_limits<std::int32_t>::max()) {
      return static_cast<std::int32_t>(item.get_int64());
    }
    fail(key, "must hold integers, got " + std::string(jsonKindName(item)));
  });
}

// Copies the array once into an immutable shared block, so copies of a record can share it by
// pointer instead of copying the JSON again.
JsonField<std::shared_ptr<const boost::json::array>> RecordReader::frozenArray(
    std::string_view key) const {
  const auto field = reader_.array(key);
  if (field.isAbsent()) return {};
  if (field.isNull()) return JsonField<std::shared_ptr<const boost::json::array>>::null();
  return JsonField<std::shared_ptr<const boost::json::array>>::of(
      std::make_shared<const boost::json::array>(*field.value()));
}

namespace {

// Reads exactly `width` digits at `pos`.
bool digits(std::string_view text, std::size_t pos, std::size_t width, int& out) {
  if (pos + width > text.size()) return false;
  const auto* begin = text.data() + pos;
  // Each character is checked first because from_chars would take a leading '-', so "-1" in a
  // two-digit slot fails.
  for (std::size_t i = 0; i < width; ++i) {
    if (begin[i] < '0' || begin[i] > '9') return false;
  }
  return std::from_chars(begin, begin + width, out).ec == std::errc{};
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t y, int m, int d) {
  // Years are counted from March, so the leap day falls at the end of the year and January and
  // February belong to the year before.
  y -= m <= 2 ? 1 : 0;
  // Eras are 400-year cycles of 146097 days; the y - 399 makes the division round down for
  // negative years.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = y - era * 400;
  const auto doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const auto doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01: y 1969, era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 - 719468
  // = 0.
  return era * 146097 + doe - 719468;
}

}  // namespace

// Accepts one fixed layout, separated by 'T', 't' or a space, followed by an optional fraction and
// an optional zone. Without a zone the time is taken as UTC.
std::optional<std::int64_t> parseIsoTime(std::string_view text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // The year is read before the length check, so very short text fails there; the length check
  // then guards every fixed index up to 18.
  if (!digits(text, 0, 4, year) || text.size() < 19 || text[4] != '-' ||
      !digits(text, 5, 2, month) || text[7] != '-' || !digits(text, 8, 2, day) ||
      (text[10] != 'T' && text[10] != 't' && text[10] != ' ') || !digits(text, 11, 2, hour) ||
      text[13] != ':' || !digits(text, 14, 2, minute) || text[16] != ':' ||
      !digits(text, 17, 2, second)) {
    return std::nullopt;
  }
  // Second 60 is accepted and rolls into the next minute; the day is not checked against the
  // month.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) {
    return std::nullopt;
  }
  std::size_t pos = 19;
  std::int64_t millis = 0;
  // Fraction digits are weighted 100, 10, 1 and then 0, so ".5" adds 500 ms and ".123456" adds
  // 123, truncating past milliseconds.
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    const auto start = pos;
    int scale = 100;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      millis += (text[pos] - '0') * scale;
      scale /= 10;
      ++pos;
    }
    if (pos == start) return std::nullopt;
  }
  std::int64_t offsetMinutes = 0;
  if (pos < text.size() && (text[pos] == 'Z' || text[pos] == 'z')) {
    ++pos;
  } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    int offsetHours = 0, offsetMins = 0;
    // Both "+02:00" and "+0200" are read; the colon decides where the minutes start and how far
    // pos moves.
    const bool colon = pos + 3 < text.size() && text[pos + 3] == ':';
    if (!digits(text, pos + 1, 2, offsetHours) ||
        !digits(text, pos + (colon ? 4 : 3), 2, offsetMins)) {
      return std::nullopt;
    }
    offsetMinutes = (offsetHours * 60 + offsetMins) * (text[pos] == '-' ? -1 : 1);
    pos += colon ? 6 : 5;
  }
  // Any trailing text makes the whole string invalid.
  if (pos != text.size()) return std::nullopt;
  const auto days = daysFromCivil(year, month, day);
  // "1970-01-02T00:00:00.5+01:00" gives days 1 and seconds 86400 - 3600 = 82800, so 82800500 ms.
  const auto seconds = days * 86400 + hour * 3600 + minute * 60 + second - offsetMinutes * 60;
  return seconds * 1000 + millis;
}

// An unset time is written as JSON null, a set one as ISO text from formatIsoDateTime.
boost::json::value timeToJson(const std::optional<std::int64_t>& unixMs) {
  if (!unixMs) return nullptr;
  return boost::json::value(formatIsoDateTime(*unixMs));
}

boost::json::value idToJson(const std::optional<Snowflake>& id) {
  if (!id) return nullptr;
  return boost::json::value(id->toString());
}

boost::json::array idsToJson(const std::vector<Snowflake>& ids) {
  boost::json::array out;
  out.reserve(ids.size());
  for (const auto& id : ids) out.emplace_back(id.toString());
  return out;
}

boost::json::array stringsToJson(const std::vector<std::string>& values) {
  boost::json::array out;
  out.reserve(values.size());
  for (const auto& value : values) out.emplace_back(value);
  return out;
}

}  // namespace nerix
