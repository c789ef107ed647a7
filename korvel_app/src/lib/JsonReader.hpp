#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <string>
#include <string_view>

#include "lib/JsonField.hpp"
#include "lib/NerixError.hpp"
#include "snowflake/Snowflake.hpp"

namespace nerix {

// Strict readers of wire members. A member of the wrong type raises JsonTypeError naming the
// member and what it held, so a malformed payload is reported and skipped instead of being half
// applied or crashing the client.
class JsonReader {
 public:
  // `context` names the payload in error messages, e.g. "MESSAGE_CREATE".
  JsonReader(const boost::json::object& object, std::string context)
      : object_(object), context_(std::move(context)) {}

  // Throws JsonTypeError when `value` is not an object.
  static JsonReader of(const boost::json::value& value, std::string context);

  bool has(std::string_view key) const { return object_.contains(key); }
  const boost::json::object& object() const { return object_; }

  JsonField<std::string> string(std::string_view key) const;
  // Integers only: a fraction, a string or an out-of-range number is a type error.
  JsonField<std::int64_t> integer(std::string_view key) const;
  JsonField<double> number(std::string_view key) const;
  JsonField<bool> boolean(std::string_view key) const;
  // Ids travel as canonical decimal strings.
  JsonField<Snowflake> snowflake(std::string_view key) const;
  // Objects and arrays are returned by reference into the payload, which must outlive them.
  JsonField<const boost::json::object*> objectMember(std::string_view key) const;
  JsonField<const boost::json::array*> array(std::string_view key) const;

  // The value of a member that must be present and non-null.
  std::string requireString(std::string_view key) const;
  std::int64_t requireInteger(std::string_view key) const;
  Snowflake requireSnowflake(std::string_view key) const;

 private:
  [[noreturn]] void fail(std::string_view key, std::string_view expected,
                         const boost::json::value& got) const;
  const boost::json::value* find(std::string_view key) const;

  const boost::json::object& object_;
  std::string context_;
};

// The JSON kind of a value, for messages: "string", "number", "object", …
std::string_view jsonKindName(const boost::json::value& value);

}  // namespace nerix
