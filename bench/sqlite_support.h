// SQLite as the benchmarks' second yardstick (a benchmark-only dependency:
// the driver never links it). Every failure ends the program with a message.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <sqlite3.h>

#include "keyed_table.h"

namespace qf::bench {

class SqliteStatement {
 public:
  SqliteStatement(sqlite3* db, const std::string& sql);
  ~SqliteStatement() { sqlite3_finalize(statement_); }
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  SqliteStatement& bind(int column, std::int64_t value);
  SqliteStatement& bind(int column, double value);
  SqliteStatement& bind(int column, std::string_view text);  // the text must outlive the step
  // True for a row, false when done; the statement is reset when done.
  bool step();
  void reset() { sqlite3_reset(statement_); }
  std::int64_t integer(int column) const { return sqlite3_column_int64(statement_, column); }
  double number(int column) const { return sqlite3_column_double(statement_, column); }
  std::string_view text(int column) const;

 private:
  sqlite3* db_;
  sqlite3_stmt* statement_ = nullptr;
};

class SqliteDatabase {
 public:
  // The database at `path`, a new one unless `existing` (an old file is
  // removed), without journal or sync: the driver's files are not synced
  // either.
  explicit SqliteDatabase(const std::string& path, bool existing = false);
  ~SqliteDatabase();
  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;

  sqlite3* handle() const { return db_; }
  void exec(const std::string& sql);
  // One query answering one integer.
  std::int64_t integer(const std::string& sql);

 private:
  sqlite3* db_ = nullptr;
};

// The keyed table's columns, rowid the record number:
// t(id INTEGER, name TEXT, hired TEXT, amount REAL, city TEXT).
void createKeyedSqliteTable(SqliteDatabase& db);
// A record's column values, converted before any timing starts; the texts
// point into the rows.
struct KeyedColumns {
  std::int64_t id;
  std::string_view name, hired;
  double amount;
  std::string_view city;
};
std::vector<KeyedColumns> keyedColumns(const KeyedRows& rows);
// Inserts the rows with rowids from `firstRowid` on, in one transaction.
void insertKeyedRows(SqliteDatabase& db, const std::vector<KeyedColumns>& rows, std::int64_t firstRowid);

}  // namespace qf::bench
