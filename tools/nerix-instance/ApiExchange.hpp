#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nerix::instance {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One HTTP request as the instance's logic sees it, free of any transport type so that the
// routing, fault and model code compiles without the HTTP library.
struct ApiRequest {
  std::string method;  // upper case, e.g. "GET"
  std::string target;  // path and query as received
  HeaderList headers;  // names as received
  std::string body;
  bool fromLoopback = false;

  // Case-insensitive header lookup; empty when absent.
  [[nodiscard]] std::string_view header(std::string_view name) const;
  [[nodiscard]] bool hasHeader(std::string_view name) const;
  [[nodiscard]] std::string_view path() const;
  [[nodiscard]] std::string_view query() const;
};

struct ApiResponse {
  unsigned status = 200;
  std::string body;  // empty for no body
  std::string contentType = "application/json";
  HeaderList headers;
};

// An empty 204 answer.
inline ApiResponse noContent() {
  ApiResponse response;
  response.status = 204;
  return response;
}

// What the transport does with one request: answer, or misbehave as a scripted fault asks.
// Without a `response`, the answer is the routed one.
struct Reply {
  enum class Mode {
    Respond,       // send the answer
    Close,         // close the connection without answering
    CloseMidBody,  // send the answer's head and half its body, then close
    EndlessBody,   // send a 200 head and a chunked body that never ends
  };
  Mode mode = Mode::Respond;
  std::chrono::milliseconds delay{0};
  std::optional<ApiResponse> response;
};

}  // namespace nerix::instance
