/*
 * Holds scripted failures for the instance. JSON descriptions are checked and turned into Fault
 * values, then stored in insertion order with increasing ids. Each request is matched against them
 * by method and path pattern. take returns a copy of the first match and counts down its remaining
 * uses, erasing it at zero; faults without a count stay until remove or clear. toJson renders
 * faults back with the kind's relevant members.
 */
#include "FaultTable.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <utility>

#include "PathPattern.hpp"

namespace nerix::instance {
namespace {

namespace json = boost::json;

// Maps kind names on the wire to enum values. Parsing searches it by name and kindName searches it
// by value. A Kind missing from this table could not be parsed and would print as "status".
constexpr std::array<std::pair<std::string_view, Fault::Kind>, 7> kKinds{{
    {"status", Fault::Kind::Status},
    {"rate_limit", Fault::Kind::RateLimit},
    {"close", Fault::Kind::Close},
    {"close_mid_body", Fault::Kind::CloseMidBody},
    {"endless_body", Fault::Kind::EndlessBody},
    {"delay", Fault::Kind::Delay},
    {"respond", Fault::Kind::Respond},
}};

// Upper bound for delay_ms: 600000 ms, which is ten minutes.
constexpr std::int64_t kMaxDelayMs = 600'000;

std::string_view kindName(Fault::Kind kind) {
  for (const auto& [name, value] : kKinds) {
    if (value == kind) return name;
  }
  return "status";
}

// Error code and message of an injected status when the fault names none.
std::pair<std::string_view, std::string_view> defaultError(unsigned status) {
  // Statuses not listed get a generic code by class, both with the message "Injected failure".
  // Example: 418 gives GENERAL_ERROR and 500 gives INTERNAL_SERVER_ERROR.
  switch (status) {
    case 400:
      return {"BAD_REQUEST", "Bad request"};
    case 401:
      return {"UNAUTHORIZED", "401: Unauthorized"};
    case 403:
      return {"FORBIDDEN", "Forbidden"};
    case 404:
      return {"NOT_FOUND", "Not found"};
    case 502:
      return {"BAD_GATEWAY", "Bad gateway"};
    case 503:
      return {"SERVICE_UNAVAILABLE", "Service unavailable"};
    case 504:
      return {"GATEWAY_TIMEOUT", "Gateway timeout"};
    default:
      return {status >= 500 ? "INTERNAL_SERVER_ERROR" : "GENERAL_ERROR", "Injected failure"};
  }
}

// Treats an explicit null like an absent key, so {"status": null} takes the default.
const json::value* member(const json::object& object, std::string_view key) {
  const auto* value = object.if_contains(key);
  return value != nullptr && !value->is_null() ? value : nullptr;
}

// The fallback is used only when the key is absent or null; any other non-string value throws.
std::string stringMember(const json::object& object, std::string_view key, std::string fallback) {
  const auto* value = member(object, key);
  if (value == nullptr) return fallback;
  if (!value->is_string()) throw InvalidFaultError(std::string(key) + " must be a string");
  return std::string(value->get_string());
}

// if_int64 succeeds only for values stored as int64, so 500.0 is rejected even though it is within
// range.
std::optional<std::int64_t> integerMember(const json::object& object, std::string_view key,
                                          std::int64_t min, std::int64_t max) {
  const auto* value = member(object, key);
  if (value == nullptr) return std::nullopt;
  const auto number = value->if_int64();
  if (number == nullptr || *number < min || *number > max) {
    throw InvalidFaultError(std::string(key) + " must be an integer from " + std::to_string(min) +
                            " to " + std::to_string(max));
  }
  return *number;
}

Fault parseFault(const json::value& description) {
  if (!description.is_object()) throw InvalidFaultError("a fault must be an object");
  const auto& object = description.get_object();
  Fault fault;
  // Method defaults to "*". It is upper-cased so that "get" matches GET, because take compares it
  // verbatim with the request method.
  fault.method = stringMember(object, "method", "*");
  std::transform(fault.method.begin(), fault.method.end(), fault.method.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  fault.path = stringMember(object, "path", "");
  // Only the leading slash is checked here; the rest of the pattern syntax is left to matchPath.
  if (fault.path.empty() || fault.path.front() != '/') {
    throw InvalidFaultError("path must be a path pattern starting with /");
  }
  const std::string kind = stringMember(object, "kind", "");
  const auto known = std::find_if(kKinds.begin(), kKinds.end(),
                                  [&](const auto& entry) { return entry.first == kind; });
  if (known == kKinds.end()) {
    throw InvalidFaultError(
        "kind must be one of status, rate_limit, close, close_mid_body, endless_body, delay, "
        "respond");
  }
  fault.kind = known->second;
  // Respond faults accept 100..599 and default to 200. Every other kind accepts 400..599 and
  // defaults to 500, even kinds that never send a status. Example: kind "status" with no status
  // gives 500, INTERNAL_SERVER_ERROR, "Injected failure".
  fault.status = static_cast<unsigned>(
      integerMember(object, "status", fault.kind == Fault::Kind::Respond ? 100 : 400, 599)
          .value_or(fault.kind == Fault::Kind::Respond ? 200 : 500));
  if (fault.kind == Fault::Kind::Respond) {
    // body and headers are read only for Respond and ignored for every other kind. Headers are
    // kept in the order of the JSON object.
    if (const auto* body = member(object, "body")) fault.body = *body;
    if (const auto* headers = member(object, "headers")) {
      if (!headers->is_object()) throw InvalidFaultError("headers must be an object of strings");
      for (const auto& [name, value] : headers->get_object()) {
        if (!value.is_string()) throw InvalidFaultError("headers must be an object of strings");
        fault.headers.emplace_back(std::string(name), std::string(value.get_string()));
      }
    }
  }
  // Defaults come from the final status, so status 404 with no code gives NOT_FOUND.
  const auto [code, message] = defaultError(fault.status);
  fault.code = stringMember(object, "code", std::string(code));
  fault.message = stringMember(object, "message", std::string(message));
  // For rate_limit, code and message are read again with the rate-limit defaults, replacing the
  // status-based ones. Values given explicitly come out the same either way.
  if (fault.kind == Fault::Kind::RateLimit) {
    fault.code = stringMember(object, "code", "RATE_LIMITED");
    fault.message = stringMember(object, "message", "You are being rate limited.");
  }
  // retry_after is accepted for any kind, but only rate_limit output shows it. It must be finite
  // and at least 0, and may be fractional such as 0.5. When absent, the struct's 1.0 stays.
  if (const auto* retryAfter = member(object, "retry_after")) {
    if (!retryAfter->is_number() || !std::isfinite(retryAfter->to_number<double>()) ||
        retryAfter->to_number<double>() < 0) {
      throw InvalidFaultError("retry_after must be a number of seconds, at least 0");
    }
    fault.retryAfter = retryAfter->to_number<double>();
  }
  fault.delay =
      std::chrono::milliseconds(integerMember(object, "delay_ms", 0, kMaxDelayMs).value_or(0));
  // Without times, remaining stays empty and the fault applies without limit. With times, the
  // count is 1..1000000.
  if (const auto times = integerMember(object, "times", 1, 1'000'000)) {
    fault.remaining = static_cast<int>(*times);
  }
  return fault;
}

}  // namespace

// Every item is parsed before any is stored. An invalid element anywhere in an array throws
// InvalidFaultError and leaves the table unchanged. Ids are given only after all items have
// parsed, and the returned copies carry them.
std::vector<Fault> FaultTable::add(const json::value& description) {
  std::vector<Fault> added;
  if (description.is_array()) {
    for (const auto& item : description.get_array()) added.push_back(parseFault(item));
  } else {
    added.push_back(parseFault(description));
  }
  for (auto& fault : added) {
    fault.id = nextId_++;
    faults_.push_back(fault);
  }
  return added;
}

// The first match in insertion order wins, so an earlier broad pattern shadows later ones. The
// copy is taken before the count-down, so its remaining shows the count before this use. Example:
// times 1 returns remaining 1 and the fault is erased.
std::optional<Fault> FaultTable::take(std::string_view method, std::string_view path) {
  const auto match = std::find_if(faults_.begin(), faults_.end(), [&](const Fault& fault) {
    return (fault.method == "*" || fault.method == method) && matchPath(fault.path, path);
  });
  if (match == faults_.end()) return std::nullopt;
  Fault fault = *match;
  if (match->remaining && --*match->remaining == 0) faults_.erase(match);
  return fault;
}

// Reports whether any fault with that id existed. add gives ids from an increasing counter, so at
// most one can match.
bool FaultTable::remove(int id) {
  return std::erase_if(faults_, [&](const Fault& fault) { return fault.id == id; }) > 0;
}

void FaultTable::clear() {
  faults_.clear();
}

json::array FaultTable::toJson() const {
  json::array list;
  for (const auto& fault : faults_) list.push_back(toJson(fault));
  return list;
}

// id, method, path, kind, delay_ms and times are always present; times is null when unlimited and
// otherwise the uses still left. status, code, message, body and retry_after appear only for the
// kinds that use them.
json::object FaultTable::toJson(const Fault& fault) {
  json::object object{
      {"id", fault.id},
      {"method", fault.method},
      {"path", fault.path},
      {"kind", kindName(fault.kind)},
      {"delay_ms", fault.delay.count()},
      {"times", fault.remaining ? json::value(*fault.remaining) : json::value(nullptr)},
  };
  if (fault.kind == Fault::Kind::Status) {
    object["status"] = fault.status;
    object["code"] = fault.code;
    object["message"] = fault.message;
  }
  if (fault.kind == Fault::Kind::Respond) {
    object["status"] = fault.status;
    object["body"] = fault.body;
  }
  if (fault.kind == Fault::Kind::RateLimit) {
    object["retry_after"] = fault.retryAfter;
    object["code"] = fault.code;
    object["message"] = fault.message;
  }
  return object;
}

}  // namespace nerix::instance
