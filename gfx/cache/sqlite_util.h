// Small helpers over SQLite shared by the two renderer caches: a transaction
// guard and the run-a-text helpers. Every value that comes from outside goes
// through a bound parameter; the texts run here are fixed or carry numbers
// only.
#pragma once

#include "gfx/log.h"

#include <sqlite3.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace vantor::gfx::cache {

// "BEGIN IMMEDIATE" (or "BEGIN" for a read) on construction; "ROLLBACK" on
// destruction unless commit() succeeded. Failures are logged against `log`,
// except a database held by another program (is_busy_code), which the
// caller says in its own words.
class SqliteTransaction {
 public:
  SqliteTransaction(sqlite3* db, const LogModule& log, const char* begin = "BEGIN IMMEDIATE");
  ~SqliteTransaction();
  SqliteTransaction(const SqliteTransaction&) = delete;
  SqliteTransaction& operator=(const SqliteTransaction&) = delete;

  bool active() const { return active_; }
  bool commit();
  // Ends the transaction now (before its connection closes).
  void rollback();

 private:
  sqlite3* db_;
  const LogModule& log_;
  bool active_ = false;
};

// sqlite3_exec without rows; false on failure with the connection's message
// left for the caller to report.
bool exec(sqlite3* db, const char* sql);
// sqlite3_exec whose row callback only notes that a row came back.
bool exec_found(sqlite3* db, const char* sql, bool& found);

// One statement with its values bound as ?1, ?2, ... (integers or text),
// stepped to the end. `found` (when given) tells whether a row came back.
using SqlValue = std::variant<int64_t, std::string_view>;
bool run_bound(sqlite3* db, const char* sql, std::initializer_list<SqlValue> values, bool* found = nullptr);

// The result code of opening or checking a cache file says the file cannot
// be used as it is: not a database, damaged, or tables of another shape (a
// plain SQL error from fixed statements that run fine on a good file). A
// locked or unreadable file is not damaged.
bool is_damage_code(int code);
// The file is held by another program (a writer's lock, an exclusive
// connection): nothing is wrong with it, it cannot be used now.
bool is_busy_code(int code);

// A damaged cache file moved out of the way with its journal files gone:
// kept as "<path>.damaged", numbered when an earlier copy is there, which is
// never replaced. The name it was kept as, or empty when it could not move.
std::string keep_damaged_database(const std::string& path);

}  // namespace vantor::gfx::cache
