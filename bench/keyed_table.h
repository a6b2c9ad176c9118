// The table the navigation and append benchmarks work on: records of 79
// bytes with a unique number, a name of mixed-case letters, a date, an
// amount and a city, all random from a fixed seed, and the tags over them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/engine.h"
#include "support/table_builder.h"

namespace qf::bench {

// Field positions in the record (after the deletion flag at 0).
struct KeyedField {
  std::size_t offset;
  std::size_t length;
};
inline constexpr KeyedField kKeyedId{1, 8};         // ID N 8
inline constexpr KeyedField kKeyedName{9, 20};      // NAME C 20
inline constexpr KeyedField kKeyedHired{29, 8};     // HIRED D
inline constexpr KeyedField kKeyedAmount{37, 12};   // AMOUNT N 12.2
inline constexpr KeyedField kKeyedCity{49, 30};     // CITY C 30
inline constexpr std::size_t kKeyedRecordLength = 79;
inline constexpr std::uint16_t kKeyedNameField = 2;  // dbfGetValue's field number of NAME

test::DbfBuilder keyedLayout();

// `count` records whose IDs are firstId .. firstId + count - 1 in a shuffled
// order; the same `seed` gives the same records.
struct KeyedRows {
  std::vector<char> records;  // count x kKeyedRecordLength
  std::size_t count() const { return records.size() / kKeyedRecordLength; }
  const char* record(std::size_t i) const { return &records[i * kKeyedRecordLength]; }
  std::string_view field(std::size_t i, KeyedField f) const { return {record(i) + f.offset, f.length}; }
  std::uint32_t id(std::size_t i) const;
};
KeyedRows makeKeyedRows(std::size_t count, std::uint32_t firstId, unsigned seed);

// The bytes of a table file holding `rows` (no structural index).
std::vector<std::uint8_t> keyedTableBytes(const KeyedRows& rows);

// The records of a table file the benchmark wrote (its record count from
// the header); empty rows when the file is not of the keyed layout.
KeyedRows readKeyedTable(const std::string& path);

// A tag of the structural index: its name, key expression, the key bytes a
// record gives (computed here, not by the driver) and the key's pad byte.
struct KeyedTag {
  const char* name;
  const char* expression;
  std::string (*keyOf)(const KeyedRows& rows, std::size_t i);
  std::uint8_t pad;
};
extern const KeyedTag kKeyedIdTag;     // ID, numeric
extern const KeyedTag kKeyedNameTag;   // UPPER(NAME), character
extern const KeyedTag kKeyedHiredTag;  // HIRED, date

// Creates `tags` in the structural index of the table at `path` (opened
// exclusive in area 1 and closed again); exits with a message on failure.
void createKeyedTags(const std::string& path, const std::vector<const KeyedTag*>& tags);

// Empty when the tag of the structural index `cdx` holds every record of
// `rows` once, with its key, in key and then record order; else what is
// wrong.
std::string checkStoredTag(const std::string& cdx, const KeyedTag& tag, const KeyedRows& rows);
// The same for a table of any layout: `keys[i]` is record i + 1's key bytes
// (`pad` as in readStoredTag).
std::string checkStoredKeys(const std::string& cdx, const char* tagName, std::uint8_t pad,
                            const std::vector<std::string>& keys);

// A number's key bytes as a numeric tag holds them.
std::string numberKey(double value);

}  // namespace qf::bench
