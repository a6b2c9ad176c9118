// Creating a table: dbfNew prepares an area without a file, dbfSetFieldExtent
// and dbfAddField define the fields, dbfCreate writes the DBF file (and an
// empty memo file when a field needs one) and leaves the table open as
// dbfOpen would; dbfRelease gives up an area that never got a file.
#include <cstring>

#include "frame/driver_state.h"
#include "frame/host_memory.h"
#include "platform/platform.h"
#include "table/cursor.h"
#include "table/dbf_header.h"
#include "table/dbf_table.h"
#include "table/memo_hook_table.h"
#include "file/file_names.h"
#include "file/file_object.h"
#include "table/records.h"

namespace qf::table {

namespace {

// Both aliases and field names are cut to this many characters, and the buffers that hold them
// have one more byte for the terminator.
constexpr std::size_t kNameLength = 10;
// Numeric fields asked for with a greater length are cut to this one, not refused.
constexpr std::uint16_t kLongestNumber = 19;
constexpr std::uint16_t kLongestCharacter = 32767;
constexpr std::uint16_t kLongestOneByteLength = 255;
// The header length is read back as a signed 16-bit number.
constexpr std::size_t kMostFields = (0x7FFF - kHeaderSize - 1) / kDescriptorSize;

// What shapeOf hands to dbfAddField for the field entry. The length is the stored one, so for a
// variable field it already includes the tail bytes.
struct FieldShape {
  char type;
  std::uint16_t length;
  std::uint16_t decimals;
};

// The field a definition asks for; false for a type outside the mapping.
bool shapeOf(const DBFIELDINFO& info, FieldShape& out) {
  // A missing length counts as one byte. The day-number case below looks at info.length itself,
  // because only an explicit 3 selects its short form.
  std::uint16_t given = info.length == 0 ? 1 : info.length;
  std::uint16_t code = info.typeCode;
  char letter = static_cast<char>(platform::upperChar(static_cast<unsigned char>(info.typeLetter & 0xFF)));
  // A type code, when given, decides alone. The letter is read only when the code is zero.
  if (code == 0) {
    // Letters of the table's own types stand for their value types.
    switch (letter) {
      case 'I':
        out = {'V', 4, 0};
        return true;
      case 'V':
        // The limit applies to the stored length, tail included. Unlike numbers and text, a
        // variable field that is too long is refused, not shortened.
        if (given > kLongestOneByteLength - kVariableFieldTail) return false;
        out = {'V', static_cast<std::uint16_t>(given + kVariableFieldTail), 0};
        return true;
      case 'C':
        code = kValueText;
        break;
      case 'N':
      case 'F':
        code = kValueNumericField;
        break;
      case 'D':
        code = kValueDayNumber;
        break;
      case 'L':
        code = kValueLogical;
        break;
      case 'M':
        code = kValueMemoText;
        break;
      default:
        return false;
    }
  }
  switch (code) {
    case kValueNumericField: {
      std::uint16_t length = given > kLongestNumber ? kLongestNumber : given;
      // Two places are held back for a leading digit and the decimal point. A request for length
      // 25 with 20 decimals is cut to length 19 with 17 decimals, and lengths 1 and 2 get no
      // decimals.
      std::uint16_t decimals = length <= 2 ? 0 : (info.decimals > length - 2 ? length - 2 : info.decimals);
      out = {letter == 'F' && info.typeCode == 0 ? 'F' : 'N', length, decimals};
      return true;
    }
    case kValueDayNumber:
      // Length 3 gives the compact variable form. Any other length, zero included, gives the usual
      // eight-character date.
      out = info.length == 3 ? FieldShape{'V', 3, 0} : FieldShape{'D', 8, 0};
      return true;
    case kValueLogical:
      out = {'L', 1, 0};
      return true;
    case kValueText:
      // A length with the top bit set would be negative as a signed 16-bit number, so 40000
      // becomes 32767. dbfCreate still checks the sum of all the fields.
      out = {'C', (given & 0x8000) ? kLongestCharacter : given, 0};
      return true;
    case kValueMemoText:
      out = {'M', 10, 0};
      return true;
    default:
      return false;
  }
}

// Compares without regard to case. A shorter name differs where its terminator meets a letter of
// the longer one, and ten equal characters make the names the same.
bool sameName(const char* a, const char* b) {
  for (std::size_t i = 0; i < kNameLength; ++i) {
    if (platform::upperChar(static_cast<unsigned char>(a[i])) != platform::upperChar(static_cast<unsigned char>(b[i]))) {
      return false;
    }
    if (a[i] == '\0') return true;
  }
  return true;
}

// Variable fields count by stored length, so the 3-byte date and 4-byte integer forms of shapeOf
// do not bring in a memo file.
bool needsMemoFile(const FieldEntry& field) { return field.type == 'M' || (field.type == 'V' && field.length > 5); }

// Frees everything of an area without a file and the area itself, when it
// is one of the task's (an area the host keeps elsewhere stays the host's).
void releaseWorkArea(WORKAREA* wa, TaskContext* task) {
  // Asked before abandonArea, which may free the work area itself.
  bool inTable = isTaskWorkArea(task, wa);
  abandonArea(wa, task, inTable);
  if (task != nullptr) task->currentArea = 0;
}

}  // namespace

}  // namespace qf::table

namespace qf {

extern "C" {

// First step of creation: it attaches a fresh area with an alias and a path but no file and no
// fields. dbfSetFieldExtent, dbfAddField for each field and dbfCreate follow in that order.
// Returns 1, or 0 when refused.
std::uint16_t QF_CALL dbfNew(WORKAREA* wa, DBOPENINFO* info) {
  return runMethod(Slot::dbfNew, wa, [&](MethodCall& call) -> std::uint16_t {
    if (wa == nullptr) return 0;  // refused silently, as by the area check
    TaskContext* task = call.task;
    if (info == nullptr || info->fileName == nullptr) {
      if (info != nullptr) info->areaNumber = 0;
      reportError(kFileCreate, nullptr);
      return 0;
    }
    char alias[file::kPathCapacity] = {};
    if (info->alias != nullptr && info->alias[0] != '\0') {
      std::strncpy(alias, info->alias, sizeof alias - 1);
    } else {
      file::namePart(alias, info->fileName, false, false);
    }
    std::uint16_t invalid = table::checkAlias(alias);
    // The caller gets the alias back even when it was refused, or when it was taken from the file
    // name because the given one was empty.
    if (info->alias != nullptr) std::strcpy(info->alias, alias);
    if (invalid != 0) {
      info->areaNumber = 0;
      reportCode(invalid);
      return 0;
    }
    if (wa->dbfArea != nullptr) {
      // A second dbfNew starts over; an area with an open table is not touched.
      if (isOpenFile(wa->dbfArea->tableFile)) {
        reportError(kCreationError, nullptr);
        return 0;
      }
      // With false the work area itself is kept, since the new area is attached to it below.
      table::abandonArea(wa, task, false);
    }
    auto* area = hostNew<DbfArea>();
    if (area == nullptr) {
      info->areaNumber = 0;
      reportCode(kMemoryOrb);
      return 0;
    }
    wa->dbfArea = area;
    // Both handles are marked as closed at once, because the other methods test tableFile to tell
    // a table being defined from an open one.
    area->tableFile = kNoFile;
    area->memoFile = kNoFile;
    if (table::aliasInUse(*task, alias, wa)) {
      // The new area is already attached here, so a failure has to take it off again and not just
      // return.
      table::abandonArea(wa, task, false);
      info->areaNumber = 0;
      reportError(kAliasDuplicate, nullptr);
      return 0;
    }
    std::memcpy(area->alias, alias, table::kNameLength);
    area->alias[table::kNameLength] = '\0';
    file::defaultExtension(area->tablePath, info->fileName, ".DBF");
    area->recordLength = 0;
    area->lockState = -1;
    table::placeUnpositioned(*area);
    area->controllingOrder = nullptr;
    area->controllingOrderNumber = 0;
    // The area becomes the task's current one only after every check has passed.
    task->currentArea = info->areaNumber;
    return 1;
  });
}

// Makes room for exactly `count` fields and discards those defined so far. A count of zero leaves
// no field table, and dbfAddField then refuses every field.
std::uint16_t QF_CALL dbfSetFieldExtent(WORKAREA* wa, std::int16_t count) {
  return runMethod(Slot::dbfSetFieldExtent, wa, [&](MethodCall&) -> std::uint16_t {
    if (wa == nullptr) return 0;  // refused silently, as by the area check
    if (wa->dbfArea == nullptr) {
      reportError(kInvalidWorkArea, nullptr);
      return 0;
    }
    if (count < 0) {
      reportCode(kFieldExtentUndefined);
      return 0;
    }
    DbfArea& area = *wa->dbfArea;
    // The fields of an open table are its file's; they are not redefined.
    if (isOpenFile(area.tableFile)) {
      reportCode(kFieldAddToExisting);
      return 0;
    }
    FieldEntry* fields = nullptr;
    // The new table is allocated before the old one is released, so running out of memory leaves
    // the earlier definition intact.
    if (count > 0 && (fields = hostNew<FieldEntry>(static_cast<std::size_t>(count))) == nullptr) {
      reportCode(kMemoryOrb);
      return 0;
    }
    hostRelease(area.fieldTable);
    area.fieldTable = fields;
    area.fieldCount = 0;
    wa->fieldExtent = static_cast<std::uint16_t>(count);
    return 1;
  });
}

// Adds one field after those already defined; the order of calls is the order in the record. Here
// zero means success, 2 means the table is already open and 1 is any other refusal.
std::uint16_t QF_CALL dbfAddField(WORKAREA* wa, DBFIELDINFO* field) {
  return runMethod(Slot::dbfAddField, wa, [&](MethodCall&) -> std::uint16_t {
    if (wa == nullptr || wa->dbfArea == nullptr) {
      reportCode(kFieldAddToExisting);
      return 1;
    }
    DbfArea& area = *wa->dbfArea;
    if (isOpenFile(area.tableFile)) {
      reportCode(kFieldAddToExisting);
      return 2;
    }
    if (area.fieldTable == nullptr || area.fieldCount >= wa->fieldExtent) {
      reportCode(kFieldExtentExceeded);
      return 1;
    }
    char name[table::kNameLength + 1] = {};
    // Longer names are cut to ten characters. A null field or name gives length zero and fails the
    // name check, so shapeOf below never gets a null field.
    std::size_t length = field != nullptr && field->name != nullptr ? strnlen(field->name, table::kNameLength) : 0;
    if (length > 0) std::memcpy(name, field->name, length);
    bool valid = length > 0;
    for (std::size_t i = 0; valid && i < length; ++i) valid = file::isNameCharacter(static_cast<unsigned char>(name[i]));
    if (!valid) {
      reportCode(kFieldNameInvalid);
      return 1;
    }
    table::FieldShape shape{};
    if (!table::shapeOf(*field, shape)) {
      reportCode(kCreationError);
      return 1;
    }
    platform::upperText(name, length);
    FieldEntry& entry = area.fieldTable[area.fieldCount];
    std::memcpy(entry.name, name, sizeof entry.name);
    entry.type = shape.type;
    entry.length = shape.length;
    entry.decimals = shape.decimals;
    // The offset is known only when all the fields are, so dbfCreate fills it in.
    entry.offset = 0;
    // Raised last, so a refused definition uses up no entry.
    area.fieldCount = static_cast<std::uint16_t>(area.fieldCount + 1);
    return 0;
  }, Success::zero);
}

// Checks the fields and lays out the record, then writes the header, creates any memo file and
// allocates the buffers. Apart from the two refusals at the top, a failure gives up the whole
// area, so the host must start again with dbfNew.
std::uint16_t QF_CALL dbfCreate(WORKAREA* wa) {
  return runMethod(Slot::dbfCreate, wa, [&](MethodCall& call) -> std::uint16_t {
    if (wa == nullptr || wa->dbfArea == nullptr) {
      reportError(kCreationError, nullptr);
      return 0;
    }
    TaskContext* task = call.task;
    DbfArea& area = *wa->dbfArea;
    if (isOpenFile(area.tableFile)) {
      reportError(kCreationError, nullptr);
      return 0;
    }
    // Every failure gives the area up; the report comes after, with a copy of
    // any text the area held.
    auto fail = [&](std::uint16_t code, const char* text) -> std::uint16_t {
      char copy[file::kPathCapacity] = {};
      if (text != nullptr) std::memcpy(copy, text, strnlen(text, sizeof copy - 1));
      table::releaseWorkArea(wa, task);
      reportError(code, text != nullptr ? copy : nullptr);
      return 0;
    };
    std::uint16_t count = area.fieldCount;
    FieldEntry* fields = area.fieldTable;
    if (count > table::kMostFields) return fail(kFieldExtentExceeded, nullptr);
    for (std::uint16_t i = 0; i < count; ++i) {
      // Duplicates are looked for only here, not in dbfAddField. Names cut to ten characters can
      // clash too: CUSTOMERNAME and CUSTOMERNAMES both become CUSTOMERNA.
      for (std::uint16_t j = i + 1; j < count; ++j) {
        if (table::sameName(fields[i].name, fields[j].name)) return fail(kFieldNameDuplicated, fields[j].name);
      }
    }
    // Byte 0 of a record is the deletion mark, so fields start at 1. Fields of 10 and 8 bytes get
    // offsets 1 and 11 and a record length of 19.
    std::uint32_t offset = 1;
    bool memoFile = false;
    for (std::uint16_t i = 0; i < count; ++i) {
      fields[i].offset = static_cast<std::uint16_t>(offset);
      offset += fields[i].length;
      // Tested after each field, so the next offset is stored only once the sum so far has passed
      // the limit.
      if (offset > table::kMaxRecordLength) return fail(kRecordLengthTooLong, nullptr);
      memoFile = memoFile || table::needsMemoFile(fields[i]);
    }
    auto recordLength = static_cast<std::uint16_t>(offset);
    auto headerLength = static_cast<std::uint16_t>(table::kDescriptorSize * count + table::kHeaderSize + 1);

    // One byte beyond the header holds the end-of-file mark, which follows the header directly in
    // a table without records.
    std::size_t blockSize = headerLength + 1u;
    auto* block = static_cast<std::uint8_t*>(hostAllocate(blockSize));
    if (block == nullptr) return fail(kMemoryOrb, nullptr);
    block[0] = memoFile ? table::kVersionMemo : table::kVersionPlain;
    table::stampHeaderDate(block);
    table::writeU16LE(block + 8, headerLength);
    table::writeU16LE(block + 10, recordLength);
    for (std::uint16_t i = 0; i < count; ++i) {
      table::FieldDescriptor descriptor{};
      std::memcpy(descriptor.name, fields[i].name, sizeof descriptor.name);
      descriptor.type = fields[i].type;
      descriptor.length = fields[i].length;
      descriptor.decimals = static_cast<std::uint8_t>(fields[i].decimals);
      descriptor.encode(block + table::kHeaderSize + table::kDescriptorSize * i);
    }
    block[headerLength - 1] = table::kHeaderTerminator;
    block[headerLength] = table::kEndOfFile;

    char fullPath[file::kPathCapacity];
    FileObject* file = file::openFile(area.tablePath, kOpenCreateReplace | kOpenSilent, fullPath);
    if (!isOpenFile(file)) {
      // The block does not belong to the area, so fail would not free it.
      hostRelease(block);
      return fail(kFileCreate, area.tablePath);
    }
    // Handed to the area before anything else can fail, so that giving up the area covers the file
    // too.
    area.tableFile = file;
    file::setFirstPageFilter(file, &table::refreshHeaderCount);
    // The new file is on disk at once, not only in the cache of its exclusive open.
    bool written = file::writeAt(file, 0, block, blockSize) == static_cast<std::int64_t>(blockSize) &&
                   file::fileFlush(file, false);
    std::memcpy(area.header, block, table::kHeaderSize);
    // Freed before the result is tested, so both outcomes release it.
    hostRelease(block);
    if (!written) return fail(kFileWrite, area.tablePath);
    // The full path replaces the one set by dbfNew before the memo file's path is derived from it.
    std::memcpy(area.tablePath, fullPath, sizeof area.tablePath);

    if (memoFile) {
      char memoPath[file::kPathCapacity];
      table::memoHooks.memoPathOf(memoPath, area.tablePath);
      if (!table::memoHooks.createMemoFile(memoPath, task->memoBlockSize)) return fail(kFileCreate, memoPath);
    }
    if (!table::allocateRecordBuffers(area, recordLength)) return fail(kMemoryOrb, nullptr);
    // Set only once buffers of that length exist.
    area.recordLength = recordLength;
    area.shared = 0;
    area.readOnly = 0;
    area.lockState = -1;
    table::placeUnpositioned(area);
    return 1;
  });
}

// Returns 1 in every case. An area with an open table is left untouched.
std::uint16_t QF_CALL dbfRelease(WORKAREA* wa) {
  return runMethod(Slot::dbfRelease, wa, [&](MethodCall& call) -> std::uint16_t {
    if (wa == nullptr) return 1;
    if (wa->dbfArea != nullptr && isOpenFile(wa->dbfArea->tableFile)) return 1;
    table::releaseWorkArea(wa, call.task);
    return 1;
  });
}

}  // extern "C"
}  // namespace qf
