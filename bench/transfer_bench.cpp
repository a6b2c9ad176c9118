// Transfers between a table and delimited text, through the shell as a person
// runs them: COPY TO ... DELIMITED of the keyed benchmark table, and APPEND
// FROM ... DELIMITED of the file it wrote into an empty table of the same
// layout (the driver's import). Each against copying the same bytes with
// plain 64 KB file calls, and against SQLite doing the same work: a SELECT
// writing the same text through its C API, and the sqlite3 shell's .import
// of the same file. Every result is checked before a ratio is printed.
//   transfer_bench [records]      (default 1,000,000 records of 79 bytes)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "keyed_table.h"
#include "shell/shell.h"

#ifdef QF_HAVE_SQLITE
#include "sqlite_support.h"
#endif

using namespace qf;
using namespace qf::bench;

namespace {

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return text;
}

// The delimited text of the rows as COPY TO writes it, made here from the
// record bytes: ID,"NAME",HIRED,AMOUNT,"CITY" CR LF.
std::string expectedText(const KeyedRows& rows) {
  std::string text;
  text.reserve(rows.count() * 64);
  for (std::size_t i = 0; i < rows.count(); ++i) {
    text.append(trimmed(rows.field(i, kKeyedId)));
    text += ",\"";
    std::string_view name = rows.field(i, kKeyedName);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    text.append(name);
    text += "\",";
    text.append(trimmed(rows.field(i, kKeyedHired)));
    text += ',';
    text.append(trimmed(rows.field(i, kKeyedAmount)));
    text += ",\"";
    text.append(trimmed(rows.field(i, kKeyedCity)));
    text += "\"\r\n";
  }
  return text;
}

std::vector<std::uint8_t> fileBytes(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    std::fseek(f, 0, SEEK_END);
    bytes.resize(static_cast<std::size_t>(std::ftell(f)));
    std::fseek(f, 0, SEEK_SET);
    if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) bytes.clear();
    std::fclose(f);
  }
  return bytes;
}

void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::exit(2);
  std::fclose(f);
}

// Runs shell commands as a person would; the seconds they took.
double runShell(const std::string& commands) {
  std::ostringstream out;
  shell::Shell shell(engine(), out);
  Stopwatch watch;
  bool ok = shell.runCommandString(commands);
  double seconds = watch.seconds();
  for (std::uint16_t n = 1; n < kWorkAreaCount; ++n) engine().mainTask().freeWorkArea(n);
  if (!ok) {
    std::fprintf(stderr, "shell commands failed: %s\n%s", commands.c_str(), out.str().c_str());
    std::exit(3);
  }
  return seconds;
}

void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::exit(3);
}

// The floor of a transfer: reading `from` and writing `bytes` (the result)
// with plain 64 KB calls.
double plainCopy(const std::string& from, const std::vector<std::uint8_t>& bytes, const std::string& to) {
  std::uint64_t checksum = 0;
  double seconds = plainRead(from, &checksum);
  seconds += plainWrite(to, bytes);
  if (checksum == 1) std::puts("");
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
  std::string folder = scratchFolder();
  std::string table = folder + "KEYED.DBF";
  std::string text = folder + "KEYED.TXT";
  std::string imported = folder + "IMPORTED.DBF";
  printHeading("%zu records of %zu bytes, in %s\n", count, kKeyedRecordLength, folder.c_str());

  KeyedRows rows = makeKeyedRows(count, 1, 7);
  std::vector<std::uint8_t> tableBytes = keyedTableBytes(rows);
  writeBytes(table, tableBytes);
  std::string expected = expectedText(rows);
  std::vector<std::uint8_t> expectedBytes(expected.begin(), expected.end());

  // COPY TO ... DELIMITED: the text must be the one made here.
  double copySeconds = runShell("SET SAFETY OFF; USE " + table + "; COPY TO " + text + " DELIMITED");
  if (fileBytes(text) != expectedBytes) fail("COPY TO wrote other text than expected");
  double copyFloor = plainCopy(table, expectedBytes, folder + "PLAIN.TXT");
  report("COPY TO DELIMITED (shell, dbf -> text)", copySeconds, copyFloor, "plain read + write", static_cast<double>(count));

  // APPEND FROM ... DELIMITED into an empty table: the records must be the
  // table's own.
  test::DbfBuilder empty = keyedLayout();
  empty.write(imported);
  double importSeconds = runShell("USE " + imported + "; APPEND FROM " + text + " DELIMITED");
  KeyedRows back = readKeyedTable(imported);
  if (back.records != rows.records) fail("APPEND FROM gave other records than the table's");
  if (!integrityClean(imported, "APPEND FROM DELIMITED")) fail("the imported table has problems");
  double importFloor = plainCopy(text, tableBytes, folder + "PLAIN.DBF");
  report("APPEND FROM DELIMITED (shell, text -> dbf)", importSeconds, importFloor, "plain read + write",
         static_cast<double>(count));

#ifdef QF_HAVE_SQLITE
  // The same SELECT writing the same text through the C API.
  {
    SqliteDatabase db(folder + "keyed.sqlite");
    createKeyedSqliteTable(db);
    insertKeyedRows(db, keyedColumns(rows), 1);
    std::string out = folder + "SQLITE.TXT";
    Stopwatch watch;
    std::FILE* f = std::fopen(out.c_str(), "wb");
    SqliteStatement select(db.handle(), "SELECT id, name, hired, amount, city FROM t ORDER BY rowid");
    std::string buffer;
    char line[160];
    while (select.step()) {
      std::string_view name = select.text(1);
      while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
      std::string_view hired = select.text(2), city = select.text(4);
      int n = std::snprintf(line, sizeof line, "%lld,\"%.*s\",%.*s,%.2f,\"%.*s\"\r\n",
                            static_cast<long long>(select.integer(0)), static_cast<int>(name.size()), name.data(),
                            static_cast<int>(hired.size()), hired.data(), select.number(3),
                            static_cast<int>(city.size()), city.data());
      buffer.append(line, static_cast<std::size_t>(n));
      if (buffer.size() >= 65536) {
        std::fwrite(buffer.data(), 1, buffer.size(), f);
        buffer.clear();
      }
    }
    std::fwrite(buffer.data(), 1, buffer.size(), f);
    std::fclose(f);
    double sqliteSeconds = watch.seconds();
    if (fileBytes(out) != expectedBytes) fail("SQLite's SELECT wrote other text than COPY TO");
    report("COPY TO DELIMITED vs SQLite SELECT to text", copySeconds, sqliteSeconds, "sqlite", static_cast<double>(count));
  }
  // The sqlite3 shell's .import of the same file into a table of five columns.
  if (std::system("command -v sqlite3 >/dev/null 2>&1") == 0) {
    std::string db = folder + "import.sqlite";
    std::filesystem::remove(db);
    std::string script = folder + "import.sql";
    {
      std::FILE* f = std::fopen(script.c_str(), "wb");
      std::fprintf(f,
                   "PRAGMA journal_mode=OFF;\nPRAGMA synchronous=OFF;\n"
                   "CREATE TABLE t(id INTEGER, name TEXT, hired TEXT, amount REAL, city TEXT);\n"
                   ".mode csv\n.import %s t\n",
                   text.c_str());
      std::fclose(f);
    }
    Stopwatch watch;
    std::string command = "sqlite3 " + db + " < " + script + " > /dev/null";
    if (std::system(command.c_str()) != 0) fail("sqlite3 .import failed");
    double sqliteSeconds = watch.seconds();
    SqliteDatabase check(db, true);
    std::int64_t rowsIn = check.integer("SELECT count(*) FROM t");
    std::int64_t idSum = check.integer("SELECT sum(id) FROM t");
    std::int64_t cents = check.integer("SELECT sum(CAST(round(amount * 100) AS INTEGER)) FROM t");
    std::int64_t wantIds = 0, wantCents = 0;
    for (const KeyedColumns& c : keyedColumns(rows)) {
      wantIds += c.id;
      wantCents += static_cast<std::int64_t>(c.amount * 100 + (c.amount < 0 ? -0.5 : 0.5));
    }
    if (rowsIn != static_cast<std::int64_t>(count) || idSum != wantIds || cents != wantCents) {
      fail("sqlite3 .import gave other rows than the table's");
    }
    report("APPEND FROM DELIMITED vs sqlite3 .import", importSeconds, sqliteSeconds, "sqlite", static_cast<double>(count));
  } else {
    std::printf("sqlite3 shell not installed: no .import figure\n");
  }
#endif
  std::filesystem::remove_all(folder);
  return 0;
}
