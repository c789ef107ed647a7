/*
 * Owns a SQLite connection and its prepared statements through RAII wrappers, and turns every
 * failing result code into a StorageError carrying SQLite's message. A database file is first
 * created or tightened to owner-only permissions, then opened, set to WAL with NORMAL sync and
 * probed. `exec` is built on `prepare` followed by `run`. Transaction issues BEGIN IMMEDIATE and
 * rolls back on scope exit unless `commit` ran.
 */
#include "lib/SqliteDatabase.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "lib/NerixError.hpp"

namespace nerix {
namespace {

// When the open call could not allocate a handle, `db` is null and there is nothing to ask
// `sqlite3_errmsg`, so the fixed text is used instead.
[[noreturn]] void fail(sqlite3* db, std::string_view what) {
  throw StorageError(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

// Creates the file with owner-only permissions before SQLite opens it, and tightens an existing
// file. SQLite gives its -wal and -shm files the permissions of the database file.
void prepareDatabaseFile(const std::filesystem::path& path) {
  // The mode 0600 given with O_CREAT only applies when the file is created, and the umask can
  // narrow it further. The `fchmod` after it is what tightens a file that already existed.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) throw StorageError("Cannot open " + path.string() + ": " + std::strerror(errno));
  ::fchmod(fd, 0600);
  ::close(fd);
  // The side files often do not exist yet. In that case `chmod` fails and its result is ignored,
  // and SQLite later creates them with the database file's permissions.
  for (const char* suffix : {"-wal", "-shm"}) {
    const auto side = path.string() + suffix;
    ::chmod(side.c_str(), 0600);
  }
}

}  // namespace

void SqliteDatabase::Closer::operator()(sqlite3* db) const {
  sqlite3_close_v2(db);
}

SqliteDatabase SqliteDatabase::openFile(const std::filesystem::path& path) {
  prepareDatabaseFile(path);
  sqlite3* raw = nullptr;
  const int rc =
      sqlite3_open_v2(path.c_str(), &raw,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  // The handle is taken into ownership before `rc` is checked, because SQLite can return a handle
  // even when opening fails. That handle must still be closed, and it also supplies the error
  // message.
  std::unique_ptr<sqlite3, Closer> db(raw);
  if (rc != SQLITE_OK) fail(raw, "Cannot open " + path.string());
  SqliteDatabase database(std::move(db), path, true);
  // Waits up to 2000 ms for another connection's lock before a statement fails with SQLITE_BUSY.
  sqlite3_busy_timeout(database.db_.get(), 2000);
  // Reading the schema is what finds a file that is not a database or is damaged.
  database.exec("PRAGMA journal_mode=WAL");
  database.exec("PRAGMA synchronous=NORMAL");
  database.exec("SELECT count(*) FROM sqlite_master");
  return database;
}

SqliteDatabase SqliteDatabase::openInMemory() {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(
      ":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  std::unique_ptr<sqlite3, Closer> db(raw);
  if (rc != SQLITE_OK) fail(raw, "Cannot open an in-memory database");
  return SqliteDatabase(std::move(db), {}, false);
}

void SqliteDatabase::exec(std::string_view sql) {
  auto statement = prepare(sql);
  statement.run();
}

SqliteStatement SqliteDatabase::prepare(std::string_view sql) {
  sqlite3_stmt* statement = nullptr;
  // The length is passed explicitly, so `sql` need not be null-terminated. With no tail pointer,
  // only the first statement in the text is compiled.
  if (sqlite3_prepare_v2(db_.get(), sql.data(), static_cast<int>(sql.size()), &statement,
                         nullptr) != SQLITE_OK) {
    fail(db_.get(), "SQL error");
  }
  return SqliteStatement(db_.get(), statement);
}

SqliteDatabase::Transaction::Transaction(SqliteDatabase& db) : db_(db) {
  // IMMEDIATE takes the write lock at BEGIN, so any wait for the lock (bounded by the busy
  // timeout) happens here rather than at the first write.
  db_.exec("BEGIN IMMEDIATE");
}

SqliteDatabase::Transaction::~Transaction() {
  // After a successful `commit`, `open_` is false and nothing runs. If COMMIT throws, `open_`
  // stays true and the destructor rolls back.
  if (!open_) return;
  try {
    db_.exec("ROLLBACK");
  } catch (...) {
    // Nothing more can be done; the transaction is gone either way.
  }
}

void SqliteDatabase::Transaction::commit() {
  db_.exec("COMMIT");
  open_ = false;
}

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : db_(other.db_), statement_(other.statement_) {
  // The moved-from object is left holding null. Finalising a null statement is a no-op in SQLite,
  // so its destructor is harmless.
  other.statement_ = nullptr;
}

SqliteStatement::~SqliteStatement() {
  sqlite3_finalize(statement_);
}

SqliteStatement& SqliteStatement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's buffer can go away right after
  // `bind` returns.
  if (sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()),
                        SQLITE_TRANSIENT) != SQLITE_OK) {
    fail(db_, "Bind failed");
  }
  return *this;
}

SqliteStatement& SqliteStatement::bind(int index, std::int64_t value) {
  if (sqlite3_bind_int64(statement_, index, value) != SQLITE_OK) fail(db_, "Bind failed");
  return *this;
}

SqliteStatement& SqliteStatement::bindNull(int index) {
  if (sqlite3_bind_null(statement_, index) != SQLITE_OK) fail(db_, "Bind failed");
  return *this;
}

bool SqliteStatement::step() {
  const int rc = sqlite3_step(statement_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // `fail` never returns, so any code other than ROW or DONE throws. This includes SQLITE_BUSY
  // once the busy timeout has run out.
  fail(db_, "Query failed");
}

std::string SqliteStatement::columnText(int index) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, index));
  // The byte count keeps embedded NUL bytes. A NULL column comes back as an empty string, so
  // `columnIsNull` is the only way to tell NULL from "".
  return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement_, index)))
              : std::string();
}

std::int64_t SqliteStatement::columnInt64(int index) const {
  // A NULL column reads as 0 here.
  return sqlite3_column_int64(statement_, index);
}

bool SqliteStatement::columnIsNull(int index) const {
  return sqlite3_column_type(statement_, index) == SQLITE_NULL;
}

}  // namespace nerix
