// Table encryption: the cipher and its key, a round trip of a large table
// with memo values of every kind, a wrong password refused without harm,
// and a conversion that meets records already converted.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "maintenance/pack_table.h"
#include "maintenance/record_cipher.h"
#include "support/driver_fixture.h"
#include "support/table_builder.h"

namespace qf::test {
namespace {

std::string hex(const std::uint8_t* bytes, std::size_t length) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < length; ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

TEST(RecordCipherTest, DecryptionUndoesEncryptionAndTheStreamIsFixed) {
  std::mt19937 random(7);
  for (std::size_t length : {0u, 1u, 2u, 7u, 8u, 9u, 255u, 4000u}) {
    std::uint8_t key[8];
    for (std::uint8_t& b : key) b = static_cast<std::uint8_t>(random());
    std::vector<std::uint8_t> plain(length);
    for (std::uint8_t& b : plain) b = static_cast<std::uint8_t>(random());
    std::vector<std::uint8_t> data = plain;
    maintenance::encryptBytes(key, data.data(), data.size());
    if (length >= 8) {
      EXPECT_NE(data, plain);
    }
    maintenance::decryptBytes(key, data.data(), data.size());
    EXPECT_EQ(data, plain) << length;
  }
  // The multipliers are part of the file format: files written by one build
  // are read by every other, so the stream must never change.
  std::uint8_t key[8];
  maintenance::deriveKey(kPackPassword, key);
  std::uint8_t text[] = "The quick brown fox";
  maintenance::encryptBytes(key, text, sizeof text - 1);
  EXPECT_EQ(hex(key, sizeof key), "4dad1bb6737fc1b1");
  EXPECT_EQ(hex(text, sizeof text - 1), "bb20935a712f9ac29a8ab27aed5bc7c20fb28a");
}

class EncryptionTest : public DriverTest {
 protected:
  std::vector<std::uint8_t> tableBytes() { return readFileBytes(path("P.DBF")); }
  std::vector<std::uint8_t> memoBytes() { return readFileBytes(path("P.FPT")); }
};

TEST_F(EncryptionTest, APasswordLongerThanEightCharactersIsItsFirstEight) {
  writePackTable(path("P"), {.records = 3});
  WORKAREA* wa = openTable("P.DBF");
  ASSERT_NE(wa, nullptr);
  char longer[] = "Secret99 and more";
  ASSERT_EQ(m().dbfSetPassword(wa, longer), 1);
  EXPECT_STREQ(longer, "Secret99 and more");  // the caller's text is left alone
  EXPECT_EQ(wa->passwordSet, 1);
  const std::vector<std::uint8_t> key = packKey();
  EXPECT_EQ(std::memcmp(wa->passwordKey, key.data(), 8), 0);
  ASSERT_EQ(m().dbfSetPassword(wa, nullptr), 1);
  EXPECT_EQ(wa->passwordSet, 0);
}

TEST_F(EncryptionTest, RoundTripOfAHundredThousandRecordsWithMemos) {
  writePackTable(path("P"), {.records = 100000, .ciphered = false, .deletedEvery = 7});
  const std::vector<std::uint8_t> table = tableBytes();
  const std::vector<std::uint8_t> memo = memoBytes();
  const std::vector<StoredRecord> plain = readStoredRecords(path("P"));

  WORKAREA* wa = openTable("P.DBF");
  ASSERT_NE(wa, nullptr);
  ASSERT_EQ(m().dbfSetPassword(wa, kPackPassword), 1);
  ASSERT_EQ(m().dbfEncryptDbf(wa), 1) << ::testing::PrintToString(takeErrorCodes());
  // Read under the key, every record shows its own values.
  ASSERT_EQ(m().dbfGo(wa, 5), 1);
  const std::size_t fifth = (table[8] | (table[9] << 8)) + 4u * (table[10] | (table[11] << 8));
  EXPECT_EQ(recordBytes(wa).substr(1, 21), std::string(reinterpret_cast<const char*>(table.data()) + fifth + 1, 21));
  ASSERT_TRUE(closeTable(wa));

  const std::vector<std::uint8_t> encrypted = tableBytes();
  EXPECT_EQ(encrypted[0], 0xF6);
  const std::vector<StoredRecord> readable = readStoredRecords(path("P"));
  ASSERT_EQ(readable.size(), plain.size());
  std::size_t texts = 0, binaries = 0;
  for (std::size_t i = 0; i < plain.size(); ++i) {
    ASSERT_EQ(readable[i].flag, plain[i].flag == '*' ? 'D' : 'E') << i;
    ASSERT_EQ(readable[i].plain, plain[i].plain) << i;
    if (plain[i].memo.empty()) continue;
    // Pictures and blobs stay in the clear; texts do not.
    const bool binary = plain[i].memo.compare(8, 2, "@Q") == 0 || plain[i].memo.compare(8, 2, "@R") == 0;
    if (binary) {
      ++binaries;
      EXPECT_EQ(readable[i].memo, plain[i].memo) << i;
    } else {
      ++texts;
      EXPECT_NE(readable[i].memo, plain[i].memo) << i;
    }
  }
  EXPECT_GT(texts, 10000u);
  EXPECT_GT(binaries, 10000u);
  // The records' bytes are not in the clear in the file.
  const std::size_t header = table[8] | (table[9] << 8);
  EXPECT_NE(std::memcmp(encrypted.data() + header, table.data() + header, 64), 0);

  wa = openTable("P.DBF");
  ASSERT_NE(wa, nullptr);
  ASSERT_EQ(m().dbfSetPassword(wa, kPackPassword), 1);
  ASSERT_EQ(m().dbfDecryptDbf(wa), 1) << ::testing::PrintToString(takeErrorCodes());
  EXPECT_EQ(wa->passwordSet, 0);
  ASSERT_TRUE(closeTable(wa));
  // Byte for byte the original, but the date of the last update.
  std::vector<std::uint8_t> decrypted = tableBytes();
  ASSERT_EQ(decrypted.size(), table.size());
  for (int i = 1; i <= 3; ++i) decrypted[static_cast<std::size_t>(i)] = table[static_cast<std::size_t>(i)];
  EXPECT_TRUE(decrypted == table);
  EXPECT_TRUE(memoBytes() == memo);
}

TEST_F(EncryptionTest, AWrongPasswordIsRefusedAndDamagesNothing) {
  writePackTable(path("P"), {.records = 500, .ciphered = false});
  WORKAREA* wa = openTable("P.DBF");
  ASSERT_NE(wa, nullptr);
  ASSERT_EQ(m().dbfSetPassword(wa, kPackPassword), 1);
  ASSERT_EQ(m().dbfEncryptDbf(wa), 1);
  ASSERT_TRUE(closeTable(wa));
  const std::vector<StoredRecord> kept = keptRecords(readStoredRecords(path("P")));
  const std::vector<std::uint8_t> table = tableBytes();
  const std::vector<std::uint8_t> memo = memoBytes();

  wa = openTable("P.DBF");
  ASSERT_NE(wa, nullptr);
  // Taken as any password is, and the records read as that key makes them.
  ASSERT_EQ(m().dbfSetPassword(wa, "wrong"), 1);
  ASSERT_EQ(m().dbfGo(wa, 1), 1);
  EXPECT_NE(recordBytes(wa).substr(1, 7), "      1");
  takeErrorCodes();
  EXPECT_EQ(m().dbfDecryptDbf(wa), 0);
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{962});
  EXPECT_EQ(m().dbfEncryptDbf(wa), 0);
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{962});
  ASSERT_TRUE(closeTable(wa));  // the files are read when no one holds them (Windows)
  EXPECT_TRUE(tableBytes() == table);
  EXPECT_TRUE(memoBytes() == memo);
  // A pack under it moves the records, which it does not need to read, and
  // leaves the memo file alone: nothing it cannot read is touched.
  wa = openTable("P.DBF");
  ASSERT_NE(wa, nullptr);
  ASSERT_EQ(m().dbfSetPassword(wa, "wrong"), 1);
  ASSERT_EQ(m().dbfPack(wa), 1);
  ASSERT_TRUE(closeTable(wa));
  EXPECT_EQ(readStoredRecords(path("P")), kept);
}

TEST_F(EncryptionTest, WithoutAKeyNothingIsConvertedAndTheFlagsStillTell) {
  writePackTable(path("P"), {.records = 20, .ciphered = true, .deletedEvery = 2});
  const std::vector<std::uint8_t> table = tableBytes();
  WORKAREA* wa = openTable("P.DBF");
  ASSERT_NE(wa, nullptr);
  EXPECT_EQ(m().dbfEncryptDbf(wa), 0);
  EXPECT_EQ(m().dbfDecryptDbf(wa), 0);
  EXPECT_TRUE(takeErrorCodes().empty());
  // Record 9 is ciphered and active, record 14 ciphered and deleted.
  for (auto [record, deleted] : {std::pair{9u, 0}, std::pair{14u, 1}}) {
    ASSERT_EQ(m().dbfGo(wa, record), 1);
    std::uint16_t flag = 9;
    ASSERT_EQ(m().dbfDeleted(wa, &flag), 1);
    EXPECT_EQ(flag, deleted) << record;
    EXPECT_NE(recordBytes(wa).substr(1, 7), std::string(7 - std::to_string(record).size(), ' ') + std::to_string(record));
  }
  ASSERT_TRUE(closeTable(wa));
  EXPECT_TRUE(tableBytes() == table);

  wa = openTable("P.DBF", nullptr, false, true);
  ASSERT_NE(wa, nullptr);
  ASSERT_EQ(m().dbfSetPassword(wa, kPackPassword), 1);
  takeErrorCodes();
  EXPECT_EQ(m().dbfEncryptDbf(wa), 0);
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{2000});
}

TEST_F(EncryptionTest, AConversionSkipsRecordsAlreadyConverted) {
  // Every fifth record is ciphered already, as a stopped run leaves a table.
  writePackTable(path("P"), {.records = 300, .ciphered = true});
  const std::vector<StoredRecord> before = readStoredRecords(path("P"));
  WORKAREA* wa = openTable("P.DBF");
  ASSERT_NE(wa, nullptr);
  ASSERT_EQ(m().dbfSetPassword(wa, kPackPassword), 1);
  ASSERT_EQ(m().dbfEncryptDbf(wa), 1);
  ASSERT_TRUE(closeTable(wa));
  std::vector<StoredRecord> after = readStoredRecords(path("P"));
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < before.size(); ++i) {
    EXPECT_TRUE(after[i].flag == 'E' || after[i].flag == 'D');
    EXPECT_EQ(after[i].plain, before[i].plain) << i;
  }
  wa = openTable("P.DBF");
  ASSERT_NE(wa, nullptr);
  ASSERT_EQ(m().dbfSetPassword(wa, kPackPassword), 1);
  ASSERT_EQ(m().dbfDecryptDbf(wa), 1);
  ASSERT_TRUE(closeTable(wa));
  after = readStoredRecords(path("P"));
  for (std::size_t i = 0; i < before.size(); ++i) {
    // Plain flags again: other readers know "*" and a later key leaves them alone.
    EXPECT_EQ(after[i].flag, before[i].flag == 'D' || before[i].flag == '*' ? '*' : ' ') << i;
    EXPECT_EQ(after[i].plain, before[i].plain) << i;
  }
}

}  // namespace
}  // namespace qf::test
