#pragma once

#include <filesystem>
#include <memory>

#include "lib/AppStorage.hpp"
#include "lib/Logger.hpp"
#include "lib/SecretVault.hpp"
#include "lib/SqliteDatabase.hpp"

namespace nerix {

// Everything the client keeps on disk for one data directory: the database file shared by the
// key-value store and the object databases, and the vault that seals credentials.
struct LocalStorage {
  std::filesystem::path directory;
  std::shared_ptr<SqliteDatabase> database;
  std::shared_ptr<const SecretVault> vault;
  std::unique_ptr<AppStorage> appStorage;

  static constexpr const char* DATABASE_FILE_NAME = "nerix.sqlite";

  // Opens the directory's storage. A directory that can't be created or a database file that is
  // damaged leaves the client on an in-memory database for this run, with one warning; nothing
  // on disk is deleted.
  static LocalStorage open(const std::filesystem::path& directory,
                           const Logger& logger = Logger("AppStorage"));
};

}  // namespace nerix
