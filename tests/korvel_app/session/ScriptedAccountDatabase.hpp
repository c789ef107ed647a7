#pragma once

#include <boost/asio/use_awaitable.hpp>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lib/AccountDatabase.hpp"
#include "lib/AsyncSleep.hpp"
#include "lib/NerixError.hpp"
#include "lib/Scheduler.hpp"

namespace nerix::testing {

// The database's failure of that name: the two it tells apart by type, anything else as a storage
// failure.
[[noreturn]] inline void failWith(const std::string& name, const std::string& message) {
  if (name == DataCloneError::NAME) throw DataCloneError(message);
  if (name == InvalidStateError::NAME) throw InvalidStateError(message);
  throw StorageError(message);
}

// An account database whose operations can be made slow or failing, on virtual time, to test
// what sits above it. Records live in a map.
class ScriptedAccountDatabase final : public AccountDatabase {
 public:
  struct Behaviour {
    std::int64_t delayMs = 0;
    std::optional<std::string> failWith;  // error name
    int skip = 0;                         // calls that behave normally first
  };

  explicit ScriptedAccountDatabase(Scheduler& scheduler) : scheduler_(scheduler) {}

  boost::asio::awaitable<void> open() override { co_await step("open", ""); }
  boost::asio::awaitable<void> put(boost::json::object record) override {
    const std::string id(record.at("userId").as_string());
    co_await step("put", id);
    records.insert_or_assign(id, std::move(record));
  }
  boost::asio::awaitable<std::optional<boost::json::object>> get(std::string userId) override {
    co_await step("get", userId);
    const auto it = records.find(userId);
    if (it == records.end()) co_return std::nullopt;
    co_return it->second;
  }
  boost::asio::awaitable<std::vector<boost::json::object>> getAll() override {
    co_await step("getAll", "");
    std::vector<boost::json::object> all;
    for (const auto& [id, record] : records) all.push_back(record);
    co_return all;
  }
  boost::asio::awaitable<void> remove(std::string userId) override {
    co_await step("remove", userId);
    records.erase(userId);
  }

  std::map<std::string, Behaviour> behaviours;  // by operation name
  std::map<std::string, boost::json::object> records;
  // "get:1" when an operation starts, "get:1 done" when it ends.
  std::vector<std::string> calls;

 private:
  boost::asio::awaitable<void> step(std::string operation, std::string id) {
    const auto name = id.empty() ? operation : operation + ":" + id;
    calls.push_back(name);
    auto found = behaviours.find(operation);
    if (found != behaviours.end() && found->second.skip > 0) {
      --found->second.skip;
      found = behaviours.end();
    }
    if (found != behaviours.end()) {
      const auto behaviour = found->second;
      if (behaviour.delayMs > 0) {
        co_await asyncSleep(scheduler_, behaviour.delayMs, boost::asio::use_awaitable);
      }
      if (behaviour.failWith) failWith(*behaviour.failWith, "scripted " + operation);
    }
    calls.push_back(name + " done");
  }

  Scheduler& scheduler_;
};

}  // namespace nerix::testing
