/*
 * Helpers that route handlers use to read requests and to fail. Each failure builds an error
 * response and throws it inside ApiFailure, so a value these helpers return has already passed its
 * checks. The body readers check the content type and the JSON shape, and the string readers turn
 * a member of the wrong type into a field error.
 */
#include "RequestBody.hpp"

#include <boost/json/parse.hpp>
#include <charconv>

namespace nerix::instance {

namespace json = boost::json;

void failWith(unsigned status, std::string_view code, std::string_view message,
              const std::vector<FieldError>& errors) {
  throw ApiFailure{errorResponse(status, code, message, errors)};
}

void failField(std::string path, std::string code, std::string message) {
  failWith(400, "INVALID_FORM_BODY", "Invalid form body",
           {FieldError{std::move(path), std::move(code), std::move(message)}});
}

// Only a whole decimal string counts: "123" gives 123, while "", "12a" or a number too large for
// Snowflake give nothing.
std::optional<Snowflake> parseSnowflake(std::string_view text) {
  Snowflake id = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return id;
}

json::object jsonBody(const ApiRequest& request) {
  // A substring test, so "application/json; charset=utf-8" passes too.
  if (request.header("content-type").find("application/json") == std::string_view::npos) {
    failWith(400, "BAD_REQUEST", "Content-Type must be application/json");
  }
  boost::system::error_code error;
  json::value body = json::parse(request.body, error);
  if (error) failWith(400, "BAD_REQUEST", "The body is not valid JSON");
  if (!body.is_object()) failWith(400, "BAD_REQUEST", "The body must be a JSON object");
  return std::move(body.get_object());
}

json::object optionalJsonBody(const ApiRequest& request) {
  // Only a body of zero bytes counts as absent; a whitespace-only body still goes through jsonBody
  // and its checks.
  if (request.body.empty()) return {};
  return jsonBody(request);
}

std::optional<std::string> optionalString(const json::object& body, std::string_view key) {
  const auto* value = body.if_contains(key);
  if (value == nullptr || value->is_null()) return std::nullopt;
  if (!value->is_string()) failField(std::string(key), "BASE_TYPE_STRING", "Must be a string");
  return std::string(value->get_string());
}

std::string requiredString(const json::object& body, std::string_view key) {
  // A member present as null counts as missing here, just like an absent one.
  auto value = optionalString(body, key);
  if (!value) failField(std::string(key), "BASE_TYPE_REQUIRED", "This field is required");
  return std::move(*value);
}

ClientInfo clientInfoOf(const ApiRequest& request) {
  const std::string_view agent = request.header("user-agent");
  // Order matters: Android agents also name Linux, iOS agents also name Mac OS X.
  static constexpr std::pair<std::string_view, std::string_view> kSystems[] = {
      {"Windows", "Windows"}, {"Android", "Android"}, {"iPhone", "iOS"},    {"iPad", "iOS"},
      {"Mac OS X", "macOS"},  {"Macintosh", "macOS"}, {"CrOS", "ChromeOS"}, {"Linux", "Linux"},
  };
  ClientInfo info{"Unknown", "Unknown"};
  // The first entry that matches wins, so table order decides: an Android agent that also names
  // Linux is reported as Android.
  for (const auto& [needle, name] : kSystems) {
    if (agent.find(needle) != std::string_view::npos) {
      info.os = name;
      break;
    }
  }
  const std::string_view platform = request.header("x-korvel-platform");
  // An empty platform header, or one longer than 32 characters, leaves "Unknown".
  if (!platform.empty() && platform.size() <= 32) info.platform = platform;
  return info;
}

}  // namespace nerix::instance
