#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace nerix {

// One prepared statement; finalised when it goes out of scope.
class SqliteStatement {
 public:
  SqliteStatement(sqlite3* db, sqlite3_stmt* statement) : db_(db), statement_(statement) {}
  SqliteStatement(SqliteStatement&& other) noexcept;
  SqliteStatement& operator=(SqliteStatement&&) = delete;
  SqliteStatement(const SqliteStatement&) = delete;
  ~SqliteStatement();

  // Parameters are 1-based, as in SQL.
  SqliteStatement& bind(int index, std::string_view text);
  SqliteStatement& bind(int index, std::int64_t value);
  SqliteStatement& bindNull(int index);

  // Advances to the next row; false when there is none. Throws StorageError on failure.
  bool step();
  // Runs a statement that returns no rows.
  void run() {
    while (step()) {
    }
  }

  std::string columnText(int index) const;
  std::int64_t columnInt64(int index) const;
  bool columnIsNull(int index) const;

 private:
  sqlite3* db_;
  sqlite3_stmt* statement_;
};

// An open SQLite connection. All use is on the client core's event thread.
class SqliteDatabase {
 public:
  // Opens (creating when missing) a database file with permissions 0600, in WAL mode.
  // Throws StorageError when the file can't be opened or is not a database.
  static SqliteDatabase openFile(const std::filesystem::path& path);
  static SqliteDatabase openInMemory();

  SqliteDatabase(SqliteDatabase&&) noexcept = default;
  SqliteDatabase& operator=(SqliteDatabase&&) noexcept = default;

  bool isPersistent() const { return persistent_; }
  const std::filesystem::path& path() const { return path_; }

  void exec(std::string_view sql);
  SqliteStatement prepare(std::string_view sql);

  // BEGIN IMMEDIATE … COMMIT; rolls back when destroyed without commit().
  class Transaction {
   public:
    explicit Transaction(SqliteDatabase& db);
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();
    void commit();

   private:
    SqliteDatabase& db_;
    bool open_ = true;
  };

 private:
  struct Closer {
    void operator()(sqlite3* db) const;
  };
  SqliteDatabase(std::unique_ptr<sqlite3, Closer> db, std::filesystem::path path, bool persistent)
      : db_(std::move(db)), path_(std::move(path)), persistent_(persistent) {}

  std::unique_ptr<sqlite3, Closer> db_;
  std::filesystem::path path_;
  bool persistent_;
};

}  // namespace nerix
