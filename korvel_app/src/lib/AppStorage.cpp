/*
 * Key-value local storage backed by a SQLite table, with an in-memory copy that serves every read.
 * The constructor creates the table, probes that it can be written and loads its rows in insertion
 * order; a failed probe or a StorageError swaps in an in-memory database for the session.
 * Credential keys are sealed by the vault on the way to disk and unsealed on load. Writes reach
 * the database before memory, so a failed statement leaves memory as it was.
 */
#include "lib/AppStorage.hpp"

#include <algorithm>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "lib/NerixError.hpp"
#include "lib/StorageKeys.hpp"

namespace nerix {
namespace {

constexpr std::string_view PROBE_KEY = "__test__";

void createKeyValueTable(SqliteDatabase& database) {
  database.exec(
      "CREATE TABLE IF NOT EXISTS key_value (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL)");
}

}  // namespace

AppStorage::AppStorage(std::shared_ptr<SqliteDatabase> database,
                       std::shared_ptr<const SecretVault> vault, Logger logger)
    : database_(std::move(database)), vault_(std::move(vault)), logger_(std::move(logger)) {
  try {
    createKeyValueTable(*database_);
    // A table that can be created but not written still ends up on the in-memory database.
    if (!probe()) {
      useMemoryDatabase("it can't be written");
      return;
    }
    load();
  } catch (const StorageError& error) {
    useMemoryDatabase(error.what());
  }
}

std::unique_ptr<AppStorage> AppStorage::inMemory() {
  // No vault is given: on this non-persistent database credential keys are kept in the clear, as
  // encodeForDisk allows.
  return std::make_unique<AppStorage>(
      std::make_shared<SqliteDatabase>(SqliteDatabase::openInMemory()), nullptr);
}

bool AppStorage::probe() {
  try {
    // Binding ?1 for both columns writes the probe key as its own value; the next statement
    // removes the row again.
    database_->prepare("INSERT OR REPLACE INTO key_value (key, value) VALUES (?1, ?1)")
        .bind(1, PROBE_KEY)
        .run();
    database_->prepare("DELETE FROM key_value WHERE key = ?1").bind(1, PROBE_KEY).run();
    return true;
  } catch (const StorageError&) {
    return false;
  }
}

void AppStorage::useMemoryDatabase(std::string_view reason) {
  // The file is left as it is: it may be readable by a later run or by the user's own repair.
  if (database_ && database_->isPersistent()) {
    logger_.warn("Local storage is unusable (", reason, "); settings last for this session only");
  }
  // Memory is emptied as well, so nothing loaded from the unusable file survives into the session.
  database_ = std::make_shared<SqliteDatabase>(SqliteDatabase::openInMemory());
  createKeyValueTable(*database_);
  order_.clear();
  values_.clear();
}

void AppStorage::load() {
  // ORDER BY rowid brings back the insertion order that key(index) and keys() report.
  auto rows = database_->prepare("SELECT key, value FROM key_value ORDER BY rowid");
  std::vector<std::string> toReseal;
  while (rows.step()) {
    auto key = rows.columnText(0);
    auto value = rows.columnText(1);
    if (StorageKeys::isSealedKey(key)) {
      if (SecretVault::isSealed(value)) {
        auto opened = vault_ ? vault_->unseal(value) : std::nullopt;
        if (!opened) {
          // The row stays: a later run with the right key can still open it.
          logger_.warn("A stored credential can't be opened; it is ignored");
          continue;
        }
        value = std::move(*opened);
      } else if (vault_) {
        // Written in the clear by an older build: seal it now.
        toReseal.push_back(key);
      }
    }
    // Each loaded key takes the next sequence: order_ maps sequence to key, and values_ maps key
    // to its sequence and value.
    const auto sequence = nextSequence_++;
    order_.emplace(sequence, key);
    values_.emplace(std::move(key), std::make_pair(sequence, std::move(value)));
  }
  // Resealing runs after loading, because setItem on an already-loaded key rewrites the row sealed
  // while keeping its value and position.
  for (const auto& key : toReseal) setItem(key, values_.at(key).second);
}

std::string AppStorage::encodeForDisk(std::string_view key, std::string_view value) const {
  if (!StorageKeys::isSealedKey(key)) return std::string(value);
  if (!vault_) {
    // Without a vault a credential is kept in memory only, never written in the clear.
    if (database_->isPersistent()) throw StorageError("No vault to seal a credential");
    return std::string(value);
  }
  return vault_->seal(value);
}

std::optional<std::string> AppStorage::getItem(std::string_view key) const {
  const auto* value = findItem(key);
  if (!value) return std::nullopt;
  return *value;
}

const std::string* AppStorage::findItem(std::string_view key) const {
  const auto it = values_.find(std::string(key));
  return it == values_.end() ? nullptr : &it->second.second;
}

// The database is written first; if sealing or the statement throws, memory keeps its old value.
void AppStorage::setItem(std::string_view key, std::string_view value) {
  const std::string keyText(key);
  database_
      ->prepare(
          "INSERT INTO key_value (key, value) VALUES (?1, ?2) "
          "ON CONFLICT(key) DO UPDATE SET value = excluded.value")
      .bind(1, key)
      .bind(2, encodeForDisk(key, value))
      .run();
  // An existing key keeps its sequence, so overwriting it doesn't move it in key order.
  if (const auto it = values_.find(keyText); it != values_.end()) {
    it->second.second = value;
    return;
  }
  const auto sequence = nextSequence_++;
  order_.emplace(sequence, keyText);
  values_.emplace(keyText, std::make_pair(sequence, std::string(value)));
}

void AppStorage::removeItem(std::string_view key) {
  const auto it = values_.find(std::string(key));
  // The delete runs even for a key not in memory, such as a sealed row that load ignored.
  database_->prepare("DELETE FROM key_value WHERE key = ?1").bind(1, key).run();
  if (it == values_.end()) return;
  order_.erase(it->second.first);
  values_.erase(it);
}

void AppStorage::clear() {
  database_->exec("DELETE FROM key_value");
  order_.clear();
  values_.clear();
}

void AppStorage::clearExcept(const std::vector<std::string>& keep) {
  if (keep.empty()) {
    clear();
    return;
  }
  // Kept values are copied out first because clear() empties memory before they are written back.
  std::vector<std::pair<std::string, std::string>> kept;
  for (const auto& key : keep) {
    if (const auto value = getItem(key)) kept.emplace_back(key, *value);
  }
  try {
    // The clear and the rewrites share one transaction, so a failure returns the database to its
    // state before the call.
    SqliteDatabase::Transaction transaction(*database_);
    clear();
    for (const auto& [key, value] : kept) setItem(key, value);
    transaction.commit();
  } catch (const StorageError&) {
    // The transaction rolled back: bring memory back in line with the database.
    order_.clear();
    values_.clear();
    // Rebuilds memory from the rolled-back rows, with fresh sequences, before the error is
    // rethrown.
    load();
    throw;
  }
}

// Walks the ordered map from its start, so each call takes time linear in index.
std::optional<std::string> AppStorage::key(std::size_t index) const {
  if (index >= order_.size()) return std::nullopt;
  return std::next(order_.begin(), static_cast<std::ptrdiff_t>(index))->second;
}

std::vector<std::string> AppStorage::keys() const {
  std::vector<std::string> result;
  result.reserve(order_.size());
  for (const auto& [sequence, key] : order_) result.push_back(key);
  return result;
}

// Missing text returns fallback; text that doesn't parse also returns fallback, after a warning
// naming the key.
boost::json::value AppStorage::getJSON(std::string_view key, boost::json::value fallback) const {
  const auto* text = findItem(key);
  if (!text) return fallback;
  boost::system::error_code error;
  auto parsed = boost::json::parse(*text, error);
  if (error) {
    logger_.warn("Failed to parse JSON for key \"" + std::string(key) + "\":", error.message());
    return fallback;
  }
  return parsed;
}

// Any exception from serializing or storing, a StorageError included, is rethrown as a
// StorageError naming the key.
void AppStorage::setJSON(std::string_view key, const boost::json::value& value) {
  try {
    setItem(key, boost::json::serialize(value));
  } catch (const std::exception& error) {
    throw StorageError("Failed to store value for key \"" + std::string(key) +
                       "\": " + error.what());
  }
}

}  // namespace nerix
