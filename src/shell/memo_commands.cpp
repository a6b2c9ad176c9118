// Memo fields as a whole: a memo's text, and blobs to and from files.
#include <algorithm>
#include <fstream>
#include <ostream>

#include "shell/command_text.h"
#include "shell/field_access.h"
#include "shell/replace_guard.h"
#include "shell/shell.h"

namespace qf::shell {

namespace {

// The whole trimmed rest of the line is taken as one field name; an unknown name and a field of
// another type get the same message.
bool memo(Shell& shell, const CommandLine& line) {
  WORKAREA* wa = shell.area();
  if (wa == nullptr) return false;
  FieldInfo field;
  if (!findField(shell, wa, trim(line.rest), field) || field.type != 'M') {
    shell.printError("MEMO: the name of a memo field");
    return false;
  }
  shell.out() << showField(shell, wa, field) << '\n';
  return true;
}

// Serves both directions: exporting picks the joining word and the wording of the message. The
// line has to split into four words, so BLOB PHOTO TO A.JPG gives the field in words[1] and the
// file in words[3].
bool blob(Shell& shell, const CommandLine& line, bool exporting) {
  WORKAREA* wa = shell.area();
  if (wa == nullptr) return false;
  std::vector<std::string> words = splitWords(line.rest);
  const char* joint = exporting ? "TO" : "FROM";
  if (words.size() != 4 || !isKeyword(words[0], "BLOB") || upperCase(words[2]) != joint) {
    shell.printError(std::string(exporting ? "EXPORT" : "IMPORT") + " BLOB field " + joint + " file");
    return false;
  }
  FieldInfo field;
  if (!findField(shell, wa, words[1], field) || field.type != 'M') {
    shell.printError("no memo field " + words[1]);
    return false;
  }
  const DriverMethodTable& m = shell.methods();
  if (!exporting) {
    // On import the value carries the file's name, not its bytes. The pointer leads into words[3],
    // which has to stay alive until dbfPutValue returns.
    VALUE value{};
    value.type = kValueBlob;
    value.payload.pointer = words[3].data();
    return m.dbfPutValue(wa, field.number, &value) != 0;
  }
  // This first read passes no buffer: it tells the kind of memo and the length from which the
  // buffer below is sized.
  VALUE kind{};
  m.dbfGetValue(wa, field.number, &kind);
  if (kind.type != kValueBlob && kind.type != kValuePicture) {
    shell.printError("the memo field " + field.name + " holds no blob");
    return false;
  }
  std::vector<char> data(kind.memoLength + 16);
  VALUE value{};
  value.type = kValueBlobContents;
  value.payload.pointer = data.data();
  if (!m.dbfGetValue(wa, field.number, &value)) return false;
  // Asked only after the contents have been read, so a failed read leaves an existing file alone;
  // opening the stream below empties it.
  if (!mayReplaceFile(shell, "EXPORT", words[3], "Replace it?")) return false;
  // Nothing is said to be written unless it was: a folder that does not
  // exist, or a folder where the file should go, is an error.
  std::ofstream out(words[3], std::ios::binary | std::ios::trunc);
  if (!out) {
    shell.printError("EXPORT: cannot write the file " + words[3] + " (a folder, or in a folder that does not exist?)");
    return false;
  }
  // The length comes from the second read, capped so that the write stays within the buffer.
  std::size_t length = std::min<std::size_t>(value.memoLength, data.size());
  out.write(data.data(), static_cast<std::streamsize>(length));
  out.close();
  // close() writes out what is still buffered, so a full disk may show only now.
  if (!out) {
    shell.printError("EXPORT: writing the file " + words[3] + " failed");
    return false;
  }
  shell.out() << length << " bytes written to " << words[3] << '\n';
  return true;
}

}  // namespace

std::vector<Command> memoCommands() {
  return {
      {"MEMO", "MEMO field", "prints a memo field's text", memo},
      {"EXPORT", "EXPORT BLOB field TO file", "writes a blob memo to a file",
       [](Shell& shell, const CommandLine& line) { return blob(shell, line, true); }},
      {"IMPORT", "IMPORT BLOB field FROM file", "stores a file as a blob memo",
       [](Shell& shell, const CommandLine& line) { return blob(shell, line, false); }},
  };
}

}  // namespace qf::shell
