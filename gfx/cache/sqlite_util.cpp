// SQLite helpers shared by the pipeline cache database and the GPU blob cache.
#include "gfx/cache/sqlite_util.h"

#include <filesystem>
#include <system_error>

#include "platform/files.h"

namespace vantor::gfx::cache {

// Runs SQL on a connection the caller owns and reduces each outcome to a bool, leaving SQLite's
// code and message on the connection for reporting. The transaction guard is built on exec: a
// successful begin alone sets active_, and without it commit and rollback do nothing. The
// connection must therefore stay open until the guard has ended its transaction. The code
// classifiers let a caller tell a file to set aside with keep_damaged_database from one that is
// merely held.
SqliteTransaction::SqliteTransaction(sqlite3* db, const LogModule& log, const char* begin)
    : db_(db), log_(log) {
  if (db_ != nullptr && exec(db_, begin)) {
    active_ = true;
  } else if (db_ == nullptr || !is_busy_code(sqlite3_errcode(db_))) {
    log_report(log_, LogLevel::Error, "Failed to start transaction: {}",
               db_ != nullptr ? sqlite3_errmsg(db_) : "no connection");
  }
}

SqliteTransaction::~SqliteTransaction() { rollback(); }

void SqliteTransaction::rollback() {
  if (active_ && !exec(db_, "ROLLBACK")) {
    log_report(log_, LogLevel::Error, "Failed to roll back transaction (uh oh?): {}", sqlite3_errmsg(db_));
  }
  // Cleared even when the rollback failed, so the destructor does not try again.
  active_ = false;
}

bool SqliteTransaction::commit() {
  if (!active_) return false;
  if (!exec(db_, "COMMIT")) {
    log_report(log_, LogLevel::Error, "Failed to commit transaction: {}", sqlite3_errmsg(db_));
    return false;
  }
  // Reached after a successful COMMIT only; a failed one leaves active_ set, and the destructor
  // then rolls back.
  active_ = false;
  return true;
}

bool exec(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool exec_found(sqlite3* db, const char* sql, bool& found) {
  found = false;
  auto on_row = [](void* user, int, char**, char**) -> int {
    *static_cast<bool*>(user) = true;
    // Zero tells SQLite to go on; another value would abort the statement and make sqlite3_exec
    // fail.
    return 0;
  };
  return sqlite3_exec(db, sql, on_row, &found, nullptr) == SQLITE_OK;
}

bool run_bound(sqlite3* db, const char* sql, std::initializer_list<SqlValue> values, bool* found) {
  if (found != nullptr) *found = false;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return false;
  }
  int index = 1;
  bool ok = true;
  for (const SqlValue& value : values) {
    // The length is passed because a string_view need not end in a NUL; SQLITE_TRANSIENT makes
    // SQLite copy the text.
    const int rc =
        std::holds_alternative<int64_t>(value)
            ? sqlite3_bind_int64(stmt, index, std::get<int64_t>(value))
            : sqlite3_bind_text(stmt, index, std::get<std::string_view>(value).data(),
                                static_cast<int>(std::get<std::string_view>(value).size()), SQLITE_TRANSIENT);
    // One failed bind keeps ok false, so the statement is never stepped with a value missing.
    ok = ok && rc == SQLITE_OK;
    ++index;
  }
  while (ok) {
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
      if (found != nullptr) *found = true;
      continue;
    }
    ok = rc == SQLITE_DONE;
    break;
  }
  // The finalize keeps the connection's message of a failed step.
  sqlite3_finalize(stmt);
  return ok;
}

bool is_damage_code(int code) {
  // Extended codes carry the primary code in the low byte: SQLITE_CORRUPT_VTAB is 267, and 267 &
  // 0xff gives 11, SQLITE_CORRUPT.
  const int primary = code & 0xff;
  return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT || primary == SQLITE_ERROR;
}

bool is_busy_code(int code) {
  const int primary = code & 0xff;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

std::string keep_damaged_database(const std::string& path) {
  std::string aside = keep_aside(path.c_str());
  // The file is still in place here, so its journals must stay with it.
  if (aside.empty()) return aside;
  // The journals belong to the damaged file; a fresh one must not find them.
  std::error_code ec;
  std::filesystem::remove(path + "-wal", ec);
  std::filesystem::remove(path + "-shm", ec);
  return aside;
}

}  // namespace vantor::gfx::cache
