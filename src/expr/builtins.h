// The handlers of the operator table. Each receives its first argument slot
// (further arguments are the following slots) and writes its result into
// that slot: type, length and the bytes at its data. A handler that cannot
// produce its result leaves the length -1.
#pragma once

#include "expr/value_slot.h"
#include "frame/records.h"

namespace qf::expr {

using Handler = void (*)(ValueSlot* first, TaskContext& task);

#define QF_HANDLER(name) void name(ValueSlot* first, TaskContext& task);
// logic_functions.cpp
QF_HANDLER(logicalTrue)
QF_HANDLER(logicalFalse)
QF_HANDLER(negate)
QF_HANDLER(logicalOr)
QF_HANDLER(logicalAnd)
// comparisons.cpp
QF_HANDLER(compareNotEqual)
QF_HANDLER(compareGreaterOrEqual)
QF_HANDLER(compareLessOrEqual)
QF_HANDLER(compareEqual)
QF_HANDLER(compareGreater)
QF_HANDLER(compareLess)
QF_HANDLER(exactEqual)
QF_HANDLER(containedIn)
// arithmetic.cpp
QF_HANDLER(power)
QF_HANDLER(add)
QF_HANDLER(subtract)
QF_HANDLER(multiply)
QF_HANDLER(divide)
QF_HANDLER(remainder)
QF_HANDLER(concatenate)
QF_HANDLER(concatenateMovingBlanks)
// number_functions.cpp
QF_HANDLER(negateNumber)
QF_HANDLER(functionInt)
QF_HANDLER(functionRound)
QF_HANDLER(functionMod)
QF_HANDLER(functionAbs)
QF_HANDLER(functionMax)
QF_HANDLER(functionMin)
// string_functions.cpp
QF_HANDLER(functionUpper)
QF_HANDLER(functionLower)
QF_HANDLER(functionTrim)
QF_HANDLER(functionLtrim)
QF_HANDLER(functionAlltrim)
QF_HANDLER(functionLeft)
QF_HANDLER(functionRight)
QF_HANDLER(functionSubstr)
QF_HANDLER(functionSpace)
QF_HANDLER(functionPadl)
QF_HANDLER(functionPadr)
QF_HANDLER(functionPadc)
QF_HANDLER(functionAt)
QF_HANDLER(functionRat)
QF_HANDLER(functionLen)
QF_HANDLER(functionChr)
QF_HANDLER(functionDescend)
QF_HANDLER(functionSoundex)
QF_HANDLER(functionL2bin)
QF_HANDLER(functionI2bin)
QF_HANDLER(functionIif)
QF_HANDLER(functionEmpty)
// number_text_functions.cpp
QF_HANDLER(functionStr)
QF_HANDLER(functionStrzero)
QF_HANDLER(functionVal)
// transform.cpp
QF_HANDLER(functionTransform)
// date_functions.cpp
QF_HANDLER(functionCtod)
QF_HANDLER(functionStod)
QF_HANDLER(functionDtos)
QF_HANDLER(functionDtoc)
QF_HANDLER(functionDate)
QF_HANDLER(functionDay)
QF_HANDLER(functionMonth)
QF_HANDLER(functionYear)
QF_HANDLER(functionTime)
QF_HANDLER(functionTimeOfDay)
// record_functions.cpp
QF_HANDLER(functionRecno)
QF_HANDLER(functionRecCount)
QF_HANDLER(functionDeleted)
QF_HANDLER(functionEof)
QF_HANDLER(functionBof)
QF_HANDLER(functionFound)
QF_HANDLER(functionAlias)
QF_HANDLER(functionSelect)
QF_HANDLER(functionFieldBytes)
// order_functions.cpp
QF_HANDLER(functionOrder)
QF_HANDLER(functionOrderKey)
QF_HANDLER(functionQkeyval)
#undef QF_HANDLER

}  // namespace qf::expr
