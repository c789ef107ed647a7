/*
 * Keeps every object database in three shared SQLite tables: a catalog of versions, the stores of
 * each database, and one records table keyed by database, store and key, with each record held as
 * JSON text. open creates the tables, refuses a stored version above the spec's and registers the
 * spec's stores when upgrading. The other methods check the store name against the spec, then run
 * one statement scoped to the spec's name and that store. Members listed as sealed pass through
 * the vault on write and read.
 */
#include "lib/ObjectDatabase.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "lib/NerixError.hpp"

namespace nerix {
namespace {

// IF NOT EXISTS lets every open run this; the tables are shared by all databases, so each row
// carries its database name.
void createCatalogTables(SqliteDatabase& database) {
  database.exec(
      "CREATE TABLE IF NOT EXISTS object_databases (name TEXT PRIMARY KEY NOT NULL, "
      "version INTEGER NOT NULL)");
  database.exec(
      "CREATE TABLE IF NOT EXISTS object_stores (database TEXT NOT NULL, store TEXT NOT NULL, "
      "PRIMARY KEY (database, store))");
  database.exec(
      "CREATE TABLE IF NOT EXISTS object_records (database TEXT NOT NULL, store TEXT NOT NULL, "
      "key TEXT NOT NULL, value TEXT NOT NULL, PRIMARY KEY (database, store, key))");
}

// Keys are stored as their JSON text, so "1" and 1 stay different keys.
std::string encodeKey(const boost::json::value& key) {
  // Objects, arrays, booleans and null are rejected here, before put, get or remove runs its
  // statement.
  if (!key.is_string() && !key.is_number()) {
    throw StorageError("A record key must be a string or a number");
  }
  return boost::json::serialize(key);
}

}  // namespace

ObjectDatabase ObjectDatabase::open(std::shared_ptr<SqliteDatabase> database,
                                    const ObjectDatabaseSchema& spec,
                                    std::shared_ptr<const SecretVault> vault) {
  createCatalogTables(*database);
  std::optional<std::int64_t> stored;
  {
    auto query = database->prepare("SELECT version FROM object_databases WHERE name = ?1");
    query.bind(1, spec.name);
    // No row means the database was never opened, so stored stays empty and the upgrade runs.
    if (query.step()) stored = query.columnInt64(0);
  }
  // Example: stored 3 with spec 2 throws, stored 2 with spec 2 skips the upgrade, and stored 1 or
  // none upgrades to 2.
  if (stored && *stored > spec.version) {
    throw StorageError("Database " + std::string(spec.name) + " has version " +
                       std::to_string(*stored) + ", newer than " + std::to_string(spec.version));
  }
  if (!stored || *stored < spec.version) {
    SqliteDatabase::Transaction upgrade(*database);
    // Upgrading only adds stores; stores the spec no longer lists keep their rows and records.
    for (const auto& store : spec.stores) {
      // OR IGNORE lets stores registered at an earlier version be listed again without a conflict.
      database->prepare("INSERT OR IGNORE INTO object_stores (database, store) VALUES (?1, ?2)")
          .bind(1, spec.name)
          .bind(2, store.name)
          .run();
    }
    database
        ->prepare(
            "INSERT INTO object_databases (name, version) VALUES (?1, ?2) "
            "ON CONFLICT(name) DO UPDATE SET version = excluded.version")
        .bind(1, spec.name)
        .bind(2, static_cast<std::int64_t>(spec.version))
        .run();
    upgrade.commit();
  }
  return ObjectDatabase(std::move(database), spec, std::move(vault));
}

// An unknown name throws before any SQL runs, which is why remove, clear and count call this and
// discard the result.
const ObjectStoreSchema& ObjectDatabase::storeSpec(std::string_view store) const {
  for (const auto& spec : spec_.stores) {
    if (spec.name == store) return spec;
  }
  throw StorageError("No object store " + std::string(store) + " in " + std::string(spec_.name));
}

std::string ObjectDatabase::encodeRecord(const ObjectStoreSchema& store,
                                         const boost::json::object& record) const {
  // Without sealed members the record is serialized as it is, with no copy.
  if (store.sealedMembers.empty()) return boost::json::serialize(record);
  // Sealing works on a copy, so the caller's record keeps its plain values.
  boost::json::object copy = record;
  for (const auto member : store.sealedMembers) {
    auto* value = copy.if_contains(member);
    // Absent or non-string members are written unchanged; the vault is needed only when a string
    // is actually sealed.
    if (!value || !value->is_string()) continue;
    if (!vault_) throw StorageError("No vault to seal a credential");
    *value = vault_->seal(value->get_string());
  }
  return boost::json::serialize(copy);
}

boost::json::object ObjectDatabase::decodeRecord(const ObjectStoreSchema& store,
                                                 std::string_view text) const {
  boost::system::error_code error;
  auto parsed = boost::json::parse(text, error);
  // Text that is not JSON, or not an object, throws instead of yielding a partial record.
  if (error || !parsed.is_object()) throw StorageError("A stored record is damaged");
  auto& record = parsed.get_object();
  for (const auto member : store.sealedMembers) {
    auto* value = record.if_contains(member);
    if (!value || !value->is_string()) continue;
    const auto opened = vault_ ? vault_->unseal(value->get_string()) : std::nullopt;
    // A credential that can't be opened reads as absent: the account must sign in again.
    if (opened) {
      *value = *opened;
    } else {
      record.erase(member);
    }
  }
  return std::move(record);
}

void ObjectDatabase::put(std::string_view store, const boost::json::object& record,
                         const std::optional<boost::json::value>& key) {
  const auto& spec = storeSpec(store);
  const boost::json::value* keyValue = nullptr;
  // With a key path, the key comes from the record itself and any `key` argument is ignored.
  if (spec.keyPath) {
    keyValue = record.if_contains(*spec.keyPath);
    if (!keyValue) throw StorageError("The record has no " + std::string(*spec.keyPath));
  } else {
    if (!key) throw StorageError("A key is required for " + std::string(store));
    keyValue = &*key;
  }
  // An existing key has its value replaced; a key that is not a string or number throws in
  // encodeKey, so the statement never runs.
  database_
      ->prepare(
          "INSERT INTO object_records (database, store, key, value) VALUES (?1, ?2, ?3, ?4) "
          "ON CONFLICT(database, store, key) DO UPDATE SET value = excluded.value")
      .bind(1, spec_.name)
      .bind(2, store)
      .bind(3, encodeKey(*keyValue))
      .bind(4, encodeRecord(spec, record))
      .run();
}

std::optional<boost::json::object> ObjectDatabase::get(std::string_view store,
                                                       const boost::json::value& key) const {
  const auto& spec = storeSpec(store);
  auto query = database_->prepare(
      "SELECT value FROM object_records WHERE database = ?1 AND store = ?2 AND key = ?3");
  query.bind(1, spec_.name).bind(2, store).bind(3, encodeKey(key));
  // A missing key gives nullopt; a found record is unsealed like every other read.
  if (!query.step()) return std::nullopt;
  return decodeRecord(spec, query.columnText(0));
}

std::vector<boost::json::object> ObjectDatabase::getAll(std::string_view store) const {
  const auto& spec = storeSpec(store);
  // Keys sort as their JSON text: number 10 comes before 9, and string keys, starting with a
  // quote, come before numbers.
  auto query = database_->prepare(
      "SELECT value FROM object_records WHERE database = ?1 AND store = ?2 ORDER BY key");
  query.bind(1, spec_.name).bind(2, store);
  std::vector<boost::json::object> records;
  while (query.step()) records.push_back(decodeRecord(spec, query.columnText(0)));
  return records;
}

std::vector<boost::json::object> ObjectDatabase::getAllByIndex(std::string_view store,
                                                               std::string_view index) const {
  const auto& spec = storeSpec(store);
  const ObjectIndexSchema* indexSpec = nullptr;
  for (const auto& candidate : spec.indexes) {
    if (candidate.name == index) indexSpec = &candidate;
  }
  if (!indexSpec)
    throw StorageError("No index " + std::string(index) + " on " + std::string(store));
  // The member path is bound as a parameter, never spliced into the SQL.
  auto query = database_->prepare(
      "SELECT value FROM object_records WHERE database = ?1 AND store = ?2 "
      "AND json_extract(value, ?3) IS NOT NULL ORDER BY json_extract(value, ?3), key");
  // An index keyPath of lastActive becomes $.lastActive; records where it is absent or JSON null
  // are excluded, and equal values fall back to key order.
  query.bind(1, spec_.name).bind(2, store).bind(3, "$." + std::string(indexSpec->keyPath));
  std::vector<boost::json::object> records;
  while (query.step()) records.push_back(decodeRecord(spec, query.columnText(0)));
  return records;
}

void ObjectDatabase::remove(std::string_view store, const boost::json::value& key) {
  // Called only to reject an unknown store; removing a key that isn't there is not an error.
  storeSpec(store);
  database_->prepare("DELETE FROM object_records WHERE database = ?1 AND store = ?2 AND key = ?3")
      .bind(1, spec_.name)
      .bind(2, store)
      .bind(3, encodeKey(key))
      .run();
}

void ObjectDatabase::clear(std::string_view store) {
  storeSpec(store);
  database_->prepare("DELETE FROM object_records WHERE database = ?1 AND store = ?2")
      .bind(1, spec_.name)
      .bind(2, store)
      .run();
}

std::size_t ObjectDatabase::count(std::string_view store) const {
  storeSpec(store);
  auto query =
      database_->prepare("SELECT count(*) FROM object_records WHERE database = ?1 AND store = ?2");
  query.bind(1, spec_.name).bind(2, store);
  // count(*) always yields one row, so the result of step needs no check.
  query.step();
  return static_cast<std::size_t>(query.columnInt64(0));
}

}  // namespace nerix
