#pragma once

#include <boost/json/value.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "ApiExchange.hpp"

namespace nerix::instance {

// One entry of the `errors` list of a validation failure.
struct FieldError {
  std::string path;
  std::string code;
  std::string message;
};

// A JSON answer with the given status.
ApiResponse jsonResponse(unsigned status, const boost::json::value& body);

// The service's error body: `code`, `message` and, for validation failures, `errors`.
ApiResponse errorResponse(unsigned status, std::string_view code, std::string_view message,
                          const std::vector<FieldError>& errors = {});

// 429 with `retry_after` in seconds in the body and the standard Retry-After header.
ApiResponse rateLimitResponse(double retryAfterSeconds, std::string_view message,
                              std::string_view code = "RATE_LIMITED");

}  // namespace nerix::instance
