#include "RequestLog.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

#include "WirePayloads.hpp"

namespace nerix::instance {
namespace {

constexpr std::array<std::string_view, 3> kSecretHeaders{"authorization", "cookie",
                                                         "x-korvel-sudo-mode-jwt"};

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
    const std::string shown = secret ? "[redacted]" : value;
    // Repeated headers are joined as HTTP allows.
    if (auto* existing = headers.if_contains(name)) {
      existing->get_string().append(", ").append(shown);
    } else {
      headers[name] = shown;
    }
  }
  entries_.push_back(boost::json::object{
      {"method", request.method},
      {"target", request.target},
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
