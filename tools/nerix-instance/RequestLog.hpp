#pragma once

#include <boost/json/array.hpp>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>

#include "ApiExchange.hpp"
#include "InstanceModel.hpp"

namespace nerix::instance {

// The requests the instance has seen, newest last, so tests can check what a client sent.
// Credentials never enter it: the values of Authorization, Cookie and the sudo header are
// replaced by "[redacted]", and so are secrets in the target (the `ticket`, `token` and `code`
// query parameters, the code of a hand-off status path); bodies are recorded by size only (they
// may carry passwords).
class RequestLog {
 public:
  explicit RequestLog(std::size_t capacity = 1000) : capacity_(capacity) {}

  void record(const ApiRequest& request, std::optional<Snowflake> sessionUser,
              std::optional<int> faultId);
  void clear() { entries_.clear(); }
  [[nodiscard]] boost::json::array toJson() const;

 private:
  std::size_t capacity_;
  std::deque<boost::json::object> entries_;
};

}  // namespace nerix::instance
