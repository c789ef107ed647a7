/*
 * Opens a data directory's storage: it secures the directory, builds the vault and the SQLite
 * database, and wraps both in an AppStorage, falling back to an in-memory database when the disk
 * can't be used.
 */
#include "lib/LocalStorage.hpp"

#include "lib/DataDirectory.hpp"
#include "lib/NerixError.hpp"

namespace nerix {

LocalStorage LocalStorage::open(const std::filesystem::path& directory, const Logger& logger) {
  LocalStorage storage;
  storage.directory = directory;
  const auto directoryError = ensurePrivateDirectory(directory);
  if (directoryError) {
    logger.warn("Local storage is unusable (", *directoryError,
                "); settings last for this session only");
    storage.database = std::make_shared<SqliteDatabase>(SqliteDatabase::openInMemory());
    // With no usable directory there is nothing to key the vault from, so it gets a random key for
    // this run.
    storage.vault = std::make_shared<SecretVault>(SecretVault::randomKey());
  } else {
    storage.vault = std::make_shared<SecretVault>(SecretVault::forDataDirectory(directory));
    try {
      storage.database = std::make_shared<SqliteDatabase>(
          SqliteDatabase::openFile(directory / DATABASE_FILE_NAME));
    } catch (const StorageError& error) {
      logger.warn("Local storage is unusable (", error.what(),
                  "); settings last for this session only");
      storage.database = std::make_shared<SqliteDatabase>(SqliteDatabase::openInMemory());
    }
  }
  storage.appStorage = std::make_unique<AppStorage>(storage.database, storage.vault, logger);
  // The key-value store may have fallen back to memory after a failed probe: share its database.
  storage.database = storage.appStorage->database();
  return storage;
}

}  // namespace nerix
