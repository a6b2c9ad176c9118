// The host engine's service table, called by slot number.
#pragma once

#include <cstdint>

#include "frame/records.h"

namespace qf {

#pragma pack(push, 1)
// The host and the driver agree on position alone. Each member is one pointer wide, so slot n lies
// at n times the pointer size: slot 18 is at byte 72 with 4-byte pointers. Inserting, removing or
// reordering a member sends the calls after it to the wrong service.
struct HostServiceTable {
  void(QF_CALL* beforeFlush)();                                                     // 0
  const char*(QF_CALL* findChar)(const char* text, int character);                  // 1
  void(QF_CALL* raiseKey)(std::uint8_t* key, std::uint16_t length, std::int32_t characterKey);  // 2
  void(QF_CALL* lowerKey)(std::uint8_t* key, std::uint16_t length, std::int32_t characterKey);  // 3
  std::int16_t(QF_CALL* compareKeys)(const std::uint8_t* a, const std::uint8_t* b, std::uint16_t length,
                                     std::int32_t oem, std::int32_t characterKey);  // 4
  // Blocks obtained here go back through slot 30; hostAllocate() and hostRelease() wrap the pair.
  void*(QF_CALL* allocate)(std::uint32_t size);                                     // 5
  char*(QF_CALL* copyText)(const char* text, std::uint32_t sizeWithTerminator);     // 6
  const char*(QF_CALL* fieldType)(const char* fieldName);                           // 7
  std::uint8_t*(QF_CALL* fieldBytes)(const char* fieldName);                        // 8
  std::int32_t(QF_CALL* setQuery)(const char* queryText);                           // 9
  const char*(QF_CALL* fieldName)(std::uint16_t fieldNumber);                       // 10
  const char*(QF_CALL* orderKeyText)();                                             // 11
  const char*(QF_CALL* orderName)();                                                // 12
  std::int32_t(QF_CALL* queryCount)();                                              // 13
  std::int32_t(QF_CALL* logicalFieldTrue)(const char* fieldName);                   // 14
  std::int32_t(QF_CALL* openStructuralIndex)(std::int32_t zero);                    // 15
  std::int32_t(QF_CALL* optimizability)(const char* expression);                    // 16
  std::int32_t(QF_CALL* hostModeNumber)();                                          // 17
  // runPrologue() asks for the task anew on each method call instead of keeping the pointer from
  // an earlier one.
  TaskContext*(QF_CALL* currentTask)();                                             // 18
  // Keeps slot 20 and those after it in place. As a data pointer it has the width of the others
  // but cannot be called by mistake.
  void* neverCalled19;                                                              // 19
  std::uint16_t(QF_CALL* fieldCount)();                                             // 20
  std::uint16_t(QF_CALL* fieldDecimals)(const char* fieldName);                     // 21
  std::uint16_t(QF_CALL* fieldLength)(const char* fieldName);                       // 22
  std::uint16_t(QF_CALL* areaOfAlias)(const char* alias);                           // 23
  // The text can be null. For a held report it points into a local copy in deliverHeld(), which is
  // gone once this call has returned.
  void(QF_CALL* reportError)(std::uint16_t code, const char* text);                 // 24
  std::int32_t(QF_CALL* relationEnd)(DBRELINFO* relation);                          // 25
  std::int32_t(QF_CALL* relationStart)(DBRELINFO* relation);                        // 26
  std::int32_t(QF_CALL* relationSync)(DBRELINFO* relation);                         // 27
  std::int32_t(QF_CALL* relationEvaluate)(DBRELINFO* relation);                     // 28
  void(QF_CALL* childSynced)(std::int32_t code);                                    // 29 (1125)
  void(QF_CALL* release)(void* block);                                              // 30
  std::int32_t(QF_CALL* setFilter)(const char* expression);                         // 31
  std::int32_t(QF_CALL* setHostMode)(std::int32_t mode);                            // 32: returns the old mode
  // Used in place of slot 24 for reports made with reportCode(). The lock-wait prompt comes
  // through here at once, even in the middle of a method.
  void(QF_CALL* reportCode)(std::uint16_t code);                                    // 33
};
#pragma pack(pop)

// Slots are numbered from 0, so the last one, 33, makes 34.
inline constexpr int kHostServiceSlots = 34;
// With 4-byte pointers the table must be 136 bytes. This catches an added or dropped member but
// not two swapped ones, so their order has to be checked by eye.
static_assert(sizeof(void*) != 4 || sizeof(HostServiceTable) == kHostServiceSlots * 4);

}  // namespace qf
