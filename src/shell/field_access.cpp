/*
 * Turns what the driver knows of a work area's table into field descriptions and printable text.
 * Lookups walk the driver's fields by number from 1 and yield a FieldInfo, whose number and type
 * then steer showField to the form it asks the driver for. A column of another area also yields
 * its owner, and the value has to be read through that area, not the one the command started in.
 * Values and counts come from the area's current state, since nothing is kept here between calls.
 */
#include "shell/field_access.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "shell/command_text.h"

namespace qf::shell {

namespace {

// Field `number` of the table as the driver describes it; false past the last.
bool fieldAt(Shell& shell, WORKAREA* wa, std::uint16_t number, FieldInfo& out) {
  char name[16] = {};
  if (!shell.methods().dbfFieldName(wa, number, name)) return false;
  // The entry is read only after dbfFieldName succeeds, because that call is what points lastField
  // at the field asked for.
  const FieldEntry* entry = wa->lastField;
  out = {number, name, entry->type, entry->length, entry->decimals, entry->offset};
  return true;
}

std::uint16_t fieldCountOf(Shell& shell, WORKAREA* wa) {
  std::uint16_t count = 0;
  shell.methods().dbfFieldCount(wa, &count);
  return count;
}

}  // namespace

std::vector<FieldInfo> fieldsOf(Shell& shell, WORKAREA* wa) {
  std::vector<FieldInfo> fields;
  const std::uint16_t count = fieldCountOf(shell, wa);
  fields.reserve(count);
  FieldInfo field{};
  // Stops at the first field the driver refuses, so the list can be shorter than the count.
  for (std::uint16_t k = 1; k <= count && fieldAt(shell, wa, k, field); ++k) fields.push_back(field);
  return fields;
}

// Only the wanted name is upper-cased, so a match relies on the driver giving names in upper case.
// When nothing matches, out is left as it was.
bool findField(Shell& shell, WORKAREA* wa, const std::string& name, FieldInfo& out) {
  std::string wanted = upperCase(name);
  // Asked for each name of each command: the fields up to this one only.
  const std::uint16_t count = fieldCountOf(shell, wa);
  FieldInfo field{};
  for (std::uint16_t k = 1; k <= count && fieldAt(shell, wa, k, field); ++k) {
    if (field.name != wanted) continue;
    out = std::move(field);
    return true;
  }
  return false;
}

// The result points into the caller's vector and is good only while that vector lives unchanged.
const FieldInfo* fieldNamed(const std::vector<FieldInfo>& fields, const std::string& name) {
  std::string wanted = upperCase(name);
  for (const FieldInfo& field : fields) {
    if (field.name == wanted) return &field;
  }
  return nullptr;
}

// For "cust->name" the arrow is at 4, so the alias is CUST, the field is looked up from position 6
// on, and the column is named CUST->NAME. Use owner only after true: it is null for an unknown
// alias, but still set when just the field is missing.
bool findColumn(Shell& shell, WORKAREA* wa, const std::string& name, WORKAREA*& owner, FieldInfo& out) {
  owner = wa;
  std::size_t arrow = name.find("->");
  if (arrow == std::string::npos) return findField(shell, wa, trim(name), out);
  std::string alias = upperCase(trim(name.substr(0, arrow)));
  std::uint16_t number = shell.engine().services().areaOfAlias(alias.c_str());
  owner = number != 0 ? shell.task().workArea(number) : nullptr;
  if (owner == nullptr || !findField(shell, owner, trim(name.substr(arrow + 2)), out)) return false;
  out.name = alias + "->" + out.name;
  return true;
}

std::int32_t currentRecordNumber(Shell& shell, WORKAREA* wa) {
  VALUE value{};
  value.type = kValueInt32;
  shell.methods().dbfRecno(wa, &value);
  return value.payload.integer;
}

std::int32_t recordCountOf(Shell& shell, WORKAREA* wa) {
  std::int32_t count = 0;
  shell.methods().dbfRecCount(wa, &count);
  return count;
}

namespace {

std::string fieldText(Shell& shell, WORKAREA* wa, const FieldInfo& field, std::uint16_t type) {
  // The 64 extra bytes leave room for a shown form longer than the stored one, and for the closing
  // zero: a field of length 10 gets 74.
  std::vector<char> buffer(static_cast<std::size_t>(field.length) + 64, '\0');
  VALUE value{};
  value.type = type;
  value.payload.pointer = buffer.data();
  if (!shell.methods().dbfGetValue(wa, field.number, &value)) return "";
  // The text ends at the first zero byte, which is why memos do not come through here.
  return buffer.data();
}

std::string trimRight(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

std::string showField(Shell& shell, WORKAREA* wa, const FieldInfo& field) {
  const DriverMethodTable& m = shell.methods();
  switch (field.type) {
    case 'D':
      return fieldText(shell, wa, field, kValueDateText);
    case 'L': {
      VALUE value{};
      value.type = kValueLogical;
      m.dbfGetValue(wa, field.number, &value);
      return value.payload.integer ? ".T." : ".F.";
    }
    case 'M': {
      VALUE kind{};
      m.dbfGetValue(wa, field.number, &kind);  // type 0: what the memo holds
      if (kind.type == kValuePicture) return "(picture)";
      if (kind.type == kValueBlob) return "(blob, " + std::to_string(kind.memoLength) + " bytes)";
      // No buffer is passed for a memo: the driver supplies the pointer, and the text is copied
      // into a string before returning.
      VALUE value{};
      value.type = kValueMemoText;
      if (!m.dbfGetValue(wa, field.number, &value) || value.payload.pointer == nullptr) return "";
      // The whole text, 00 bytes included; control bytes other than line
      // breaks and tabs show as \xHH rather than reaching the terminal.
      const char* text = static_cast<const char*>(value.payload.pointer);
      std::string shown;
      for (std::uint32_t i = 0; i < value.memoLength; ++i) {
        // Unsigned, or bytes from 0x80 up could compare as negative and be escaped as control
        // bytes. Here they pass unchanged, while 0x07 becomes \x07.
        auto byte = static_cast<unsigned char>(text[i]);
        if ((byte < 0x20 && byte != '\t' && byte != '\r' && byte != '\n') || byte == 0x7F) {
          char escape[5];
          std::snprintf(escape, sizeof escape, "\\x%02x", byte);
          shown += escape;
        } else {
          shown += static_cast<char>(byte);
        }
      }
      return shown;
    }
    case 'N':
    case 'F':
      // The stored text already has the field's width and decimals.
      return fieldText(shell, wa, field, kValueText);
    case 'V': {
      // A variable field's type can differ from record to record, so it is asked first and the
      // value is then fetched again in the matching form.
      VALUE kind{};
      m.dbfGetValue(wa, field.number, &kind);
      if (kind.type == kValueDayNumber) {
        std::vector<char> buffer(64, '\0');
        VALUE value{};
        value.type = kValueDateText;
        value.payload.pointer = buffer.data();
        m.dbfGetValue(wa, field.number, &value);
        return buffer.data();
      }
      if (kind.type == kValueLogical) {
        VALUE value{};
        value.type = kValueLogical;
        m.dbfGetValue(wa, field.number, &value);
        return value.payload.integer ? ".T." : ".F.";
      }
      if (kind.type == kValueNumericField) {
        VALUE value{};
        value.type = kValueDouble;
        m.dbfGetValue(wa, field.number, &value);
        char text[64];
        // The decimals come from the value, not the field: 3.5 held with 2 decimals shows as 3.50.
        std::snprintf(text, sizeof text, "%.*f", kind.decimals, value.payload.number);
        return text;
      }
      return trimRight(fieldText(shell, wa, field, kValueText));
    }
    default:
      return fieldText(shell, wa, field, kValueText);
  }
}

}  // namespace qf::shell
