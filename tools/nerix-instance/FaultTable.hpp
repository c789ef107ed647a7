#pragma once

#include <boost/json/array.hpp>
#include <boost/json/value.hpp>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace nerix::instance {

// One scripted failure: requests whose method and path match are answered badly on purpose.
struct Fault {
  enum class Kind {
    Status,        // answer `status` with the error body (`code`, `message`)
    RateLimit,     // answer 429 with `retry_after`
    Close,         // close the connection without answering (the request is not processed)
    CloseMidBody,  // process the request, send the head and half the body, then close
    EndlessBody,   // answer 200 with a body that never ends
    Delay,         // answer normally, after `delay`
    Respond,       // answer `status` with the given JSON `body` and `headers` (any status)
  };

  int id = 0;
  std::string method = "*";  // "*" matches every method
  std::string path;          // pattern, see matchPath()
  Kind kind = Kind::Status;
  unsigned status = 500;
  std::string code;
  std::string message;
  double retryAfter = 1.0;  // seconds
  std::chrono::milliseconds delay{0};
  std::optional<int> remaining;  // how many more requests it applies to; unlimited when absent
  boost::json::value body;       // Respond: the JSON answer (null for none)
  std::vector<std::pair<std::string, std::string>> headers;  // Respond: extra headers
};

// Thrown for a fault description that cannot be used; the message says which member is wrong.
struct InvalidFaultError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The active faults, first added first matched.
class FaultTable {
 public:
  // Adds one fault object or an array of them; returns the added faults. All or nothing.
  std::vector<Fault> add(const boost::json::value& description);
  // The fault for this request, if any; counts the use against `times`.
  std::optional<Fault> take(std::string_view method, std::string_view path);
  bool remove(int id);
  void clear();
  [[nodiscard]] boost::json::array toJson() const;

  [[nodiscard]] static boost::json::object toJson(const Fault& fault);

 private:
  std::vector<Fault> faults_;
  int nextId_ = 1;
};

}  // namespace nerix::instance
