#pragma once

#include <boost/json/value.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lib/Logger.hpp"
#include "lib/SecretVault.hpp"
#include "lib/SqliteDatabase.hpp"

namespace nerix {

// The client's string key-value store. Reads come from memory; every write goes through to the
// database at once. When the database can't be written (the probe key "__test__" can't be set
// and removed), a private in-memory database takes its place for the life of the process.
// Values of credential keys are sealed by the vault before they are written.
class AppStorage {
 public:
  AppStorage(std::shared_ptr<SqliteDatabase> database, std::shared_ptr<const SecretVault> vault,
             Logger logger = Logger("AppStorage"));
  // A store that lasts for the process only.
  static std::unique_ptr<AppStorage> inMemory();

  AppStorage(const AppStorage&) = delete;
  AppStorage& operator=(const AppStorage&) = delete;

  std::optional<std::string> getItem(std::string_view key) const;
  // The stored value without a copy; valid until the next change of the store.
  const std::string* findItem(std::string_view key) const;
  // Throws StorageError when the value can't be stored; the previous value then stays.
  void setItem(std::string_view key, std::string_view value);
  void removeItem(std::string_view key);
  void clear();
  // Keeps the listed keys and clears everything else; an empty list clears everything.
  void clearExcept(const std::vector<std::string>& keep);
  // The key at `index` in storage order; nullopt when out of range.
  std::optional<std::string> key(std::size_t index) const;
  std::size_t length() const { return order_.size(); }
  std::vector<std::string> keys() const;

  // The parsed value, or `fallback` when the key is absent or its value is not JSON (with one
  // warning).
  boost::json::value getJSON(std::string_view key, boost::json::value fallback = nullptr) const;
  // Throws StorageError "Failed to store value for key "<key>": <cause>".
  void setJSON(std::string_view key, const boost::json::value& value);

  bool isPersistent() const { return database_->isPersistent(); }
  const std::shared_ptr<SqliteDatabase>& database() const { return database_; }

 private:
  void load();
  bool probe();
  void useMemoryDatabase(std::string_view reason);
  std::string encodeForDisk(std::string_view key, std::string_view value) const;

  std::shared_ptr<SqliteDatabase> database_;
  std::shared_ptr<const SecretVault> vault_;
  Logger logger_;
  // Storage order: insertion order, kept by a running sequence number.
  std::map<std::uint64_t, std::string> order_;
  std::unordered_map<std::string, std::pair<std::uint64_t, std::string>> values_;
  std::uint64_t nextSequence_ = 0;
};

}  // namespace nerix
