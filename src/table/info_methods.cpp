// The small information methods: flags, counts, names and table facts.
// They live with the table because dbfInfo reads the header and the current
// record; dbfForceRel, which repositions a child, lives with the relations.
#include <cstring>

#include "frame/driver_state.h"
#include "frame/prologue.h"
#include "table/records.h"
#include "values/value_conversions.h"

namespace qf {

namespace {

// The output needs room for one byte more than the limit: 11 for a ten-character name.
void copyBounded(char* out, const char* text, std::size_t maxCharacters) {
  std::size_t n = strnlen(text, maxCharacters);
  std::memcpy(out, text, n);
  out[n] = '\0';
}

// Last-update date of the header as "CCYYMMDD".
void headerDateText(const DbfArea& area, char* out8) {
  // The header stores the year as one byte. A value of 124 gives 2024 and 99 gives 1999, while 5
  // is read as 2005.
  int year = area.header[1];
  year += year < 10 ? 2000 : 1900;
  values::integerToText(year, out8, -4);
  values::integerToText(area.header[2], out8 + 4, -2);
  values::integerToText(area.header[3], out8 + 6, -2);
}

// Covers more versions than dbfOpen accepts; of these four it lets through only 0x06 and 0xF6.
bool isEncryptedVersion(std::uint8_t version) {
  return version == 0x06 || version == 0x86 || version == 0xE6 || version == 0xF6;
}

}  // namespace

extern "C" {

std::uint16_t QF_CALL dbfBof(WORKAREA* wa, std::int32_t* out) {
  return runMethod(Slot::dbfBof, wa, [&](MethodCall& call) {
    *out = call.area->bofFlag;
    return 1;
  });
}

std::uint16_t QF_CALL dbfEof(WORKAREA* wa, std::int32_t* out) {
  return runMethod(Slot::dbfEof, wa, [&](MethodCall& call) {
    *out = call.area->eofFlag;
    return 1;
  });
}

// Runs without the area check: a host may ask on any area that has a table record.
std::uint16_t QF_CALL dbfFound(WORKAREA* wa, std::int32_t* out) {
  return runMethod(Slot::dbfFound, wa, [&](MethodCall& call) {
    if (call.area == nullptr) {
      // A null area is refused silently, as by the area check.
      if (wa != nullptr) reportError(kInvalidWorkArea, nullptr);
      return 0;
    }
    *out = call.area->foundFlag;
    return 1;
  });
}

// A negative record number is reported as 0. At the end of a table with 5 records the cursor
// stands on the phantom record, so the answer is 6.
std::uint16_t QF_CALL dbfRecno(WORKAREA* wa, VALUE* out) {
  return runMethod(Slot::dbfRecno, wa, [&](MethodCall& call) {
    std::int32_t number = call.area->recordNumber;
    out->payload.integer = number < 0 ? 0 : number;
    return 1;
  });
}

std::uint16_t QF_CALL dbfAlias(WORKAREA* wa, char* out) {
  return runMethod(Slot::dbfAlias, wa, [&](MethodCall& call) {
    copyBounded(out, call.area->alias, 10);
    return 1;
  });
}

std::uint16_t QF_CALL dbfFieldCount(WORKAREA* wa, std::uint16_t* out) {
  return runMethod(Slot::dbfFieldCount, wa, [&](MethodCall& call) {
    *out = call.area->fieldCount;
    return 1;
  });
}

std::uint16_t QF_CALL dbfFieldName(WORKAREA* wa, std::uint16_t field, char* out) {
  return runMethod(Slot::dbfFieldName, wa, [&](MethodCall& call) {
    DbfArea& area = *call.area;
    // Fields are numbered from 1, so 0 must be refused before the subtraction below turns it into
    // index -1.
    if (field == 0 || field > area.fieldCount || area.fieldTable == nullptr) {
      reportError(kFieldNotFound, nullptr);
      return 0;
    }
    FieldEntry& entry = area.fieldTable[field - 1];
    copyBounded(out, entry.name, 10);
    // This points into the area's field table, which dbfClose releases, so it holds only while the
    // table is open.
    wa->lastField = &entry;
    return 1;
  });
}

std::uint16_t QF_CALL dbfSysName(WORKAREA* wa, char* out) {
  return runMethod(Slot::dbfSysName, wa, [&](MethodCall&) {
    std::memcpy(out, kDriverName, sizeof kDriverName);
    return 1;
  });
}

// The value is input as well as output. Codes 1 to 3 write text into a buffer the caller has
// placed in the pointer, code 4 returns a number, and code 5 reads the integer before replacing
// it. Other codes succeed and leave the value alone.
std::uint16_t QF_CALL dbfInfo(WORKAREA* wa, std::uint16_t code, VALUE* value) {
  return runMethod(Slot::dbfInfo, wa, [&](MethodCall& call) {
    DbfArea& area = *call.area;
    switch (code) {
      case 1:
        copyBounded(static_cast<char*>(value->payload.pointer), area.tablePath, sizeof area.tablePath - 1);
        break;
      case 2:
        copyBounded(static_cast<char*>(value->payload.pointer), area.alias, 10);
        break;
      case 3: {
        // Exactly eight characters with no terminator, so this must not be handled as a C string.
        char dateText[8];
        headerDateText(area, dateText);
        TaskContext& task = *call.task;
        // One byte longer than the task's format and zero-filled, so the copy ends in a terminator
        // even when the format fills its field.
        char format[sizeof task.dateFormat + 1] = {};
        std::memcpy(format, task.dateFormat, sizeof task.dateFormat);
        // The display text is built in the task's scratch text, so whatever was there is lost.
        values::dateTextToDisplay(dateText, format, task.scratchText, sizeof task.scratchText);
        std::strcpy(static_cast<char*>(value->payload.pointer), task.scratchText);
        break;
      }
      case 4:
        value->payload.integer = area.recordLength;
        break;
      case 5:
        // A nonzero integer asks about the current record, zero about the table as a whole.
        if (value->payload.integer != 0) {
          // The flag byte means something only once the record is in the buffer. If the read
          // fails, the method returns 0 and the caller's value is unchanged.
          if (!area.recordLoaded && table::readRecord(call, area.recordNumber) <= 0) return 0;
          std::uint8_t flag = area.recordBuffer != nullptr ? area.recordBuffer[0] : ' ';
          value->payload.integer = (flag == 'E' || flag == 'D') ? 1 : 0;
        } else {
          value->payload.integer = isEncryptedVersion(area.header[0]) ? 1 : 0;
        }
        break;
      default:
        break;
    }
    return 1;
  });
}

// Passes no work area on and ignores its argument, so it can answer for methods with different
// parameters.
std::uint16_t QF_CALL dbfUnsupported(void*) {
  return runMethod(Slot::dbfUnsupported, nullptr, [](MethodCall&) {
    reportCode(kUnsupported);
    return 0;
  });
}

}  // extern "C"

}  // namespace qf
