#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/ObjectDatabaseSchema.hpp"
#include "lib/SecretVault.hpp"
#include "lib/SqliteDatabase.hpp"

namespace nerix {

// A versioned database of JSON records in named object stores, with indexes, kept in the
// client's SQLite file. Record keys are strings or numbers.
class ObjectDatabase {
 public:
  // Opens the database at the spec's version, creating missing object stores. Throws
  // StorageError when the stored version is higher than the spec's (a newer client wrote it).
  static ObjectDatabase open(std::shared_ptr<SqliteDatabase> database,
                             const ObjectDatabaseSchema& spec,
                             std::shared_ptr<const SecretVault> vault);

  int version() const { return spec_.version; }

  // Stores a record under its key path's value (or `key` for stores without a key path),
  // replacing any record with that key. Throws StorageError when the key is missing or not a
  // string or number.
  void put(std::string_view store, const boost::json::object& record,
           const std::optional<boost::json::value>& key = std::nullopt);
  std::optional<boost::json::object> get(std::string_view store,
                                         const boost::json::value& key) const;
  std::vector<boost::json::object> getAll(std::string_view store) const;
  // Records ordered by the index's member, ascending; records without it are left out.
  std::vector<boost::json::object> getAllByIndex(std::string_view store,
                                                 std::string_view index) const;
  void remove(std::string_view store, const boost::json::value& key);
  void clear(std::string_view store);
  std::size_t count(std::string_view store) const;

 private:
  ObjectDatabase(std::shared_ptr<SqliteDatabase> database, const ObjectDatabaseSchema& spec,
                 std::shared_ptr<const SecretVault> vault)
      : database_(std::move(database)), spec_(spec), vault_(std::move(vault)) {}

  const ObjectStoreSchema& storeSpec(std::string_view store) const;
  std::string encodeRecord(const ObjectStoreSchema& store, const boost::json::object& record) const;
  boost::json::object decodeRecord(const ObjectStoreSchema& store, std::string_view text) const;

  std::shared_ptr<SqliteDatabase> database_;
  ObjectDatabaseSchema spec_;
  std::shared_ptr<const SecretVault> vault_;
};

}  // namespace nerix
