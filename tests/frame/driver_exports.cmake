# The names the driver library exports must be exactly its plain entry
# points, the method list's exported rows and EXTRA: nothing of the platform
# layer or the C++ runtime, and no hidden method.
#   cmake -DLISTING="nm;-D;--defined-only" -DLIBRARY=libqorfox.so -DMETHODS=methods.inc -DEXTRA=... -P this
# LISTING is the command that lists the library's dynamic symbols (nm) or its
# export table (objdump -p).

file(STRINGS ${METHODS} rows REGEX "^QF_(BUILT|PENDING)[ \t]*\\(")
set(expected GetFuncTable LoadFuncTable IsServerLoaded ${EXTRA})
foreach(row ${rows})
  string(REGEX REPLACE "^QF_[A-Z]+[ \t]*\\([ \t]*[0-9]+,[ \t]*([A-Za-z0-9_]+).*" "\\1" name "${row}")
  list(APPEND expected ${name})
endforeach()

execute_process(COMMAND ${LISTING} ${LIBRARY} OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${LISTING} ${LIBRARY} failed: ${status}")
endif()

set(exported)
string(REPLACE "\n" ";" lines "${listing}")
if(listing MATCHES "\\[Ordinal/Name Pointer\\] Table")
  # objdump -p: the export name table's lines read "[   0] Name".
  string(REGEX REPLACE ".*\\[Ordinal/Name Pointer\\] Table" "" table "${listing}")
  string(REGEX REPLACE "\n[ \t]*\n.*" "" table "${table}")
  string(REPLACE "\n" ";" lines "${table}")
  foreach(line ${lines})
    if(line MATCHES "^[ \t]*\\[[ 0-9]+\\][ \t]+([^ \t]+)")
      list(APPEND exported ${CMAKE_MATCH_1})
    endif()
  endforeach()
else()
  # nm: "address type name", the name perhaps with a version.
  foreach(line ${lines})
    if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] ([^ @]+)")
      list(APPEND exported ${CMAKE_MATCH_1})
    endif()
  endforeach()
endif()

set(missing ${expected})
list(REMOVE_ITEM missing ${exported})
set(unexpected ${exported})
list(REMOVE_ITEM unexpected ${expected})
list(LENGTH expected expectedCount)
list(LENGTH exported exportedCount)
if(missing OR unexpected)
  list(JOIN missing " " missing)
  list(JOIN unexpected " " unexpected)
  message(FATAL_ERROR "${LIBRARY}: ${exportedCount} exports, ${expectedCount} expected\n"
    "missing: ${missing}\nunexpected: ${unexpected}")
endif()
message(STATUS "${LIBRARY}: exactly the ${expectedCount} expected names")
