// The qorfox shell running scripts as a person runs them: the qorfox program
// beside this one, started as a process for each script with its output
// going to /dev/null, timed from the start of the process to its end (the
// script read, the work done, the files closed). Against SQLite doing the
// same work from one text through sqlite3_exec, which is what a script
// runner's executescript does, timed from opening the database to closing
// it, the text read from its file inside the time.
//   Appends: a new table id N 8, name C 20, city C 12 with tags on ID,
//   UPPER(NAME) and CITY made before the records; per record either
//   APPEND BLANK + REPLACE ... or one INSERT INTO ... VALUES, under SET
//   AUTOSAVE OFF and ON; ended by CLOSE. SQLite: BEGIN; CREATE TABLE;
//   three CREATE INDEX; the same INSERTs; COMMIT, with SQLite's defaults
//   for a file database (rollback journal, synchronous FULL, its default
//   cache), and once more without journal or sync for comparison.
//   Seeks: SEEK n + ? name per key on the ID tag of the table the INSERT
//   script made; SQLite: SELECT name FROM t WHERE id = n; per key, a
//   callback printing each name to the same place.
// Each figure is the best of 3. Before any ratio, the tables both sides
// made hold the same records (the DBF read back byte for byte, each tag's
// leaves read with the index format's codecs, SQLite's rows and indexes
// counted) and both seek outputs are the names expected.
//   script_bench [records]      (default 100,000)
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "keyed_table.h"
#include "shell/shell.h"
#include "support/table_builder.h"

#ifdef QF_HAVE_SQLITE
#include <sqlite3.h>
#endif

using namespace qf;
using namespace qf::bench;

namespace {

constexpr int kRounds = 3;
constexpr std::size_t kNameLength = 20;
constexpr std::size_t kCityLength = 12;
constexpr std::size_t kRecordLength = 1 + 8 + kNameLength + kCityLength;

struct Row {
  std::uint32_t id;
  std::string name;  // 5 to 18 letters of mixed case
  std::string city;  // CITY000 .. CITY099
};

std::vector<Row> makeRows(std::size_t count) {
  std::mt19937 random(11);
  std::vector<std::uint32_t> ids(count);
  std::iota(ids.begin(), ids.end(), 1u);
  std::shuffle(ids.begin(), ids.end(), random);
  std::vector<Row> rows(count);
  for (std::size_t i = 0; i < count; ++i) {
    rows[i].id = ids[i];
    std::size_t length = 5 + random() % 14;
    for (std::size_t k = 0; k < length; ++k) {
      unsigned letter = random() % 52;
      rows[i].name += static_cast<char>(letter < 26 ? 'A' + letter : 'a' + letter - 26);
    }
    char city[16];
    std::snprintf(city, sizeof city, "CITY%03u", static_cast<unsigned>(random() % 100));
    rows[i].city = city;
  }
  return rows;
}

enum class Form { blankAndReplace, insertInto };

const char* formName(Form form) { return form == Form::insertInto ? "INSERT INTO" : "APPEND BLANK + REPLACE"; }

std::string appendScript(const std::vector<Row>& rows, const std::string& table, const std::string& alias, Form form,
                         bool autosave) {
  std::string script = "SET SAFETY OFF\nCREATE " + table + " FIELDS id N 8, name C 20, city C 12\n" +
                       "INDEX ON id TAG id\nINDEX ON UPPER(name) TAG uname\nINDEX ON city TAG city\n";
  if (!autosave) script += "SET AUTOSAVE OFF\n";
  char line[160];
  for (const Row& row : rows) {
    if (form == Form::blankAndReplace) {
      std::snprintf(line, sizeof line, "APPEND BLANK\nREPLACE id WITH %u, name WITH '%s', city WITH '%s'\n", row.id,
                    row.name.c_str(), row.city.c_str());
    } else {
      std::snprintf(line, sizeof line, "INSERT INTO %s (id, name, city) VALUES (%u, '%s', '%s')\n", alias.c_str(), row.id,
                    row.name.c_str(), row.city.c_str());
    }
    script += line;
  }
  return script + "CLOSE\n";
}

// The keys the seeks look for: every one is in the table.
std::vector<std::uint32_t> seekKeys(std::size_t records, std::size_t count) {
  std::mt19937 random(13);
  std::vector<std::uint32_t> keys(count);
  for (std::uint32_t& key : keys) key = 1 + static_cast<std::uint32_t>(random() % records);
  return keys;
}

void writeText(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(2);
  }
}

std::string readText(const std::string& path) {
  std::vector<std::uint8_t> bytes = test::readFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

void fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::exit(3);
}

// The shell that was built with this benchmark, beside it.
std::string shellProgram() {
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  std::filesystem::path program = self.parent_path() / "qorfox";
  if (!std::filesystem::exists(program)) fail("no qorfox program beside " + self.string());
  return program.string();
}

// Runs `qorfox script` with its standard output (and errors) going to
// `output`; the seconds from starting the process to its end. A script that
// fails ends the benchmark.
double runShell(const std::string& script, const std::string& output) {
  static const std::string program = shellProgram();
  Stopwatch watch;
  pid_t pid = ::fork();
  if (pid < 0) fail("fork failed");
  if (pid == 0) {
    int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::dup2(fd, 1) < 0 || ::dup2(fd, 2) < 0) std::_Exit(126);
    ::close(fd);
    ::execl(program.c_str(), program.c_str(), script.c_str(), static_cast<char*>(nullptr));
    std::_Exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  double seconds = watch.seconds();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fail("qorfox " + script + " failed (status " + std::to_string(status) + "); output in " + output);
  }
  return seconds;
}

// The driver's own share of an append script: the same table and tags
// made through the shell in this process, then for each row dbfAppend and
// one dbfPutValue per field, as INSERT INTO does, and the close; no
// process, no script text.
double driverAppends(const std::vector<Row>& rows, const std::string& table) {
  Stopwatch watch;
  std::ostringstream out;
  {
    shell::Shell shell(engine(), out);
    if (!shell.runCommandString("SET SAFETY OFF; CREATE " + table + " FIELDS id N 8, name C 20, city C 12; " +
                                "INDEX ON id TAG id; INDEX ON UPPER(name) TAG uname; INDEX ON city TAG city")) {
      fail("the driver's table could not be made: " + out.str());
    }
  }
  host::Task& task = engine().mainTask();
  WORKAREA* wa = task.workArea(1);
  task.select(1);
  const DriverMethodTable& m = engine().methods();
  bool ok = wa != nullptr;
  for (std::size_t i = 0; ok && i < rows.size(); ++i) {
    VALUE id{}, name{}, city{};
    id.type = kValueDouble;
    id.payload.number = rows[i].id;
    name.type = kValueText;
    name.length = static_cast<std::uint16_t>(rows[i].name.size());
    name.payload.pointer = const_cast<char*>(rows[i].name.data());
    city.type = kValueText;
    city.length = static_cast<std::uint16_t>(rows[i].city.size());
    city.payload.pointer = const_cast<char*>(rows[i].city.data());
    ok = m.dbfAppend(wa, 0) && m.dbfPutValue(wa, 1, &id) && m.dbfPutValue(wa, 2, &name) && m.dbfPutValue(wa, 3, &city);
  }
  ok = ok && m.dbfClose(wa);
  double seconds = watch.seconds();
  if (!ok) {
    printErrors();
    fail("the driver's appends failed");
  }
  task.freeWorkArea(1);
  return seconds;
}

std::string padded(const std::string& text, std::size_t width) {
  std::string out = text;
  out.resize(width, ' ');
  return out;
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Empty when the table at `dbf` holds the rows in order, byte for byte, and
// its three tags hold their keys; else what is wrong.
std::string checkShellTable(const std::string& dbf, const std::vector<Row>& rows) {
  std::vector<std::uint8_t> file = test::readFileBytes(dbf);
  if (file.size() < 32) return dbf + " is too short";
  const std::uint32_t count = file[4] | file[5] << 8 | file[6] << 16 | static_cast<std::uint32_t>(file[7]) << 24;
  const std::size_t header = file[8] | file[9] << 8;
  const std::size_t length = file[10] | file[11] << 8;
  if (count != rows.size() || length != kRecordLength || file.size() < header + count * length) {
    return dbf + " holds " + std::to_string(count) + " records of " + std::to_string(length) + " bytes";
  }
  char record[kRecordLength + 1];
  for (std::size_t i = 0; i < rows.size(); ++i) {
    std::snprintf(record, sizeof record, " %8u%-20s%-12s", rows[i].id, rows[i].name.c_str(), rows[i].city.c_str());
    if (std::memcmp(record, &file[header + i * length], kRecordLength) != 0) {
      return dbf + ": record " + std::to_string(i + 1) + " differs";
    }
  }
  std::string cdx = dbf.substr(0, dbf.size() - 3) + "cdx";
  std::vector<std::string> ids, names, cities;
  for (const Row& row : rows) {
    ids.push_back(numberKey(row.id));
    names.push_back(padded(upper(row.name), kNameLength));
    cities.push_back(padded(row.city, kCityLength));
  }
  std::string wrong = checkStoredKeys(cdx, "ID", 0, ids);
  if (wrong.empty()) wrong = checkStoredKeys(cdx, "UNAME", ' ', names);
  if (wrong.empty()) wrong = checkStoredKeys(cdx, "CITY", ' ', cities);
  if (wrong.empty()) wrong = integrityProblems(dbf);
  return wrong;
}

// What `? name` prints for each key, one line each; SQLite's lines are the
// same names without the field's padding.
std::string expectedNames(const std::vector<Row>& rows, const std::vector<std::uint32_t>& keys, bool fieldWidth) {
  std::vector<const std::string*> nameOfId(rows.size() + 1);
  for (const Row& row : rows) nameOfId[row.id] = &row.name;
  std::string text;
  for (std::uint32_t key : keys) text += (fieldWidth ? padded(*nameOfId[key], kNameLength) : *nameOfId[key]) + '\n';
  return text;
}

#ifdef QF_HAVE_SQLITE

void sqliteCheck(int code, sqlite3* db, const char* what) {
  if (code != SQLITE_OK) fail(std::string("SQLite ") + what + ": " + sqlite3_errmsg(db));
}

std::string insertSql(const std::vector<Row>& rows) {
  std::string sql =
      "BEGIN;\nCREATE TABLE t(id INTEGER, name TEXT, city TEXT);\nCREATE INDEX x1 ON t(id);\n"
      "CREATE INDEX x2 ON t(upper(name));\nCREATE INDEX x3 ON t(city);\n";
  char line[160];
  for (const Row& row : rows) {
    std::snprintf(line, sizeof line, "INSERT INTO t (id, name, city) VALUES (%u, '%s', '%s');\n", row.id,
                  row.name.c_str(), row.city.c_str());
    sql += line;
  }
  return sql + "COMMIT;\n";
}

int printName(void* sink, int columns, char** values, char**) {
  auto* out = static_cast<std::FILE*>(sink);
  for (int i = 0; i < columns; ++i) {
    std::fputs(values[i] ? values[i] : "", out);
    std::fputc('\n', out);
  }
  return 0;
}

// Opens the database `path`, runs the text of `sqlFile` (read inside the
// time) with rows printed to `output`, closes it; the seconds it took.
// `pragmas` run first, untimed work aside.
double runSqlite(const std::string& path, const std::string& sqlFile, const std::string& output, bool fresh,
                 const char* pragmas) {
  if (fresh) {
    std::filesystem::remove(path);
    std::filesystem::remove(path + "-journal");
  }
  std::FILE* out = std::fopen(output.c_str(), "wb");
  if (out == nullptr) fail("cannot write " + output);
  Stopwatch watch;
  std::string sql = readText(sqlFile);
  sqlite3* db = nullptr;
  sqliteCheck(sqlite3_open(path.c_str(), &db), db, "open");
  if (*pragmas) sqliteCheck(sqlite3_exec(db, pragmas, nullptr, nullptr, nullptr), db, "pragmas");
  sqliteCheck(sqlite3_exec(db, sql.c_str(), printName, out, nullptr), db, "script");
  sqliteCheck(sqlite3_close(db), db, "close");
  double seconds = watch.seconds();
  std::fclose(out);
  return seconds;
}

std::int64_t sqliteInteger(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* statement = nullptr;
  sqliteCheck(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), db, "prepare");
  std::int64_t value = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : -1;
  sqlite3_finalize(statement);
  return value;
}

// Empty when SQLite's table holds the rows in rowid order and each index
// holds every row; else what is wrong.
std::string checkSqliteTable(const std::string& path, const std::vector<Row>& rows) {
  sqlite3* db = nullptr;
  sqliteCheck(sqlite3_open(path.c_str(), &db), db, "open");
  std::string wrong;
  sqlite3_stmt* statement = nullptr;
  sqliteCheck(sqlite3_prepare_v2(db, "SELECT id, name, city FROM t ORDER BY rowid", -1, &statement, nullptr), db,
              "prepare");
  std::size_t i = 0;
  for (; sqlite3_step(statement) == SQLITE_ROW && wrong.empty(); ++i) {
    auto text = [&](int column) { return std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, column))); };
    if (i >= rows.size() || sqlite3_column_int64(statement, 0) != rows[i].id || text(1) != rows[i].name ||
        text(2) != rows[i].city) {
      wrong = "SQLite's row " + std::to_string(i + 1) + " differs";
    }
  }
  sqlite3_finalize(statement);
  if (wrong.empty() && i != rows.size()) wrong = "SQLite holds " + std::to_string(i) + " rows";
  const char* counts[] = {"SELECT count(*) FROM t INDEXED BY x1 WHERE id > 0",
                          "SELECT count(*) FROM t INDEXED BY x2 WHERE upper(name) > ''",
                          "SELECT count(*) FROM t INDEXED BY x3 WHERE city > ''"};
  for (const char* count : counts) {
    if (wrong.empty() && sqliteInteger(db, count) != static_cast<std::int64_t>(rows.size())) {
      wrong = std::string("SQLite: ") + count + " is not " + std::to_string(rows.size());
    }
  }
  sqlite3_close(db);
  return wrong;
}

#endif

void check(const std::string& wrong) {
  if (!wrong.empty()) fail(wrong);
}

#ifndef QF_HAVE_SQLITE
void printTime(const char* what, double seconds, double items) {
  std::printf("%-44s %8.3f s  %10.0f /s\n", what, seconds, items / seconds);
}
#endif

// A figure of the run: the best of its rounds.
struct Measurement {
  std::string name;
  std::function<double()> run;
  double best = 0;
};

// Runs every measurement once per round, in turn, so that a change in the
// machine's load during the run reaches both sides of a ratio alike.
void runRounds(std::vector<Measurement>& measurements) {
  for (int round = 0; round < kRounds; ++round) {
    for (Measurement& m : measurements) {
      double seconds = m.run();
      if (round == 0 || seconds < m.best) m.best = seconds;
    }
  }
}

double bestOf(const std::vector<Measurement>& measurements, const std::string& name) {
  for (const Measurement& m : measurements) {
    if (m.name == name) return m.best;
  }
  fail("no measurement " + name);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100000;
  if (count == 0) fail("script_bench [records]");
  std::string folder = scratchFolder();
  std::string null = "/dev/null";
  std::string output = folder + "output.txt";
  printHeading("%zu records per script, the qorfox program as a process, best of %d rounds, in %s\n", count, kRounds,
               folder.c_str());

  std::vector<Row> rows = makeRows(count);
  struct AppendCase {
    Form form;
    bool autosave;
    const char* alias;  // of the table, which is named so too
    std::string name() const {
      return std::string(formName(form)) + (autosave ? ", AUTOSAVE ON" : ", AUTOSAVE OFF");
    }
  };
  // Names in lower case give files with lower-case extensions.
  const AppendCase cases[] = {{Form::blankAndReplace, false, "blankoff"},
                              {Form::insertInto, false, "insertoff"},
                              {Form::blankAndReplace, true, "blankon"},
                              {Form::insertInto, true, "inserton"}};
  std::vector<Measurement> measurements;
  std::string empty = folder + "empty.prg";
  writeText(empty, "");
  measurements.push_back({"empty script", [&] { return runShell(empty, null); }});
  for (const AppendCase& c : cases) {
    std::string script = folder + c.alias + ".prg";
    writeText(script, appendScript(rows, folder + c.alias, c.alias, c.form, c.autosave));
    measurements.push_back({c.name(), [script, null] { return runShell(script, null); }});
  }
  std::string driverTable = folder + "driver";
  measurements.push_back({"driver", [&] { return driverAppends(rows, driverTable); }});

  // The seek script on the table the INSERT script made under AUTOSAVE OFF
  // (each round makes it before it seeks).
  std::vector<std::uint32_t> keys = seekKeys(count, count);
  std::string seekScript = "USE " + folder + "insertoff\nSET ORDER TO id\n";
  for (std::uint32_t key : keys) seekScript += "SEEK " + std::to_string(key) + "\n? name\n";
  std::string seekFile = folder + "seek.prg";
  writeText(seekFile, seekScript);
  measurements.push_back({"seek", [&] { return runShell(seekFile, null); }});

#ifdef QF_HAVE_SQLITE
  std::string database = folder + "script.sqlite";
  std::string unsyncedDatabase = folder + "unsynced.sqlite";
  std::string insertFile = folder + "insert.sql";
  writeText(insertFile, insertSql(rows));
  std::string selectSql;
  for (std::uint32_t key : keys) selectSql += "SELECT name FROM t WHERE id = " + std::to_string(key) + ";\n";
  std::string selectFile = folder + "select.sql";
  writeText(selectFile, selectSql);
  measurements.push_back({"sqlite insert", [&] { return runSqlite(database, insertFile, null, true, ""); }});
  measurements.push_back({"sqlite unsynced", [&] {
                            return runSqlite(unsyncedDatabase, insertFile, null, true,
                                             "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;");
                          }});
  measurements.push_back({"sqlite select", [&] { return runSqlite(database, selectFile, null, false, ""); }});
#endif

  runRounds(measurements);

  // What the last round left: every table, both seek outputs.
  for (const AppendCase& c : cases) check(checkShellTable(folder + c.alias + ".dbf", rows));
  check(checkShellTable(driverTable + ".dbf", rows));
  runShell(seekFile, output);
  if (readText(output) != expectedNames(rows, keys, true)) fail("the shell's seeks printed other names than expected");

  const double records = static_cast<double>(count);
  const double seeks = static_cast<double>(keys.size());
  const double driver = bestOf(measurements, "driver");
  const double shellSeek = bestOf(measurements, "seek");
  std::printf("(an empty script, the process alone: %.3f s)\n", bestOf(measurements, "empty script"));
#ifdef QF_HAVE_SQLITE
  check(checkSqliteTable(database, rows));
  check(checkSqliteTable(unsyncedDatabase, rows));
  runSqlite(database, selectFile, output, false, "");
  if (readText(output) != expectedNames(rows, keys, false)) fail("SQLite's selects printed other names than expected");

  const double sqliteInsert = bestOf(measurements, "sqlite insert");
  for (const AppendCase& c : cases) {
    report(c.name().c_str(), bestOf(measurements, c.name()), sqliteInsert, "SQLite exec", records);
  }
  std::printf("(SQLite exec: its defaults for a file database, rollback journal, synchronous FULL)\n");
  report("INSERT INTO, AUTOSAVE OFF", bestOf(measurements, cases[1].name()), bestOf(measurements, "sqlite unsynced"),
         "SQLite, no journal/sync", records);
  report("driver calls alone, in process", driver, sqliteInsert, "SQLite exec", records);
  for (int i = 0; i < 2; ++i) {
    report(cases[i].name().c_str(), bestOf(measurements, cases[i].name()), driver, "driver calls alone", records);
  }
  report("SEEK n + ? name (ID tag)", shellSeek, bestOf(measurements, "sqlite select"), "SQLite SELECT exec", seeks);
#else
  for (const AppendCase& c : cases) printTime(c.name().c_str(), bestOf(measurements, c.name()), records);
  printTime("driver calls alone, in process", driver, records);
  printTime("SEEK n + ? name (ID tag)", shellSeek, seeks);
  std::printf("(built without SQLite: no ratios)\n");
#endif
  return 0;
}
