/*
 * Keeps a bounded history of requests as JSON and strips credentials before anything is stored.
 * record lower-cases header names, redacts secret headers, joins repeated ones, rewrites the
 * target through redactedTarget, then appends the entry and drops the oldest entries once capacity
 * is exceeded. toJson copies the entries out in arrival order.
 */
#include "RequestLog.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

#include "WirePayloads.hpp"

namespace nerix::instance {
namespace {

// Matched against lower-cased header names, so these entries must stay lower case.
constexpr std::array<std::string_view, 3> kSecretHeaders{"authorization", "cookie",
                                                         "x-korvel-sudo-mode-jwt"};

constexpr std::string_view kRedacted = "[redacted]";
constexpr std::array<std::string_view, 3> kSecretParameters{"ticket", "token", "code"};
constexpr std::string_view kHandoffPrefix = "/api/v1/auth/handoff/";
constexpr std::string_view kHandoffSuffix = "/status";

// The target with the secrets it may carry replaced.
std::string redactedTarget(std::string_view target) {
  const auto question = target.find('?');
  std::string path(target.substr(0, question));
  // The size check demands at least one character between prefix and suffix:
  // "/api/v1/auth/handoff/abc/status" becomes "/api/v1/auth/handoff/[redacted]/status".
  if (path.starts_with(kHandoffPrefix) && path.ends_with(kHandoffSuffix) &&
      path.size() > kHandoffPrefix.size() + kHandoffSuffix.size()) {
    path = std::string(kHandoffPrefix) + std::string(kRedacted) + std::string(kHandoffSuffix);
  }
  if (question == std::string_view::npos) return path;
  std::string out = path + "?";
  std::string_view query = target.substr(question + 1);
  bool first = true;
  // Walks the &-separated pairs and compares names exactly, so "Token" or a percent-encoded name
  // is kept as sent. For example, "a=1&token=x" becomes "a=1&token=[redacted]"; a pair without '='
  // is its own name.
  while (true) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const std::string_view name = pair.substr(0, pair.find('='));
    if (!first) out += '&';
    first = false;
    const bool secret = std::find(kSecretParameters.begin(), kSecretParameters.end(), name) !=
                        kSecretParameters.end();
    out += secret ? std::string(name) + "=" + std::string(kRedacted) : std::string(pair);
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return out;
}

std::string lowerCase(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

void RequestLog::record(const ApiRequest& request, std::optional<Snowflake> sessionUser,
                        std::optional<int> faultId) {
  boost::json::object headers;
  for (const auto& [rawName, value] : request.headers) {
    const std::string name = lowerCase(rawName);
    const bool secret =
        std::find(kSecretHeaders.begin(), kSecretHeaders.end(), name) != kSecretHeaders.end();
    const std::string shown = secret ? std::string(kRedacted) : value;
    // Repeated headers are joined as HTTP allows.
    if (auto* existing = headers.if_contains(name)) {
      // Every stored value is a string, so get_string holds; two "a" and "b" values become "a, b".
      existing->get_string().append(", ").append(shown);
    } else {
      headers[name] = shown;
    }
  }
  entries_.push_back(boost::json::object{
      {"method", request.method},
      {"target", redactedTarget(request.target)},
      {"headers", std::move(headers)},
      {"body_size", request.body.size()},
      {"user_id",
       sessionUser ? boost::json::value(idText(*sessionUser)) : boost::json::value(nullptr)},
      {"fault_id", faultId ? boost::json::value(*faultId) : boost::json::value(nullptr)},
  });
  while (entries_.size() > capacity_) entries_.pop_front();
}

boost::json::array RequestLog::toJson() const {
  return boost::json::array(entries_.begin(), entries_.end());
}

}  // namespace nerix::instance
