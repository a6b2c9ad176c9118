// An order's key and FOR expressions, compiled for its area, and the key
// type and length that evaluating the key over a blank record gives. Opening
// an order and creating one both go through here.
#pragma once

#include <cstdint>

#include "frame/prologue.h"
#include "index/order_records.h"

namespace qf::index {

struct OrderExpressions {
  std::uint8_t* key = nullptr;           // compiled; host memory
  std::uint8_t* forCondition = nullptr;  // null when none
  std::uint16_t keyType = 0;
  std::uint16_t resultLength = 0;        // of the key over a blank record
  bool forIsLogical = true;

  void release();
};

// What a text that does not compile reports: the compiler's reason alone
// (an order read from a file), or that and then 6800 with the text (an
// order being created: the host hears which text was refused).
enum class CompileReports { compilerReason, compilerReasonThenText };

// Compiles `keyText` and (when not empty) `forText` for the call's area and
// evaluates the key over a blank record (the record buffer is restored).
// False after a report: as `reports` says for a text that does not compile,
// or 6800 with `name` when the key cannot be evaluated. Nothing stays
// allocated on failure.
bool compileOrderExpressions(MethodCall& call, const char* keyText, const char* forText, const char* name,
                             OrderExpressions& out, CompileReports reports = CompileReports::compilerReason);

// Key type code of an evaluated result's type letter.
std::uint16_t keyTypeOfLetter(char letter);
// The pad of the key type: 00 for numbers and dates, a blank otherwise.
std::uint8_t padOfKeyType(std::uint16_t keyType);

}  // namespace qf::index
