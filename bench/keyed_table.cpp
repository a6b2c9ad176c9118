/*
 * Makes random rows, lays them out as a table file image, and checks what the driver stored
 * against keys worked out here. KeyedRows holds the records as raw file bytes, so the same buffer
 * is written out, compared with a table read back and cut into fields for keys. A KeyedTag pairs
 * the expression that createKeyedTags gives the driver with a function for the same key bytes.
 * checkStoredTag runs that function over the rows, and checkStoredKeys sorts the results and
 * compares them with the index entries.
 */
#include "keyed_table.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <random>

#include "bench_support.h"
#include "expr/key_values.h"
#include "index/index_format.h"
#include "stored_tag.h"
#include "support/order_calls.h"
#include "values/value_conversions.h"

namespace qf::bench {

namespace {

std::uint32_t readCount(const std::vector<std::uint8_t>& file) {
  return file.size() < 8 ? 0 : index::readU32(file.data() + 4);
}

// Takes digits only, without a check: "1987" builds up as 1, 19, 198, 1987. The dates of
// makeKeyedRows satisfy this.
int digits(std::string_view text) {
  int value = 0;
  for (char c : text) value = value * 10 + (c - '0');
  return value;
}

std::string idKey(const KeyedRows& rows, std::size_t i) { return numberKey(rows.id(i)); }

std::string upperNameKey(const KeyedRows& rows, std::size_t i) {
  std::string key(rows.field(i, kKeyedName));
  // toupper is undefined for negative values other than EOF, hence the cast through unsigned char.
  for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return key;
}

std::string hiredKey(const KeyedRows& rows, std::size_t i) {
  std::string_view date = rows.field(i, kKeyedHired);
  return numberKey(values::dayNumberFromDate(digits(date.substr(0, 4)), digits(date.substr(4, 2)),
                                             digits(date.substr(6, 2))));
}

}  // namespace

std::string numberKey(double value) {
  std::string key(8, '\0');
  expr::NumberToKey(reinterpret_cast<std::uint8_t*>(key.data()), value);
  return key;
}

const KeyedTag kKeyedIdTag{"ID", "ID", idKey, 0};
const KeyedTag kKeyedNameTag{"UNAME", "UPPER(NAME)", upperNameKey, ' '};
const KeyedTag kKeyedHiredTag{"HIRED", "HIRED", hiredKey, 0};

// The widths must agree with the KeyedField offsets and with the format string in makeKeyedRows: 1
// + 8 + 20 + 8 + 12 + 30 = 79.
test::DbfBuilder keyedLayout() {
  test::DbfBuilder b;
  b.field("ID", 'N', 8).field("NAME", 'C', 20).field("HIRED", 'D', 8).field("AMOUNT", 'N', 12, 2).field("CITY", 'C', 30);
  return b;
}

std::uint32_t KeyedRows::id(std::size_t i) const {
  std::string_view text = field(i, kKeyedId);
  // A field has no terminator, so it is copied into a string for strtoul, which skips the leading
  // blanks.
  return static_cast<std::uint32_t>(std::strtoul(std::string(text).c_str(), nullptr, 10));
}

// The shuffle and the draws share one generator, so adding or reordering a draw changes the rows a
// seed gives. IDs must fit 8 digits, or the later fields shift.
KeyedRows makeKeyedRows(std::size_t count, std::uint32_t firstId, unsigned seed) {
  static constexpr const char* kCities[] = {"Lisbon", "Porto", "Braga", "Faro", "Coimbra", "Evora", "Aveiro", "Viseu"};
  std::mt19937 random(seed);
  std::vector<std::uint32_t> ids(count);
  std::iota(ids.begin(), ids.end(), firstId);
  std::shuffle(ids.begin(), ids.end(), random);
  KeyedRows rows;
  rows.records.assign(count * kKeyedRecordLength, ' ');
  char text[kKeyedRecordLength + 1];
  for (std::size_t i = 0; i < count; ++i) {
    char name[kKeyedName.length + 1];
    for (std::size_t k = 0; k < kKeyedName.length; ++k) {
      unsigned letter = random() % 52;
      name[k] = static_cast<char>(letter < 26 ? 'A' + letter : 'a' + letter - 26);
    }
    name[kKeyedName.length] = '\0';
    unsigned year = 1970 + random() % 60, month = 1 + random() % 12, day = 1 + random() % 28;
    // Cast to int before the subtraction so that it can go negative: amounts run from -100000.00
    // to 99999.99.
    double amount = static_cast<double>(static_cast<int>(random() % 20000000) - 10000000) / 100.0;
    std::snprintf(text, sizeof text, " %8u%s%04u%02u%02u%12.2f%-30s", ids[i], name, year, month, day, amount,
                  kCities[random() % 8]);
    std::memcpy(&rows.records[i * kKeyedRecordLength], text, kKeyedRecordLength);
  }
  return rows;
}

std::vector<std::uint8_t> keyedTableBytes(const KeyedRows& rows) {
  std::vector<std::uint8_t> bytes = keyedLayout().bytes();
  bytes.pop_back();  // the end-of-file mark goes after the records
  index::writeU32(bytes.data() + 4, static_cast<std::uint32_t>(rows.count()));
  bytes.insert(bytes.end(), rows.records.begin(), rows.records.end());
  bytes.push_back(0x1A);
  return bytes;
}

KeyedRows readKeyedTable(const std::string& path) {
  std::vector<std::uint8_t> file = test::readFileBytes(path);
  const std::size_t header = keyedLayout().headerLength();
  const std::size_t count = readCount(file);
  KeyedRows rows;
  // The header test comes first because the unsigned subtraction would wrap. Dividing keeps count
  // out of a multiplication, and the end mark drops out: 10 records plus the mark are 791 bytes,
  // and 791 / 79 = 10.
  if (file.size() < header || (file.size() - header) / kKeyedRecordLength < count) return rows;
  rows.records.assign(file.begin() + static_cast<std::ptrdiff_t>(header),
                      file.begin() + static_cast<std::ptrdiff_t>(header + count * kKeyedRecordLength));
  return rows;
}

void createKeyedTags(const std::string& path, const std::vector<const KeyedTag*>& tags) {
  WORKAREA* wa = openTable(1, path, false);
  test::OrderCalls orders(engine().methods());
  for (const KeyedTag* tag : tags) {
    if (orders.create(wa, {.key = tag->expression, .tag = tag->name}) != 1) {
      std::fprintf(stderr, "dbfOrderCreate %s failed\n", tag->expression);
      printErrors();
      std::exit(2);
    }
  }
  closeTable(wa);
}

std::string checkStoredTag(const std::string& cdx, const KeyedTag& tag, const KeyedRows& rows) {
  std::vector<std::string> keys(rows.count());
  for (std::size_t i = 0; i < rows.count(); ++i) keys[i] = tag.keyOf(rows, i);
  return checkStoredKeys(cdx, tag.name, tag.pad, keys);
}

std::string checkStoredKeys(const std::string& cdx, const char* tagName, std::uint8_t pad,
                            const std::vector<std::string>& keys) {
  StoredTag stored;
  if (!readStoredTag(cdx, tagName, pad, stored)) return std::string("tag ") + tagName + " cannot be read";
  const std::size_t count = keys.size();
  if (stored.records.size() != count) {
    return std::string("tag ") + tagName + " holds " + std::to_string(stored.records.size()) + " keys for " +
           std::to_string(count) + " records";
  }
  std::vector<std::uint32_t> expected(count);
  std::iota(expected.begin(), expected.end(), 1u);
  // Record numbers count from 1. std::sort is not stable, so equal keys need the record number as
  // tie-break: keys B, A, A give 2, 3, 1.
  std::sort(expected.begin(), expected.end(), [&](std::uint32_t a, std::uint32_t b) {
    int c = keys[a - 1].compare(keys[b - 1]);
    return c < 0 || (c == 0 && a < b);
  });
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& key = keys[expected[i] - 1];
    // The length is compared before memcmp, which would otherwise read past a shorter key.
    if (stored.records[i] != expected[i] || key.size() != stored.keyLength ||
        std::memcmp(key.data(), &stored.keys[i * stored.keyLength], stored.keyLength) != 0) {
      return std::string("tag ") + tagName + " entry " + std::to_string(i + 1) + " is record " +
             std::to_string(stored.records[i]) + ", expected record " + std::to_string(expected[i]);
    }
  }
  return "";
}

}  // namespace qf::bench
