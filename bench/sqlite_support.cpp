/*
 * Runs SQL through SQLite's C interface and loads keyed rows into the table t. Opening, preparing,
 * binding, stepping and executing all hand their result code to one check that exits with status
 * 4, so callers handle no errors. The table has to exist before indexes are made or rows inserted.
 * Rows first become columns that view the caller's data, and these are then bound to one reused
 * statement.
 */
#include "sqlite_support.h"

#include <cstdio>
#include <cstdlib>

namespace qf::bench {

namespace {

// Three codes pass: SQLITE_OK from open, prepare, bind and exec, SQLITE_ROW and SQLITE_DONE from a
// step.
void check(int rc, sqlite3* db, const std::string& what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "sqlite %s: %s\n", what.c_str(), sqlite3_errmsg(db));
    std::exit(4);
  }
}

// Copies nothing: the result views the same characters. Text of blanks only gives an empty view.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return text;
}

}  // namespace

SqliteStatement::SqliteStatement(sqlite3* db, const std::string& sql) : db_(db) {
  check(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement_, nullptr), db, "prepare " + sql);
}

SqliteStatement& SqliteStatement::bind(int column, std::int64_t value) {
  check(sqlite3_bind_int64(statement_, column, value), db_, "bind");
  return *this;
}

SqliteStatement& SqliteStatement::bind(int column, double value) {
  check(sqlite3_bind_double(statement_, column, value), db_, "bind");
  return *this;
}

SqliteStatement& SqliteStatement::bind(int column, std::string_view text) {
  // SQLITE_STATIC makes SQLite keep the pointer instead of copying the text.
  check(sqlite3_bind_text(statement_, column, text.data(), static_cast<int>(text.size()), SQLITE_STATIC), db_, "bind");
  return *this;
}

bool SqliteStatement::step() {
  int rc = sqlite3_step(statement_);
  check(rc, db_, "step");
  if (rc == SQLITE_ROW) return true;
  // SQLite refuses to bind a statement still in progress, so the reset lets a loop bind and step
  // again. After a row the caller must reset first.
  sqlite3_reset(statement_);
  return false;
}

std::string_view SqliteStatement::text(int column) const {
  const unsigned char* bytes = sqlite3_column_text(statement_, column);
  if (bytes == nullptr) return {};
  // The length is asked for after the text, since sqlite3_column_text may convert the value. The
  // view holds only until the next step or reset.
  return {reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(sqlite3_column_bytes(statement_, column))};
}

SqliteDatabase::SqliteDatabase(const std::string& path, bool existing) {
  if (!existing) std::remove(path.c_str());
  check(sqlite3_open(path.c_str(), &db_), db_, "open " + path);
  exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF");
}

SqliteDatabase::~SqliteDatabase() { sqlite3_close(db_); }

void SqliteDatabase::exec(const std::string& sql) { check(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr), db_, sql); }

std::int64_t SqliteDatabase::integer(const std::string& sql) {
  SqliteStatement query(db_, sql);
  // No row and a NULL both give 0.
  return query.step() ? query.integer(0) : 0;
}

void createKeyedSqliteTable(SqliteDatabase& db) {
  db.exec("CREATE TABLE t(id INTEGER, name TEXT, hired TEXT, amount REAL, city TEXT)");
}

void createKeyedSqliteIndexes(SqliteDatabase& db) {
  db.exec("CREATE INDEX t_id ON t(id); CREATE INDEX t_uname ON t(upper(name)); CREATE INDEX t_hired ON t(hired)");
}

bool keyedIndexesHold(SqliteDatabase& db, std::int64_t expected) {
  bool all = true;
  for (const char* index : {"t_id", "t_uname", "t_hired"}) {
    // INDEXED BY makes the prepare fail when the index is missing, which ends the program instead
    // of counting 0.
    const std::int64_t held = db.integer(std::string("SELECT count(*) FROM t INDEXED BY ") + index);
    if (held != expected) {
      std::fprintf(stderr, "SQLite's index %s holds %lld rows, expected %lld\n", index, static_cast<long long>(held),
                   static_cast<long long>(expected));
      all = false;
    }
  }
  return all;
}

std::vector<KeyedColumns> keyedColumns(const KeyedRows& rows) {
  std::vector<KeyedColumns> columns(rows.count());
  for (std::size_t i = 0; i < rows.count(); ++i) {
    // strtod needs a terminated string, hence the copy; a blank amount becomes 0.
    std::string amount(trimmed(rows.field(i, kKeyedAmount)));
    columns[i] = {rows.id(i), rows.field(i, kKeyedName), rows.field(i, kKeyedHired), std::strtod(amount.c_str(), nullptr),
                  trimmed(rows.field(i, kKeyedCity))};
  }
  return columns;
}

void insertKeyedRows(SqliteDatabase& db, const std::vector<KeyedColumns>& rows, std::int64_t firstRowid) {
  SqliteStatement insert(db.handle(), "INSERT INTO t(rowid, id, name, hired, amount, city) VALUES (?, ?, ?, ?, ?, ?)");
  db.exec("BEGIN");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const KeyedColumns& row = rows[i];
    // With firstRowid 1001, the third row (i = 2) gets rowid 1003.
    insert.bind(1, firstRowid + static_cast<std::int64_t>(i))
        .bind(2, row.id)
        .bind(3, row.name)
        .bind(4, row.hired)
        .bind(5, row.amount)
        .bind(6, row.city);
    insert.step();
  }
  db.exec("COMMIT");
}

}  // namespace qf::bench
