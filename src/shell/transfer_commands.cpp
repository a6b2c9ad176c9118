// COPY TO, COPY STRUCTURE TO and APPEND FROM: records between tables, and
// between a table and a text file. Between two tables the shell does what a
// host does: it opens the other table in a work area of its own, matches
// the fields by name (reporting 400 and 500 when they do not match) and lets
// the driver's dbfTrans copy the records. Fixed-width and comma-delimited
// files are imported by the driver too; CSV files and delimited files with
// another quote are read and written here, one record at a time.
#include "shell/transfer_commands.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>

#include "platform/platform.h"
#include "res/messages.h"
#include "shell/command_text.h"
#include "shell/field_access.h"
#include "shell/field_assignment.h"
#include "shell/progress_bar.h"
#include "shell/record_scope.h"
#include "shell/replace_guard.h"
#include "shell/transfer_text.h"

namespace qf::shell {

namespace {

enum class Format { table, fixedWidth, delimited, csv };

struct Request {
  std::string file;
  Format format = Format::table;
  char quote = '"';                  // DELIMITED WITH c
  RecordScope scope;
  std::vector<std::string> fields;   // FIELDS: empty for every field
};

constexpr char kWithUsage[] = "DELIMITED WITH takes one character";

// Takes "FIELDS a, b" out of `text`: the list runs to the next scope word.
std::string takeFieldList(const std::string& text, std::vector<std::string>& fields) {
  std::size_t at = findKeyword(text, "FIELDS");
  if (at == std::string::npos) return text;
  std::size_t listStart = text.find_first_of(" \t", at);
  if (listStart == std::string::npos) listStart = text.size();
  std::size_t listEnd = text.size();
  for (const char* word : {"FOR", "WHILE", "ALL", "NEXT", "RECORD", "REST"}) {
    std::size_t found = findKeyword(text, word, listStart);
    if (found != std::string::npos && found < listEnd) listEnd = found;
  }
  for (const std::string& name : splitList(text.substr(listStart, listEnd - listStart))) {
    if (!trim(name).empty()) fields.push_back(upperCase(trim(name)));
  }
  return text.substr(0, at) + " " + text.substr(listEnd);
}

// "file [SDF|DELIMITED [WITH c]|CSV] [scope] [FOR c] [WHILE c] [FIELDS list]".
bool parseRequest(Shell& shell, const char* command, const std::string& text, bool fieldsAllowed, Request& out) {
  std::string rest;
  std::string withoutFields = takeFieldList(text, out.fields);
  if (!out.fields.empty() && !fieldsAllowed) {
    shell.printError(std::string(command) + ": takes no FIELDS list");
    return false;
  }
  if (!parseScope(shell, command, withoutFields, RecordScope::Reach::all, out.scope, rest)) return false;
  std::vector<std::string> words = splitWords(rest);
  if (words.empty()) {
    shell.printError(std::string(command) + ": which file?");
    return false;
  }
  out.file = words[0];
  for (std::size_t i = 1; i < words.size(); ++i) {
    std::string word = upperCase(words[i]);
    if (word == "SDF") {
      out.format = Format::fixedWidth;
    } else if (word == "CSV") {
      out.format = Format::csv;
    } else if (isKeyword(word, "DELIMITED")) {
      out.format = Format::delimited;
      if (i + 1 < words.size() && upperCase(words[i + 1]) == "WITH") {
        if (i + 2 >= words.size() || words[i + 2].size() != 1 || words[i + 2][0] == ',') {
          shell.printError(std::string(command) + ": " + kWithUsage);
          return false;
        }
        out.quote = words[i + 2][0];
        i += 2;
      }
    } else {
      shell.printError(std::string(command) + ": unexpected " + words[i]);
      return false;
    }
  }
  // A text file without an extension gets the usual one.
  std::filesystem::path name(out.file);
  if (out.format != Format::table && !name.has_extension()) out.file += out.format == Format::csv ? ".csv" : ".txt";
  return true;
}

// A work area of the shell's own for the other table, freed at the end.
class OtherArea {
 public:
  explicit OtherArea(Shell& shell) : shell_(shell) {
    number_ = shell.task().freeAreaNumber();
    if (number_ != 0 && number_ != kScratchArea) wa_ = shell.task().newWorkArea(number_);
  }
  ~OtherArea() {
    if (wa_ != nullptr) shell_.task().freeWorkArea(number_);
    shell_.task().select(shell_.selectedArea());
  }
  OtherArea(const OtherArea&) = delete;
  OtherArea& operator=(const OtherArea&) = delete;
  WORKAREA* get() const { return wa_; }
  std::uint16_t number() const { return number_; }

 private:
  Shell& shell_;
  std::uint16_t number_ = 0;
  WORKAREA* wa_ = nullptr;
};

std::string aliasFor(const OtherArea& area) { return "QFOTHER" + std::to_string(area.number()); }

bool openOther(Shell& shell, OtherArea& other, const std::string& file, bool readOnly) {
  if (other.get() == nullptr) {
    shell.printError("no free work area for " + file);
    return false;
  }
  std::string alias = aliasFor(other);
  std::vector<char> aliasBuffer(alias.begin(), alias.end());
  aliasBuffer.resize(alias.size() + 64, '\0');
  DBOPENINFO info{other.number(), file.c_str(), aliasBuffer.data(), readOnly ? 1 : 0, readOnly ? 1 : 0};
  shell.task().select(other.number());
  return shell.methods().dbfOpen(other.get(), &info) != 0;
}

// The definition that makes a field of the same shape as `field` (a
// variable field's stored length carries its 6-byte tail).
DBFIELDINFO definitionOf(const FieldInfo& field) {
  DBFIELDINFO info{field.name.c_str(), 0, static_cast<std::uint16_t>(field.type), field.length, field.decimals};
  if (field.type == 'V') {
    if (field.length == 3) info.typeLetter = 'D';
    else if (field.length == 4) info.typeLetter = 'I';
    else info.length = static_cast<std::uint16_t>(field.length - 6);
  }
  return info;
}

std::string systemName(const std::string& name) {
  std::string out(name.size(), '\0');
  platform::fileNameToSystem(name.c_str(), out.data(), name.size());
  return out;
}

std::string withExtension(const std::string& path, const char* extension) {
  std::filesystem::path name(path);
  return name.replace_extension(extension).string();
}

// Creates `file` with `fields` in `other`, open; SET SAFETY guards a table
// that is there, and the index file of a replaced table goes with it.
bool createTable(Shell& shell, const char* command, OtherArea& other, const std::string& file,
                 const std::vector<FieldInfo>& fields, const char* sourcePath) {
  if (other.get() == nullptr) {
    shell.printError("no free work area for " + file);
    return false;
  }
  const DriverMethodTable& m = shell.methods();
  std::string alias = aliasFor(other);
  std::vector<char> aliasBuffer(alias.begin(), alias.end());
  aliasBuffer.resize(alias.size() + 64, '\0');
  DBOPENINFO info{other.number(), file.c_str(), aliasBuffer.data(), 0, 0};
  shell.task().select(other.number());
  if (!m.dbfNew(other.get(), &info)) return false;
  std::string path = other.get()->dbfArea->tablePath;
  auto giveUp = [&] {
    m.dbfRelease(other.get());
    return false;
  };
  char full[2][512] = {};
  if (platform::fullPath(path.c_str(), full[0], sizeof full[0]) && platform::fullPath(sourcePath, full[1], sizeof full[1]) &&
      upperCase(full[0]) == upperCase(full[1])) {
    shell.printError(std::string(command) + ": " + path + " is the table being copied");
    return giveUp();
  }
  std::string index = systemName(withExtension(path, ".CDX"));
  if (!mayReplaceFile(shell, command, systemName(path), "Replace it and its records?") ||
      !mayReplaceFile(shell, command, index, "Replace the table's index?")) {
    return giveUp();
  }
  if (!m.dbfSetFieldExtent(other.get(), static_cast<std::int16_t>(fields.size()))) return giveUp();
  for (const FieldInfo& field : fields) {
    DBFIELDINFO definition = definitionOf(field);
    if (m.dbfAddField(other.get(), &definition) != 0) return giveUp();
  }
  if (!m.dbfCreate(other.get())) return false;
  if (platform::fileExists(index.c_str()) && !platform::deleteFile(index.c_str())) {
    shell.printError(std::string(command) + ": " + index + ": the replaced table's index file cannot be removed");
    return false;
  }
  return true;
}

// The fields a FIELDS list names, in its order; every field without one.
bool chosenFields(Shell& shell, const char* command, WORKAREA* wa, const std::vector<std::string>& names,
                  std::vector<FieldInfo>& out) {
  std::vector<FieldInfo> all = fieldsOf(shell, wa);
  if (names.empty()) {
    out = all;
    return true;
  }
  for (const std::string& name : names) {
    FieldInfo field;
    if (!findField(shell, wa, name, field)) {
      shell.printError(std::string(command) + ": no field " + name);
      return false;
    }
    out.push_back(field);
  }
  return true;
}

bool sameShape(const FieldInfo& a, const FieldInfo& b) {
  return a.name == b.name && a.type == b.type && a.length == b.length && a.decimals == b.decimals;
}

bool sameLayout(const std::vector<FieldInfo>& a, const std::vector<FieldInfo>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!sameShape(a[i], b[i])) return false;
  }
  return true;
}

bool isNumberType(char type) { return type == 'N' || type == 'F'; }

// Whether a source field of `from`'s type can fill one of `to`'s.
bool typesMatch(const FieldInfo& from, const FieldInfo& to) {
  return from.type == to.type || (isNumberType(from.type) && isNumberType(to.type));
}

// The pairs of same-named fields; false after reporting 400 (a pair whose
// types differ) or 500 (no pair at all), as the host does.
bool matchFields(Shell& shell, const std::vector<FieldInfo>& source, const std::vector<FieldInfo>& destination,
                 std::vector<TransferFieldPair>& pairs) {
  for (const FieldInfo& to : destination) {
    for (const FieldInfo& from : source) {
      if (from.name != to.name) continue;
      if (!typesMatch(from, to)) {
        shell.task().recordError(kAppendTypeMismatch, to.name.c_str(), true);
        return false;
      }
      pairs.push_back({from.number, to.number});
    }
  }
  if (pairs.empty()) {
    shell.task().recordError(kAppendNoFields, nullptr, false);
    return false;
  }
  return true;
}

// Progress of the shell's own walks, to the bar the driver's messages feed.
class WalkProgress {
 public:
  WalkProgress(Shell& shell, std::uint64_t total) : shell_(shell), total_(total) {}
  void step(std::uint64_t done) {
    std::uintptr_t window = shell_.task().context().progressWindow;
    if (window == 0 || total_ == 0) return;
    int percent = static_cast<int>(std::min<std::uint64_t>(done * 100 / total_, 100));
    if (percent == last_) return;
    last_ = percent;
    platform::sendMessage(window, platform::kKeyDownMessage,
                          static_cast<std::uintptr_t>(-static_cast<std::intptr_t>(percent)), 0);
  }

 private:
  Shell& shell_;
  std::uint64_t total_;
  int last_ = -1;
};

void tellCount(Shell& shell, std::int64_t count, const char* done) {
  shell.out() << count << (count == 1 ? " record " : " records ") << done << '\n';
}

bool onlyForCondition(Shell& shell, const char* command, const RecordScope& scope) {
  if (scope.whileCondition.empty() && scope.reach == RecordScope::Reach::all) return true;
  shell.printError(std::string(command) + ": takes a FOR condition, no scope or WHILE");
  return false;
}

// ---------------------------------------------------------------- between tables

DBTRANSINFO transferInfo(WORKAREA* destination, VALUE& condition, const std::string& forText,
                         std::vector<TransferFieldPair>& pairs, bool wholeRecord) {
  DBTRANSINFO info{};
  info.destination = destination;
  condition.type = kValueText;
  condition.payload.pointer = const_cast<char*>(forText.c_str());
  if (!forText.empty()) info.forCondition = &condition;
  info.flags = wholeRecord ? kTransferWholeRecord : 0;
  info.pairCount = static_cast<std::int16_t>(pairs.size());
  info.pairs = pairs.data();
  return info;
}

// The shell's work area that has `file` open already, or null.
WORKAREA* areaWithTable(Shell& shell, const std::string& file) {
  std::string wanted = file;
  if (!std::filesystem::path(wanted).has_extension()) wanted += ".dbf";
  char full[512];
  if (!platform::fullPath(systemName(wanted).c_str(), full, sizeof full)) return nullptr;
  for (std::uint16_t n = 1; n < kScratchArea; ++n) {
    WORKAREA* wa = shell.task().workArea(n);
    char open[512];
    if (wa == nullptr || wa->dbfArea == nullptr ||
        !platform::fullPath(wa->dbfArea->tablePath, open, sizeof open)) {
      continue;
    }
    if (upperCase(open) == upperCase(full)) return wa;
  }
  return nullptr;
}

bool appendFromTable(Shell& shell, WORKAREA* destination, const Request& request) {
  if (!onlyForCondition(shell, "APPEND FROM", request.scope)) return false;
  OtherArea other(shell);
  // A table open in another area is read there, as it stands.
  WORKAREA* source = areaWithTable(shell, request.file);
  if (source == destination) {
    shell.printError("APPEND FROM: " + request.file + " is the table appended to");
    return false;
  }
  std::int32_t sourceRecord = source != nullptr ? currentRecordNumber(shell, source) : 0;
  if (source == nullptr) {
    if (!openOther(shell, other, request.file, true)) return false;
    source = other.get();
  }
  std::vector<FieldInfo> sourceFields = fieldsOf(shell, source);
  std::vector<FieldInfo> destinationFields = fieldsOf(shell, destination);
  std::vector<TransferFieldPair> pairs;
  bool matched = matchFields(shell, sourceFields, destinationFields, pairs);
  bool ok = matched;
  if (matched) {
    std::int32_t before = recordCountOf(shell, destination);
    VALUE condition{};
    DBTRANSINFO info = transferInfo(destination, condition, request.scope.forCondition, pairs,
                                    sameLayout(sourceFields, destinationFields));
    {
      ProgressBar bar(shell, "Appending");
      ok = shell.methods().dbfTrans(source, &info) != 0;
    }
    tellCount(shell, recordCountOf(shell, destination) - before, "added");
  }
  if (source == other.get()) shell.methods().dbfClose(source);
  else if (sourceRecord >= 1 && sourceRecord <= recordCountOf(shell, source)) shell.methods().dbfGo(source, static_cast<std::uint32_t>(sourceRecord));
  return ok;
}

bool copyToTable(Shell& shell, WORKAREA* source, const Request& request) {
  std::vector<FieldInfo> fields;
  if (!chosenFields(shell, "COPY", source, request.fields, fields)) return false;
  OtherArea other(shell);
  if (!createTable(shell, "COPY", other, request.file, fields, source->dbfArea->tablePath)) return false;
  std::vector<FieldInfo> all = fieldsOf(shell, source);
  std::vector<TransferFieldPair> pairs;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    pairs.push_back({fields[i].number, static_cast<std::uint16_t>(i + 1)});
  }
  VALUE condition{};
  bool plain = request.scope.whileCondition.empty() && request.scope.reach == RecordScope::Reach::all;
  // The walk of a scope tests the conditions itself.
  const std::string forText = plain ? request.scope.forCondition : std::string();
  DBTRANSINFO info = transferInfo(other.get(), condition, forText, pairs, request.fields.empty());
  bool ok;
  {
    ProgressBar bar(shell, "Copying");
    shell.task().select(shell.selectedArea());
    if (plain) {
      ok = shell.methods().dbfTrans(source, &info) != 0;
    } else {
      // A scope or WHILE: the shell walks and hands over one record at a time.
      WalkProgress progress(shell, static_cast<std::uint64_t>(recordCountOf(shell, source)));
      std::uint64_t done = 0;
      ok = forEachInScope(shell, source, request.scope, [&] {
        progress.step(++done);
        return shell.methods().dbfTransRec(source, &info) != 0;
      });
    }
  }
  tellCount(shell, recordCountOf(shell, other.get()), "copied");
  // The table stands where the walk ended, as after any walk of records.
  return shell.methods().dbfClose(other.get()) != 0 && ok;
}

bool copyStructure(Shell& shell, const CommandLine& line) {
  WORKAREA* source = shell.area();
  if (source == nullptr) return false;
  std::vector<std::string> words = splitWords(line.rest);
  if (words.empty() || !isKeyword(words[0], "STRUCTURE") || words.size() < 3 || upperCase(words[1]) != "TO") {
    shell.printError("COPY STRUCTURE TO file [FIELDS list]");
    return false;
  }
  std::size_t to = findKeyword(line.rest, "TO");
  Request request;
  std::string rest = trim(takeFieldList(line.rest.substr(to + 2), request.fields));
  std::vector<std::string> fileWords = splitWords(rest);
  if (fileWords.size() != 1) {
    shell.printError("COPY STRUCTURE TO file [FIELDS list]");
    return false;
  }
  std::vector<FieldInfo> fields;
  if (!chosenFields(shell, "COPY STRUCTURE", source, request.fields, fields)) return false;
  OtherArea other(shell);
  if (!createTable(shell, "COPY STRUCTURE", other, fileWords[0], fields, source->dbfArea->tablePath)) return false;
  return shell.methods().dbfClose(other.get()) != 0;
}

// ---------------------------------------------------------------- text files

// The field's bytes as stored in the record buffer (loaded by the walk).
std::string_view storedBytes(WORKAREA* wa, const FieldInfo& field) {
  const DbfArea* area = wa->dbfArea;
  return {reinterpret_cast<const char*>(area->recordBuffer) + field.offset, field.length};
}

std::string_view trimmed(std::string_view text) {
  std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string_view trimmedRight(std::string_view text) {
  std::size_t last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

// One field of a record in the text form of `format`.
void appendFieldText(Shell& shell, WORKAREA* wa, const FieldInfo& field, Format format, char quote,
                     std::string& line) {
  std::string_view bytes = storedBytes(wa, field);
  if (format == Format::fixedWidth) {
    // Memo and binary fields hold no text of their own: blanks keep the columns.
    if (field.type == 'M' || field.type == 'V') line.append(field.length, ' ');
    else line.append(bytes);
    return;
  }
  std::string shown;
  std::string_view value;
  switch (field.type) {
    case 'C':
      value = trimmedRight(bytes);
      break;
    case 'N':
    case 'F':
    case 'L':
      value = trimmed(bytes);
      break;
    case 'D':
      if (trimmed(bytes).empty()) break;
      if (format == Format::csv) {
        shown = std::string(bytes.substr(0, 4)) + "-" + std::string(bytes.substr(4, 2)) + "-" +
                std::string(bytes.substr(6, 2));
        value = shown;
      } else {
        value = bytes;
      }
      break;
    default:
      shown = showField(shell, wa, field);
      value = field.type == 'M' ? std::string_view(shown) : trimmed(shown);
      break;
  }
  if (format == Format::csv) {
    appendTextField(line, value, '"');
  } else if (field.type == 'C') {
    line += quote;
    line.append(value);
    line += quote;
  } else {
    line.append(value);
  }
}

// Output through one buffer of 64 KB.
class TextOutput {
 public:
  explicit TextOutput(const std::string& path) : file_(std::fopen(path.c_str(), "wb")) {}
  ~TextOutput() {
    if (file_ != nullptr) std::fclose(file_);
  }
  TextOutput(const TextOutput&) = delete;
  TextOutput& operator=(const TextOutput&) = delete;
  bool isOpen() const { return file_ != nullptr; }
  std::string& line() { return pending_; }
  bool flushIfFull() { return pending_.size() < (1u << 16) || flush(); }
  bool close() {
    bool ok = flush();
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    return ok;
  }

 private:
  bool flush() {
    bool ok = std::fwrite(pending_.data(), 1, pending_.size(), file_) == pending_.size();
    pending_.clear();
    return ok;
  }
  std::FILE* file_;
  std::string pending_;
};

bool copyToText(Shell& shell, WORKAREA* source, const Request& request) {
  std::vector<FieldInfo> fields;
  if (!chosenFields(shell, "COPY", source, request.fields, fields)) return false;
  std::string path = systemName(request.file);
  if (!mayReplaceFile(shell, "COPY", path, "Replace it?")) return false;
  TextOutput out(path);
  if (!out.isOpen()) {
    shell.printError("COPY: " + request.file + ": the file cannot be made");
    return false;
  }
  if (request.format == Format::delimited) {
    // Memo values have no place in a delimited line.
    std::erase_if(fields, [](const FieldInfo& field) { return field.type == 'M'; });
  }
  if (request.format == Format::csv) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i > 0) out.line() += ',';
      appendTextField(out.line(), fields[i].name, '"');
    }
    out.line() += "\r\n";
  }
  std::int64_t copied = 0;
  bool written = true;
  bool walked;
  {
    ProgressBar bar(shell, "Copying");
    WalkProgress progress(shell, static_cast<std::uint64_t>(recordCountOf(shell, source)));
    walked = forEachInScope(shell, source, request.scope, [&] {
      std::uint16_t deleted = 0;
      shell.methods().dbfDeleted(source, &deleted);  // loads the record
      std::string& line = out.line();
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0 && request.format != Format::fixedWidth) line += ',';
        appendFieldText(shell, source, fields[i], request.format, request.quote, line);
      }
      line += "\r\n";
      ++copied;
      progress.step(static_cast<std::uint64_t>(copied));
      written = out.flushIfFull();
      return written;
    });
  }
  written = out.close() && written;
  if (!written) shell.printError("COPY: " + request.file + ": the file could not be written whole");
  tellCount(shell, copied, "copied");
  return walked && written;
}

// A text value in the form storeFieldValue takes for `field`; false with
// `why` when the text is no value of the field's type.
bool valueFromText(const FieldInfo& field, const std::string& text, bool isoDates, ExpressionValue& out,
                   std::string& why) {
  switch (field.type) {
    case 'N':
    case 'F':
    case 'I': {
      char* end = nullptr;
      std::string number(trimmed(text));
      out.type = 'N';
      out.number = std::strtod(number.c_str(), &end);
      if (number.empty() || *end != '\0' || !std::isfinite(out.number)) {
        why = "is not a number";
        return false;
      }
      return true;
    }
    case 'L': {
      std::string word = upperCase(std::string(trimmed(text)));
      out.type = 'L';
      if (word == "T" || word == "Y" || word == ".T." || word == "TRUE" || word == "1") out.logical = true;
      else if (word == "F" || word == "N" || word == ".F." || word == "FALSE" || word == "0") out.logical = false;
      else {
        why = "is not a logical value";
        return false;
      }
      return true;
    }
    case 'D': {
      std::string date(trimmed(text));
      if (isoDates && date.size() == 10 && date[4] == '-' && date[7] == '-') date = date.substr(0, 4) + date.substr(5, 2) + date.substr(8, 2);
      out.type = 'D';
      out.text = date;
      if (date.size() != 8 || date.find_first_not_of("0123456789") != std::string::npos) {
        why = "is not a date (YYYY-MM-DD)";
        return false;
      }
      return true;
    }
    case 'V':
      if (field.length == 3 || field.length == 4) return valueFromText({field.number, field.name, field.length == 3 ? 'D' : 'I', 8, 0, 0}, text, isoDates, out, why);
      [[fallthrough]];
    default:
      out.type = 'C';
      out.text = text;
      return true;
  }
}

// Appends the rows of a CSV file (its first row names the fields) or of a
// delimited file with its own quote (columns fill the non-memo fields in
// order). A value that does not fit its field is left blank and named; the
// other values and rows still come in.
bool appendRows(Shell& shell, WORKAREA* wa, const Request& request, std::int64_t& added) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(systemName(request.file).c_str(), "rb"), &std::fclose);
  if (file == nullptr) {
    shell.task().recordError(kFileOpen, request.file.c_str(), true);
    return false;
  }
  const bool csv = request.format == Format::csv;
  TextRowReader reader(file.get(), csv ? '"' : request.quote);
  std::vector<FieldInfo> fields = fieldsOf(shell, wa);
  std::vector<const FieldInfo*> columns;  // null: a column no field takes
  std::vector<std::string> row;
  if (csv) {
    if (!reader.next(row)) return true;  // an empty file holds no rows
    bool any = false;
    for (const std::string& name : row) {
      const FieldInfo* found = nullptr;
      for (const FieldInfo& field : fields) {
        if (field.name == upperCase(std::string(trimmed(name)))) found = &field;
      }
      columns.push_back(found);
      any = any || found != nullptr;
    }
    if (!any) {
      shell.task().recordError(kAppendNoFields, nullptr, false);
      return false;
    }
  } else {
    for (const FieldInfo& field : fields) {
      if (field.type != 'M') columns.push_back(&field);
    }
  }
  std::error_code sizeError;
  std::uint64_t size = std::filesystem::file_size(systemName(request.file), sizeError);
  WalkProgress progress(shell, sizeError ? 0 : size);
  bool ok = true;
  std::int64_t line = csv ? 1 : 0;
  while (reader.next(row)) {
    ++line;
    progress.step(reader.consumed());
    bool anyValue = false;
    for (std::size_t i = 0; i < row.size() && i < columns.size(); ++i) anyValue = anyValue || (columns[i] && !row[i].empty());
    if (!anyValue) continue;
    if (!shell.methods().dbfAppend(wa, 0)) return false;
    ++added;
    for (std::size_t i = 0; i < row.size() && i < columns.size(); ++i) {
      if (columns[i] == nullptr || row[i].empty()) continue;
      ExpressionValue value;
      std::string why;
      if (!valueFromText(*columns[i], row[i], csv, value, why)) {
        shell.printError("APPEND FROM: line " + std::to_string(line) + ", " + columns[i]->name + ": \"" + row[i] +
                         "\" " + why + " (left blank)");
        ok = false;
        continue;
      }
      if (!storeFieldValue(shell, wa, *columns[i], value)) return false;
    }
  }
  return ok;
}

// Appends a text file to `wa`: the driver's import for SDF and plain
// delimited files, the shell's rows otherwise.
bool importText(Shell& shell, WORKAREA* wa, const Request& request, std::int64_t& added) {
  if (request.format == Format::csv || request.quote != '"') return appendRows(shell, wa, request, added);
  std::int32_t before = recordCountOf(shell, wa);
  std::string file = systemName(request.file);
  DBTRANSINFO info{};
  info.textFile = file.c_str();
  info.textKind = request.format == Format::fixedWidth ? kTextFixedWidth : kTextDelimited;
  bool ok = shell.methods().dbfTrans(wa, &info) != 0;
  added = recordCountOf(shell, wa) - before;
  return ok;
}

bool appendFromText(Shell& shell, WORKAREA* destination, const Request& request) {
  if (!onlyForCondition(shell, "APPEND FROM", request.scope)) return false;
  std::int64_t added = 0;
  if (request.scope.forCondition.empty()) {
    bool ok;
    {
      ProgressBar bar(shell, "Appending");
      ok = importText(shell, destination, request, added);
    }
    tellCount(shell, added, "added");
    return ok;
  }
  // The FOR condition speaks of the records the lines make: they come into
  // a table of the destination's structure first, and the driver's transfer
  // takes those that pass.
  std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                 ("qorfox-append-" + std::to_string(platform::currentProcessId()));
  std::error_code error;
  std::filesystem::remove_all(folder, error);  // what a killed run left
  std::filesystem::create_directories(folder, error);
  std::vector<FieldInfo> fields = fieldsOf(shell, destination);
  bool ok;
  {
    ProgressBar bar(shell, "Appending");
    OtherArea staging(shell);
    std::string stagingPath = (folder / "APPEND.DBF").string();
    if (!createTable(shell, "APPEND FROM", staging, stagingPath, fields, destination->dbfArea->tablePath)) {
      std::filesystem::remove_all(folder, error);
      return false;
    }
    std::int64_t staged = 0;
    ok = importText(shell, staging.get(), request, staged);
    std::vector<TransferFieldPair> pairs;
    VALUE condition{};
    DBTRANSINFO info = transferInfo(destination, condition, request.scope.forCondition, pairs, true);
    std::int32_t before = recordCountOf(shell, destination);
    ok = shell.methods().dbfTrans(staging.get(), &info) != 0 && ok;
    added = recordCountOf(shell, destination) - before;
    shell.methods().dbfClose(staging.get());
  }
  std::filesystem::remove_all(folder, error);
  tellCount(shell, added, "added");
  return ok;
}

bool copyTo(Shell& shell, const CommandLine& line) {
  std::vector<std::string> words = splitWords(line.rest);
  if (!words.empty() && isKeyword(words[0], "STRUCTURE")) return copyStructure(shell, line);
  if (words.empty() || upperCase(words[0]) != "TO") {
    shell.printError("COPY TO file [SDF|DELIMITED [WITH c]|CSV] [scope] [FOR c] [WHILE c] [FIELDS list]");
    return false;
  }
  WORKAREA* source = shell.area();
  if (source == nullptr) return false;
  Request request;
  std::size_t to = findKeyword(line.rest, "TO");
  if (!parseRequest(shell, "COPY", line.rest.substr(to + 2), true, request)) return false;
  return request.format == Format::table ? copyToTable(shell, source, request) : copyToText(shell, source, request);
}

}  // namespace

bool appendFrom(Shell& shell, const std::string& text) {
  WORKAREA* destination = shell.area();
  if (destination == nullptr) return false;
  Request request;
  if (!parseRequest(shell, "APPEND FROM", text, false, request)) return false;
  return request.format == Format::table ? appendFromTable(shell, destination, request)
                                         : appendFromText(shell, destination, request);
}

std::vector<Command> transferCommands() {
  return {
      {"COPY", "COPY TO file [SDF|DELIMITED [WITH c]|CSV] [scope] [FOR c] [FIELDS list] | COPY STRUCTURE TO file",
       "copies the selected table's records (or its structure) to a new table or a text file", copyTo},
  };
}

}  // namespace qf::shell
