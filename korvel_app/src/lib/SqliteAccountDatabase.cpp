/*
 * Keeps account records as JSON objects in the "accounts" collection of an object database. `open`
 * creates that database once, and repeated calls keep the existing one. Every other operation goes
 * through `opened`, so calling any of them before `open` throws InvalidStateError. Lookups and
 * removals use the user id as the key.
 */
#include "lib/SqliteAccountDatabase.hpp"

#include "lib/NerixError.hpp"
#include "lib/ObjectDatabaseSchema.hpp"

namespace nerix {
namespace {

constexpr std::string_view ACCOUNTS = "accounts";

}  // namespace

ObjectDatabase& SqliteAccountDatabase::opened() {
  if (!objects_) {
    throw InvalidStateError("The account database is not open");
  }
  return *objects_;
}

boost::asio::awaitable<void> SqliteAccountDatabase::open() {
  if (!objects_) {
    objects_.emplace(ObjectDatabase::open(database_, ObjectDatabases::NERIX_ACCOUNTS, vault_));
  }
  co_return;
}

boost::asio::awaitable<void> SqliteAccountDatabase::put(boost::json::object record) {
  opened().put(ACCOUNTS, record);
  co_return;
}

boost::asio::awaitable<std::optional<boost::json::object>> SqliteAccountDatabase::get(
    std::string userId) {
  // The user id is wrapped as a JSON string value to serve as the record's key.
  co_return opened().get(ACCOUNTS, boost::json::value(userId));
}

boost::asio::awaitable<std::vector<boost::json::object>> SqliteAccountDatabase::getAll() {
  co_return opened().getAll(ACCOUNTS);
}

boost::asio::awaitable<void> SqliteAccountDatabase::remove(std::string userId) {
  opened().remove(ACCOUNTS, boost::json::value(userId));
  co_return;
}

}  // namespace nerix
