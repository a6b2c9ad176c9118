// The Filter Builder's alias list and the dbfFilterAlias method.
#include "ui/filter_alias_list.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "frame/prologue.h"
#include "platform/platform.h"

namespace qf::ui {

namespace {

// Copies a host text of at most `room - 1` characters, always terminated.
void copyBounded(char* out, std::size_t room, const char* text, std::size_t textRoom) {
  // The source may fill its array without a terminator, so the length stops at the array's size as
  // well as at room - 1. With a room of 11 and an unterminated array of 10, n is 10 and one zero
  // follows.
  std::size_t n = strnlen(text, std::min(textRoom, room - 1));
  std::memcpy(out, text, n);
  std::memset(out + n, 0, room - n);
}

bool sameIgnoringCase(std::string_view a, const char* b) {
  std::size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    // The casts keep bytes above 127 from reaching upperChar as negative values where char is
    // signed.
    if (platform::upperChar(static_cast<unsigned char>(a[i])) != platform::upperChar(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

}  // namespace

bool appendFilterAlias(WORKAREA& wa, const DbfArea& table, const FieldAlias& alias) {
  // Field numbers count from 1, so 0 is refused before the subtraction below; number 3 reads
  // fieldTable[2].
  if (alias.fieldNumber == 0 || alias.fieldNumber > table.fieldCount || table.fieldTable == nullptr) return false;
  const FieldEntry& field = table.fieldTable[alias.fieldNumber - 1];
  auto* node = new (std::nothrow) FilterAliasNode{};
  if (node == nullptr) return false;
  copyBounded(node->alias, sizeof node->alias, alias.alias, sizeof alias.alias);
  copyBounded(node->fieldName, sizeof node->fieldName, alias.fieldName, sizeof alias.fieldName);
  node->type[0] = field.type;
  node->length = field.length;
  node->decimals = field.decimals;
  node->fieldIndex = static_cast<std::uint16_t>(alias.fieldNumber - 1);
  // Walking the address of each link lets an empty list and a filled one take the same path: the
  // node goes where the first null link is.
  FilterAliasNode** tail = &wa.filterAliases;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = node;
  return true;
}

void freeFilterAliases(WORKAREA& wa) {
  FilterAliasNode* node = wa.filterAliases;
  wa.filterAliases = nullptr;
  while (node != nullptr) {
    // Read before the delete, since the node's memory is gone afterwards.
    FilterAliasNode* next = node->next;
    delete node;
    node = next;
  }
}

const FilterAliasNode* findFilterAlias(const WORKAREA& wa, std::string_view alias) {
  for (const FilterAliasNode* node = wa.filterAliases; node != nullptr; node = node->next) {
    // Among duplicate aliases the one appended first wins.
    if (sameIgnoringCase(alias, node->alias)) return node;
  }
  return nullptr;
}

}  // namespace qf::ui

// Inside the namespace, as declared, so that the export marker applies.
namespace qf {
extern "C" std::uint16_t QF_CALL dbfFilterAlias(WORKAREA* wa, FILTERALIAS* alias) {
  return runMethod(Slot::dbfFilterAlias, wa, [&](MethodCall& call) -> std::uint16_t {
    if (alias == nullptr) {
      reportCode(kInvalidAddress);
      return 0;
    }
    // Tested before appending so that a bad number is reported with the field's name, not as the
    // memory error below.
    if (call.area == nullptr || alias->fieldNumber == 0 || alias->fieldNumber > call.area->fieldCount) {
      // One byte longer than the host's field and zeroed, so a name that fills the field still
      // ends.
      char name[sizeof alias->fieldName + 1] = {};
      std::memcpy(name, alias->fieldName, sizeof alias->fieldName);
      reportError(kFieldNotFound, name);
      return 0;
    }
    if (!ui::appendFilterAlias(*wa, *call.area, *alias)) {
      reportCode(kMemoryOrb);
      return 0;
    }
    return 1;
  });
}
}  // namespace qf
