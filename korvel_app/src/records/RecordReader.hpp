#pragma once

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <boost/json/value_from.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "constants/Permissions.hpp"
#include "lib/JsonField.hpp"
#include "lib/JsonReader.hpp"
#include "snowflake/Snowflake.hpp"

namespace nerix {

// JsonReader plus the member kinds records read: times, permission sets and lists. Every reader
// keeps the absent/null/value distinction and raises JsonTypeError naming the member.
class RecordReader {
 public:
  // Throws JsonTypeError when `value` is not an object.
  RecordReader(const boost::json::value& value, std::string context);
  RecordReader(const boost::json::object& object, std::string context);

  const JsonReader& json() const { return reader_; }
  const std::string& context() const { return context_; }
  bool has(std::string_view key) const { return reader_.has(key); }

  JsonField<std::string> string(std::string_view key) const { return reader_.string(key); }
  JsonField<std::int64_t> integer(std::string_view key) const { return reader_.integer(key); }
  JsonField<bool> boolean(std::string_view key) const { return reader_.boolean(key); }
  JsonField<Snowflake> snowflake(std::string_view key) const { return reader_.snowflake(key); }
  JsonField<const boost::json::object*> object(std::string_view key) const {
    return reader_.objectMember(key);
  }
  JsonField<const boost::json::array*> array(std::string_view key) const {
    return reader_.array(key);
  }
  // A 32-bit integer (colours, counts, enumerations).
  JsonField<std::int32_t> int32(std::string_view key) const;
  // An ISO-8601 time as Unix milliseconds; an empty string counts as null.
  JsonField<std::int64_t> time(std::string_view key) const;
  // A permission set: decimal text on the wire (a plain number is accepted too).
  JsonField<Permissions::PermissionSet> permissions(std::string_view key) const;
  JsonField<std::vector<Snowflake>> snowflakes(std::string_view key) const;
  JsonField<std::vector<std::string>> strings(std::string_view key) const;
  JsonField<std::vector<std::int32_t>> int32s(std::string_view key) const;
  // A frozen copy of a nested list, shared between the records that derive from one another.
  JsonField<std::shared_ptr<const boost::json::array>> frozenArray(std::string_view key) const;

  std::string requireString(std::string_view key) const { return reader_.requireString(key); }
  Snowflake requireSnowflake(std::string_view key) const { return reader_.requireSnowflake(key); }
  std::int32_t requireInt32(std::string_view key) const;

  [[noreturn]] void fail(std::string_view key, std::string_view problem) const;

 private:
  JsonReader reader_;
  std::string context_;
};

// Unix milliseconds of an ISO-8601 date-time ("2024-05-01T10:00:00.123+02:00", "…Z"); nullopt
// for anything else.
std::optional<std::int64_t> parseIsoTime(std::string_view text);

// Wire forms used by every record's toJSON.
boost::json::value timeToJson(const std::optional<std::int64_t>& unixMs);
boost::json::value idToJson(const std::optional<Snowflake>& id);
boost::json::array idsToJson(const std::vector<Snowflake>& ids);
boost::json::array stringsToJson(const std::vector<std::string>& values);
template <typename T>
boost::json::value optionalToJson(const std::optional<T>& value) {
  if (!value) return nullptr;
  return boost::json::value(*value);
}

// withUpdates rules. *value*: a present, non-null member replaces. *key*: a present member
// replaces, null clears.
template <typename T, typename U>
void updateValue(T& current, const JsonField<U>& field) {
  if (field.hasValue()) current = field.value();
}
template <typename T>
void updateKey(std::optional<T>& current, const JsonField<T>& field) {
  if (!field.isAbsent()) current = field.optional();
}
// For members a record keeps in all three states: absent stays absent.
template <typename T>
void updateKeyField(JsonField<T>& current, const JsonField<T>& field) {
  if (!field.isAbsent()) current = field;
}
// A null update of a member the record lacks makes it present as null; a null update of a
// member it has keeps the value.
template <typename T>
void updateValueField(JsonField<T>& current, const JsonField<T>& field) {
  if (field.hasValue() || (field.isNull() && current.isAbsent())) current = field;
}
template <typename T>
bool sameField(const JsonField<T>& a, const JsonField<T>& b) {
  return a.state() == b.state() && a.optional() == b.optional();
}
// Writes a three-state member: nothing when absent.
template <typename T>
void putField(boost::json::object& out, std::string_view key, const JsonField<T>& field) {
  if (field.isAbsent()) return;
  if (field.isNull()) {
    out[key] = nullptr;
  } else {
    out[key] = boost::json::value_from(field.value());
  }
}

}  // namespace nerix
