/*
 * Lays down a sample table with its memo file, and turns such a pair of files back into records
 * that can be compared before and after a pack. Writer and reader share the field offsets and the
 * key derived from one password, so a change of record layout must reach both. Block numbers are
 * left out of what is read back, since a pack may move memo values. The filter and the byte count
 * work on those read records alone.
 */
#include "maintenance/pack_table.h"

#include <cstring>

#include "maintenance/record_cipher.h"
#include "support/memo_builder.h"
#include "support/table_builder.h"

namespace qf::test {

namespace {

// The flag byte, ID and NAME come first, so the memo reference starts at byte 22 of the record.
constexpr std::size_t kNoteOffset = 1 + 7 + 14;
constexpr std::size_t kNoteLength = 10;
constexpr std::uint32_t kBlockSize = 64;

// Table header numbers are little-endian, the lengths in memo block headers big-endian. The top
// byte is widened first because shifting it as an int could reach the sign bit.
std::uint32_t readU32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
std::uint32_t readU32BE(const std::vector<std::uint8_t>& b, std::size_t at) {
  return (static_cast<std::uint32_t>(b[at]) << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3];
}

bool isCiphered(std::uint8_t flag) { return flag == 'E' || flag == 'D'; }

}  // namespace

std::vector<std::uint8_t> packKey() {
  std::vector<std::uint8_t> key(maintenance::kKeyLength);
  maintenance::deriveKey(kPackPassword, key.data());
  return key;
}

void writePackTable(const std::string& base, const PackTableShape& shape) {
  const std::vector<std::uint8_t> key = packKey();
  MemoBuilder memo(kBlockSize);
  DbfBuilder table;
  table.field("ID", 'N', 7).field("NAME", 'C', 14).field("NOTE", 'M', 10).version(0xF5);
  std::vector<bool> ciphered;
  for (int i = 1; i <= shape.records; ++i) {
    const bool secret = shape.ciphered && i % 5 == 4;
    std::uint32_t block = 0;
    const std::string text = "note of record " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 97), '+');
    switch (i % 5) {
      case 0:
        block = memo.text(text);
        break;
      case 1:
        // The zero byte is added as a counted string, since a plain literal would end there.
        block = memo.picture("picture " + std::to_string(i) + std::string(1, '\0') + "\x7F\x80");
        break;
      case 2:
        // The explicit length 9 keeps the leading zero byte: three control bytes and the six
        // characters of " blob ".
        block = memo.blob(std::string("\x00\x01\x02 blob ", 9) + std::to_string(i));
        break;
      case 3:
        break;  // no value
      case 4: {
        std::string stored = text;
        if (secret) maintenance::encryptBytes(key.data(), reinterpret_cast<std::uint8_t*>(stored.data()), stored.size());
        block = memo.text(stored);
        break;
      }
    }
    // The block number is right-aligned in ten characters: 12 becomes eight blanks and "12". No
    // value gives ten blanks.
    const std::string blockText = block == 0 ? std::string(kNoteLength, ' ')
                                             : std::string(kNoteLength - std::to_string(block).size(), ' ') +
                                                   std::to_string(block);
    const bool deleted = (shape.deletedEvery > 0 && i % shape.deletedEvery == 0) || (shape.firstDeleted && i == 1);
    // The multiplier scatters the names, so name order differs from record order: records 1 and 2
    // get 919 and 838.
    table.record({std::to_string(i), "name " + std::to_string((i * 7919) % 1000), blockText}, deleted);
    ciphered.push_back(secret);
  }
  std::vector<std::uint8_t> bytes = table.bytes();
  const std::uint16_t header = table.headerLength();
  const std::uint16_t length = table.recordLength();
  // Ciphering waits until the builder has laid out the plain records. The flag stays readable and
  // tells the deleted state, while everything after it is ciphered, the memo reference included.
  for (int i = 0; i < shape.records; ++i) {
    if (!ciphered[static_cast<std::size_t>(i)]) continue;
    std::uint8_t* record = bytes.data() + header + static_cast<std::size_t>(i) * length;
    record[0] = record[0] == '*' ? 'D' : 'E';
    maintenance::encryptBytes(key.data(), record + 1, length - 1u);
  }
  writeFileBytes(base + ".DBF", bytes);
  memo.write(base + ".FPT");
}

std::vector<StoredRecord> readStoredRecords(const std::string& base) {
  const std::vector<std::uint8_t> key = packKey();
  const std::vector<std::uint8_t> table = readFileBytes(base + ".DBF");
  const std::vector<std::uint8_t> memo = readFileBytes(base + ".FPT");
  std::vector<StoredRecord> out;
  if (table.size() < 32) return out;
  const std::uint32_t count = readU32(table, 4);
  const std::size_t header = table[8] | (table[9] << 8);
  const std::size_t length = table[10] | (table[11] << 8);
  const std::uint32_t blockSize = memoBlockSize(memo);
  // Stops at the first record that does not lie whole within the file, whatever count the header
  // gives.
  for (std::uint32_t i = 0; i < count && header + (i + 1) * length <= table.size(); ++i) {
    std::string bytes(reinterpret_cast<const char*>(table.data() + header + i * length), length);
    StoredRecord record;
    record.flag = static_cast<std::uint8_t>(bytes[0]);
    // Must come before the reference is read, as that field is ciphered too. The memo bytes
    // themselves are kept as stored.
    if (isCiphered(record.flag)) {
      maintenance::decryptBytes(key.data(), reinterpret_cast<std::uint8_t*>(bytes.data()) + 1, length - 1);
    }
    const std::uint32_t block =
        static_cast<std::uint32_t>(std::atoi(bytes.substr(kNoteOffset, kNoteLength).c_str()));
    // The product is taken in 64 bits so a large block number cannot wrap, and the eight-byte
    // block header must fit in the file.
    if (block != 0 && blockSize != 0 && static_cast<std::uint64_t>(block) * blockSize + 8 <= memo.size()) {
      const std::size_t at = static_cast<std::size_t>(block) * blockSize;
      const std::size_t size = std::min<std::size_t>(8 + readU32BE(memo, at + 4), memo.size() - at);
      record.memo.assign(reinterpret_cast<const char*>(memo.data() + at), size);
    }
    record.plain = bytes.substr(1, kNoteOffset - 1) + bytes.substr(kNoteOffset + kNoteLength);
    out.push_back(record);
  }
  return out;
}

std::vector<StoredRecord> keptRecords(const std::vector<StoredRecord>& records) {
  std::vector<StoredRecord> kept;
  for (const StoredRecord& record : records) {
    if (record.flag == ' ' || record.flag == 'E') kept.push_back(record);
  }
  return kept;
}

// Starts with the 512-byte header and rounds each value up to whole blocks: with blocks of 64, a
// value of 65 bytes takes 128.
std::uint64_t liveMemoBytes(const std::vector<StoredRecord>& records, std::uint32_t blockSize) {
  std::uint64_t bytes = 512;
  for (const StoredRecord& record : records) {
    if (!record.memo.empty()) bytes += (record.memo.size() + blockSize - 1) / blockSize * blockSize;
  }
  return bytes;
}

}  // namespace qf::test
