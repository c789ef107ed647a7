#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nerix {

// The store of remembered accounts ("NerixAccounts", object store "accounts" keyed by `userId`
// with the index "lastActive"), seen as asynchronous operations so that `AccountStorage` can
// bound each one in time. Failures are NerixErrors; two types ask for the in-memory fallback:
// `DataCloneError` (the record can't be copied into the database) and `InvalidStateError` (the
// database is closing).
class AccountDatabase {
 public:
  virtual ~AccountDatabase() = default;

  // Opens the database, creating the object store and its index when upgrading.
  virtual boost::asio::awaitable<void> open() = 0;
  virtual boost::asio::awaitable<void> put(boost::json::object record) = 0;
  virtual boost::asio::awaitable<std::optional<boost::json::object>> get(std::string userId) = 0;
  virtual boost::asio::awaitable<std::vector<boost::json::object>> getAll() = 0;
  virtual boost::asio::awaitable<void> remove(std::string userId) = 0;
};

}  // namespace nerix
