#pragma once

#include <memory>
#include <optional>

#include "lib/AccountDatabase.hpp"
#include "lib/ObjectDatabase.hpp"

namespace nerix {

// The account database in the client's SQLite file, through the object database "NerixAccounts"
// whose schema seals each record's token. SQLite answers at once, so every operation completes
// without waiting.
class SqliteAccountDatabase final : public AccountDatabase {
 public:
  SqliteAccountDatabase(std::shared_ptr<SqliteDatabase> database,
                        std::shared_ptr<const SecretVault> vault)
      : database_(std::move(database)), vault_(std::move(vault)) {}

  boost::asio::awaitable<void> open() override;
  boost::asio::awaitable<void> put(boost::json::object record) override;
  boost::asio::awaitable<std::optional<boost::json::object>> get(std::string userId) override;
  boost::asio::awaitable<std::vector<boost::json::object>> getAll() override;
  boost::asio::awaitable<void> remove(std::string userId) override;

 private:
  ObjectDatabase& opened();

  std::shared_ptr<SqliteDatabase> database_;
  std::shared_ptr<const SecretVault> vault_;
  std::optional<ObjectDatabase> objects_;
};

}  // namespace nerix
