// What the field value methods share with the variable-field routines:
// dates in the task's display format, numbers stored as field text, and the
// caller buffers values are copied into.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/prologue.h"

namespace qf::memo {

// Longest display text of a date (the format's length) plus room.
inline constexpr std::size_t kDateDisplaySize = 64;

// "CCYYMMDD" in the task's date format, or for a blank date the format with
// its C, D, M and Y blanked; `out` holds kDateDisplaySize bytes.
void dateDisplayText(const TaskContext& task, const char* text8, char* out);
// A display text in the task's date format as "CCYYMMDD" (8 blanks when it
// is no date).
void dateTextFromDisplay(const TaskContext& task, const char* display, char* out8);

// The number as right-aligned text filling exactly `length` bytes.
void storeNumberText(std::uint8_t* bytes, std::size_t length, int decimals, double number);

// A caller's buffer for a text answer; false after reporting 3150 when the
// caller gave none.
bool callerBufferGiven(const VALUE& value);
// Copies `length` bytes and a terminator into the caller's buffer.
void copyToCaller(VALUE& value, const void* text, std::size_t length);

}  // namespace qf::memo
