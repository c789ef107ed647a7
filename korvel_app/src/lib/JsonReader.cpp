/*
 * Reads typed members out of one borrowed JSON object for the wire decoders. Each typed reader
 * looks its key up once and returns a three-state JsonField: absent when the key is missing, null
 * for an explicit JSON null, otherwise the converted value. A kind that doesn't match throws
 * JsonTypeError through fail. The require* methods wrap those readers and also reject absent and
 * null. Object and array members are handed out as pointers into the payload.
 */
#include "lib/JsonReader.hpp"

#include <cmath>
#include <limits>

namespace nerix {

// Folds the three numeric storage kinds into one "number", so messages describe the JSON text
// rather than how Boost stored it.
std::string_view jsonKindName(const boost::json::value& value) {
  switch (value.kind()) {
    case boost::json::kind::null:
      return "null";
    case boost::json::kind::bool_:
      return "boolean";
    case boost::json::kind::int64:
    case boost::json::kind::uint64:
    case boost::json::kind::double_:
      return "number";
    case boost::json::kind::string:
      return "string";
    case boost::json::kind::array:
      return "array";
    case boost::json::kind::object:
      return "object";
  }
  return "unknown";
}

// Checks the kind before calling get_object; the context prefixes the message, e.g.
// "MESSAGE_CREATE: expected an object, got array".
JsonReader JsonReader::of(const boost::json::value& value, std::string context) {
  if (!value.is_object()) {
    throw JsonTypeError(context + ": expected an object, got " + std::string(jsonKindName(value)));
  }
  return JsonReader(value.get_object(), std::move(context));
}

const boost::json::value* JsonReader::find(std::string_view key) const {
  return object_.if_contains(key);
}

// Builds messages such as `MESSAGE_CREATE: member "id" must be a string, got number`; being
// noreturn lets callers fall through it without returning a value.
void JsonReader::fail(std::string_view key, std::string_view expected,
                      const boost::json::value& got) const {
  throw JsonTypeError(context_ + ": member \"" + std::string(key) + "\" must be " +
                      std::string(expected) + ", got " + std::string(jsonKindName(got)));
}

JsonField<std::string> JsonReader::string(std::string_view key) const {
  const auto* value = find(key);
  if (!value) return {};
  if (value->is_null()) return JsonField<std::string>::null();
  if (!value->is_string()) fail(key, "a string", *value);
  return JsonField<std::string>::of(std::string(value->get_string()));
}

JsonField<std::int64_t> JsonReader::integer(std::string_view key) const {
  const auto* value = find(key);
  if (!value) return {};
  if (value->is_null()) return JsonField<std::int64_t>::null();
  // Boost stores non-negative integers above int64's maximum as uint64, so a uint64 is accepted
  // only when it fits; 9223372036854775808 is rejected.
  if (value->is_int64()) return JsonField<std::int64_t>::of(value->get_int64());
  if (value->is_uint64() &&
      value->get_uint64() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return JsonField<std::int64_t>::of(static_cast<std::int64_t>(value->get_uint64()));
  }
  if (value->is_double()) {
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    const double d = value->get_double();
    // Whole doubles in range are accepted, so 5.0 yields 5, while 5.5, NaN or 1e19 fall through to
    // fail.
    if (std::isfinite(d) && std::trunc(d) == d && d >= -9.2233720368547758e18 &&
        d < 9.2233720368547758e18) {
      return JsonField<std::int64_t>::of(static_cast<std::int64_t>(d));
    }
  }
  fail(key, "an integer", *value);
}

JsonField<double> JsonReader::number(std::string_view key) const {
  const auto* value = find(key);
  if (!value) return {};
  if (value->is_null()) return JsonField<double>::null();
  // Any of the three numeric kinds is accepted and converted to double.
  if (!value->is_number()) fail(key, "a number", *value);
  return JsonField<double>::of(value->to_number<double>());
}

JsonField<bool> JsonReader::boolean(std::string_view key) const {
  const auto* value = find(key);
  if (!value) return {};
  if (value->is_null()) return JsonField<bool>::null();
  if (!value->is_bool()) fail(key, "a boolean", *value);
  return JsonField<bool>::of(value->get_bool());
}

JsonField<Snowflake> JsonReader::snowflake(std::string_view key) const {
  const auto* value = find(key);
  if (!value) return {};
  if (value->is_null()) return JsonField<Snowflake>::null();
  if (!value->is_string()) fail(key, "an id string", *value);
  const auto parsed = Snowflake::parse(value->get_string());
  // The bad text is quoted, cut to its first 32 characters to keep the message short.
  if (!parsed) {
    throw JsonTypeError(context_ + ": member \"" + std::string(key) +
                        "\" must be an id string, got \"" +
                        std::string(std::string_view(value->get_string()).substr(0, 32)) + "\"");
  }
  return JsonField<Snowflake>::of(*parsed);
}

JsonField<const boost::json::object*> JsonReader::objectMember(std::string_view key) const {
  const auto* value = find(key);
  if (!value) return {};
  if (value->is_null()) return JsonField<const boost::json::object*>::null();
  if (!value->is_object()) fail(key, "an object", *value);
  return JsonField<const boost::json::object*>::of(&value->get_object());
}

JsonField<const boost::json::array*> JsonReader::array(std::string_view key) const {
  const auto* value = find(key);
  if (!value) return {};
  if (value->is_null()) return JsonField<const boost::json::array*>::null();
  if (!value->is_array()) fail(key, "an array", *value);
  return JsonField<const boost::json::array*>::of(&value->get_array());
}

namespace {

// Absent and null both count as missing; a type error from the underlying reader is thrown before
// this check is reached.
template <typename T>
const T& required(const JsonField<T>& field, const std::string& context, std::string_view key) {
  if (!field.hasValue()) {
    throw JsonTypeError(context + ": member \"" + std::string(key) + "\" is required");
  }
  return field.value();
}

}  // namespace

std::string JsonReader::requireString(std::string_view key) const {
  return required(string(key), context_, key);
}

std::int64_t JsonReader::requireInteger(std::string_view key) const {
  return required(integer(key), context_, key);
}

Snowflake JsonReader::requireSnowflake(std::string_view key) const {
  return required(snowflake(key), context_, key);
}

}  // namespace nerix
