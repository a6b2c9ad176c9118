// Every open order follows the records it indexes: appends, key-changing
// replaces, deletes and recalls in random order over tags of every key type
// (with conditions, a unique and a descending one), record numbers crossing
// 65535, compared with an independent model (which works out every record
// from the writes it issued) through the records read back, every order's
// walk, its stored keys and the page checker, from a fixed seed; the same
// over the reference table another writer left with all its tags; and the
// add and remove of single keys in a custom order (slot 75).
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <random>

#include "file/fault_io.h"
#include "file/file_object.h"
#include "platform/platform.h"
#include "index/index_format.h"
#include "index/stored_keys.h"
#include "maintenance/integrity_check.h"
#include "index/order_records.h"
#include "orders/order_model.h"
#include "res/messages.h"
#include "support/driver_fixture.h"
#include "support/lock_holder.h"
#include "support/order_calls.h"
#include "support/order_walk.h"
#include "support/table_builder.h"
#include "support/reference_files.h"

namespace qf::test {
namespace {


class KeyMaintenanceTest : public DriverTest {
 protected:
  OrderCalls orders{m()};

  // The checker's findings on the index file once a flush put every page
  // an exclusive table keeps cached on disk.
  std::vector<std::string> flushedIndexProblems(WORKAREA* wa, const std::string& indexPath) {
    if (m().dbfFlush(wa) != 1) return {"the flush failed"};
    return indexProblems(wa, indexPath);
  }

  // Every tag's stored keys (and, with `walks`, its walk through the
  // driver) against the model, and the file's pages against the checker.
  void expectOrdersMatch(WORKAREA* wa, const OrderModel& model, const std::string& indexPath,
                         const std::string& when, bool walks = true) {
    SCOPED_TRACE(when);
    const std::uint16_t controlling = orders.controlling(wa);
    for (std::size_t t = 0; t < model.tags().size(); ++t) {
      const ModelTag& tag = model.tags()[t];
      if (walks) expectWalk(wa, model, t);
      if (HasFatalFailure()) return;
      std::vector<StoredKey> stored;
      ASSERT_TRUE(storedKeys(wa, static_cast<std::uint16_t>(t + 1), stored)) << tag.name;
      auto expected = model.expected(t);
      ASSERT_EQ(stored.size(), expected.size()) << tag.name << ": key count";
      for (std::size_t i = 0; i < stored.size(); ++i) {
        ASSERT_EQ(stored[i].record, expected[i].second) << tag.name << ": key " << i + 1;
        if (tag.keyBytesComparable) {
          ASSERT_EQ(stored[i].key, expected[i].first) << tag.name << ": key " << i + 1;
        }
      }
    }
    ASSERT_EQ(orders.focus(wa, controlling), 1);
    std::vector<std::string> problems = flushedIndexProblems(wa, indexPath);
    EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
  }

  // Order `t` (from 0) walked through the driver, against the model.
  void expectWalk(WORKAREA* wa, const OrderModel& model, std::size_t t) {
    const ModelTag& tag = model.tags()[t];
    const std::vector<std::int32_t> want = model.walked(t);
    OrderWalk walk = walkOrder(m(), wa, static_cast<std::uint16_t>(t + 1), want.size() + 1);
    ASSERT_TRUE(walk.whole) << tag.name << ": " << walk.stopped << " " << ::testing::PrintToString(takeErrorCodes());
    ASSERT_EQ(orders.info(wa, 16) != 0, tag.descending) << tag.name;
    ASSERT_EQ(walk.records.size(), want.size()) << tag.name << ": records walked";
    for (std::size_t i = 0; i < want.size(); ++i) {
      ASSERT_EQ(walk.records[i], want[i]) << tag.name << ": walked record " << i + 1;
    }
  }

  // Every record as the driver reads it, every order walked through the
  // driver and as its tree holds it, all against the model.
  void expectTableMatches(WORKAREA* wa, const OrderModel& model, const std::string& indexPath,
                          const std::string& when) {
    SCOPED_TRACE(when);
    ASSERT_EQ(recCount(wa), static_cast<std::int32_t>(model.records().size()));
    for (std::size_t r = 0; r < model.records().size(); ++r) {
      ASSERT_EQ(m().dbfGo(wa, static_cast<std::uint32_t>(r + 1)), 1);
      ASSERT_EQ(recordBytes(wa), model.records()[r]) << "record " << r + 1;
    }
    expectOrdersMatch(wa, model, indexPath, when);
  }

  // Puts `text` into field `field` (1-based) of the current record.
  void putText(WORKAREA* wa, std::uint16_t field, const std::string& text) {
    std::string copy = text;
    VALUE value{};
    value.type = kValueText;
    value.length = static_cast<std::uint16_t>(copy.size());
    value.payload.pointer = copy.data();
    ASSERT_EQ(m().dbfPutValue(wa, field, &value), 1) << ::testing::PrintToString(takeErrorCodes());
  }

  // Records NAME "name1".."nameN", N 1..N, opened; null when that failed.
  WORKAREA* openNumbered(const std::string& name, int count) {
    DbfBuilder builder;
    builder.field("NAME", 'C', 8).field("N", 'N', 4);
    for (int i = 1; i <= count; ++i) builder.record({"name" + std::to_string(i), std::to_string(i)});
    builder.write(path(name));
    WORKAREA* wa = openTable(name);
    EXPECT_NE(wa, nullptr);
    return wa;
  }

  // Records pear, apple, fig with a tag NAME, closed again.
  bool makeFruit(const std::string& name) {
    DbfBuilder builder;
    builder.field("NAME", 'C', 8);
    for (const char* fruit : {"pear", "apple", "fig"}) builder.record({fruit});
    builder.write(path(name));
    WORKAREA* wa = openTable(name);
    return wa != nullptr && orders.create(wa, {.key = "NAME", .tag = "NAME"}) == 1 && closeTable(wa);
  }

  // Goes to the record again, which writes what is pending; the record as
  // the table now holds it.
  RecordImage writeAndReread(WORKAREA* wa, std::int32_t number) {
    EXPECT_EQ(m().dbfGo(wa, static_cast<std::uint32_t>(number)), 1);
    return recordBytes(wa);
  }
};

// The generated table: NAME C10, AMT N8.2, DAY D, FLAG L, CODE C4.
constexpr std::size_t kName = 1, kAmount = 11, kDay = 19, kFlag = 27, kCode = 28;

std::vector<ModelTag> generatedTags() {
  auto name = [](const RecordImage& r) { return r.substr(kName, 10); };
  auto amount = [](const RecordImage& r) { return numericKey(fieldNumber(r, kAmount, 8)); };
  return {
      {"NAME", name, nullptr},
      {"AMT", amount, nullptr, false, false},
      {"DAY", [](const RecordImage& r) { return r.substr(kDay, 8); }, nullptr, false, false},
      {"FLAG", [](const RecordImage& r) { return std::string(std::strchr("TtYy", r[kFlag]) && r[kFlag] ? "T" : "F"); },
       nullptr},
      {"POSITIVE", name, [](const RecordImage& r) { return fieldNumber(r, kAmount, 8) > 0 && !isDeleted(r); }},
      {"UCODE", [](const RecordImage& r) { return r.substr(kCode, 4); }, nullptr, true},
      {"DCODE", [](const RecordImage& r) { return r.substr(kCode, 4) + r.substr(kName, 10); }, nullptr, false, true, true},
  };
}

struct Generator {
  std::mt19937 random;
  explicit Generator(unsigned seed) : random(seed) {}
  int below(int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); }
  std::string name() {
    std::string text;
    int length = 1 + below(10);
    for (int i = 0; i < length; ++i) text += static_cast<char>('A' + below(6));
    text.resize(10, ' ');
    return text;
  }
  std::string amount() {
    char text[40];
    std::snprintf(text, sizeof text, "%8.2f", (below(1999999) - 999999) / 100.0);
    return text;
  }
  std::string day() {
    if (below(10) == 0) return "        ";
    char text[40];
    std::snprintf(text, sizeof text, "%04d%02d%02d", 1900 + below(200), 1 + below(12), 1 + below(28));
    return text;
  }
  std::string flag() { return below(2) ? "T" : "F"; }
  std::string code() {
    std::string text = {static_cast<char>('A' + below(5)), static_cast<char>('A' + below(5))};
    return text + "  ";
  }
  // A whole record in the generated table's layout.
  RecordImage record() { return " " + name() + amount() + day() + flag() + code(); }
};

// The seed of the random test: the same in every run, so that a failure
// repeats, unless QORFOX_SEED gives another (a decimal number).
constexpr unsigned kDefaultSeed = 4004;

std::optional<unsigned> runSeed() {
  const char* text = std::getenv("QORFOX_SEED");
  if (text == nullptr || *text == '\0') return kDefaultSeed;
  char* end = nullptr;
  errno = 0;
  const unsigned long value = std::strtoul(text, &end, 10);
  if (errno != 0 || *end != '\0' || *text == '-' || value > std::numeric_limits<unsigned>::max()) return std::nullopt;
  return static_cast<unsigned>(value);
}

// Where the generated table's fields lie, by field number (from 1).
struct FieldPlace {
  std::size_t offset;
  std::size_t width;
};
constexpr FieldPlace kGeneratedFields[] = {{kName, 10}, {kAmount, 8}, {kDay, 8}, {kFlag, 1}, {kCode, 4}};

// The record a put of `text` into field `field` makes of `image`: the text
// in the field's place, blank-padded to its width. (Every generated text
// fits its field, so no conversion of the driver's is modelled.)
RecordImage withField(RecordImage image, std::uint16_t field, const std::string& text) {
  const FieldPlace& place = kGeneratedFields[field - 1];
  std::string value = text.substr(0, place.width);
  value.resize(place.width, ' ');
  image.replace(place.offset, place.width, value);
  return image;
}

TEST_F(KeyMaintenanceTest, RandomWritesKeepEveryOrderEqualToTheModel) {
  const std::optional<unsigned> seed = runSeed();
  ASSERT_TRUE(seed.has_value()) << "QORFOX_SEED is not a seed: " << std::getenv("QORFOX_SEED");
  SCOPED_TRACE("seed " + std::to_string(*seed) + " (QORFOX_SEED=" + std::to_string(*seed) + " repeats this run)");
  Generator generate(*seed);
  // Just under 65536 records, so that the appends cross into record numbers
  // that need a wider field than the build gave the leaves.
  constexpr int kStartRecords = 65000;
  constexpr int kOperations = 3000;
  DbfBuilder builder;
  builder.field("NAME", 'C', 10).field("AMT", 'N', 8, 2).field("DAY", 'D', 8).field("FLAG", 'L', 1).field("CODE", 'C', 4);
  std::vector<RecordImage> start;
  for (int i = 0; i < kStartRecords; ++i) {
    RecordImage r = generate.record();
    start.push_back(r);
    builder.record({r.substr(kName, 10), r.substr(kAmount, 8), r.substr(kDay, 8), r.substr(kFlag, 1), r.substr(kCode, 4)});
  }
  builder.write(path("T.DBF"));
  WORKAREA* wa = openTable("T.DBF");
  ASSERT_NE(wa, nullptr);
  OrderModel model(generatedTags());
  const std::vector<OrderRequest> requests = {
      {.key = "NAME", .tag = "NAME"},
      {.key = "AMT", .tag = "AMT"},
      {.key = "DAY", .tag = "DAY"},
      {.key = "FLAG", .tag = "FLAG"},
      {.key = "NAME", .tag = "POSITIVE", .forText = "AMT > 0 .AND. .NOT. DELETED()"},
      {.key = "CODE", .tag = "UCODE", .unique = true},
      {.key = "CODE+NAME", .tag = "DCODE", .descending = true},
  };
  for (const OrderRequest& request : requests) {
    ASSERT_EQ(orders.create(wa, request), 1) << request.tag << ::testing::PrintToString(takeErrorCodes());
  }
  ASSERT_EQ(orders.focus(wa, 1), 1);
  model.start(start);
  expectTableMatches(wa, model, path("T.CDX"), "after the build");

  // The model's records follow from the operations issued alone; what the
  // driver holds is only ever compared with them, never copied into them.
  const RecordImage blank(start[0].size(), ' ');
  for (int op = 1; op <= kOperations && !HasFatalFailure(); ++op) {
    SCOPED_TRACE("operation " + std::to_string(op));
    const int count = static_cast<int>(model.records().size());
    const int choice = generate.below(100);
    std::int32_t number = 1 + generate.below(count);
    RecordImage image;
    if (choice < 35) {
      ASSERT_EQ(m().dbfAppend(wa, 0), 1) << ::testing::PrintToString(takeErrorCodes());
      number = recno(wa);
      ASSERT_EQ(number, count + 1);
      model.write(static_cast<std::uint32_t>(number), blank);
      image = generate.record();
      // Whole records for some, one field at a time for the others.
      if (generate.below(2) == 0) {
        ASSERT_EQ(m().dbfPutRec(wa, reinterpret_cast<const std::uint8_t*>(image.data())), 1);
      } else {
        const RecordImage full = image;
        image = blank;
        for (std::uint16_t field : {1, 2, 5}) {
          const FieldPlace& place = kGeneratedFields[field - 1];
          putText(wa, field, full.substr(place.offset, place.width));
          image = withField(image, field, full.substr(place.offset, place.width));
        }
      }
    } else if (choice < 70) {
      ASSERT_EQ(m().dbfGo(wa, static_cast<std::uint32_t>(number)), 1);
      const std::uint16_t field = static_cast<std::uint16_t>(1 + generate.below(5));
      const std::string text = field == 1   ? generate.name()
                               : field == 2 ? generate.amount()
                               : field == 3 ? generate.day()
                               : field == 4 ? generate.flag()
                                            : generate.code();
      putText(wa, field, text);
      image = withField(model.records()[static_cast<std::size_t>(number - 1)], field, text);
    } else {
      ASSERT_EQ(m().dbfGo(wa, static_cast<std::uint32_t>(number)), 1);
      const bool remove = choice < 85;
      ASSERT_EQ(remove ? m().dbfDelete(wa) : m().dbfRecall(wa), 1);
      image = model.records()[static_cast<std::size_t>(number - 1)];
      image[0] = remove ? '*' : ' ';
    }
    model.write(static_cast<std::uint32_t>(number), image);
    ASSERT_EQ(writeAndReread(wa, number), image) << "record " << number << " as the driver reads it back";
    ASSERT_TRUE(errorCodes().empty()) << ::testing::PrintToString(takeErrorCodes());
    // The stored keys often; every record and every walk, which take longer, now and then.
    if (op % 1000 == 0) {
      expectTableMatches(wa, model, path("T.CDX"), "after operation " + std::to_string(op));
    } else if (op % 300 == 0) {
      expectOrdersMatch(wa, model, path("T.CDX"), "after operation " + std::to_string(op), false);
    }
  }
  ASSERT_GT(model.records().size(), 65536u) << "the appends crossed record 65535";
  ASSERT_EQ(m().dbfFlush(wa), 1);
  EXPECT_GT(widestRecordBits(wa, 1), 16);
  // What the cache holds reaches the files: the same after closing and opening.
  ASSERT_TRUE(closeTable(wa));
  wa = openTable("T.DBF");
  ASSERT_NE(wa, nullptr);
  expectTableMatches(wa, model, path("T.CDX"), "opened again");
}

// The reference table's tags, as the key expressions give them.
std::vector<ModelTag> staffTags() {
  constexpr std::size_t kId = 1, kStaffName = 7, kDept = 31, kPay = 41, kBorn = 50;
  auto upperName = [](const RecordImage& r) { return upperText(r.substr(kStaffName, 24)); };
  auto pay = [](const RecordImage& r) { return fieldNumber(r, kPay, 9); };
  return {
      {"NAME", upperName, nullptr},
      {"DEPTNAME", [](const RecordImage& r) { return r.substr(kDept, 10) + r.substr(kStaffName, 24); }, nullptr},
      {"PAY", [pay](const RecordImage& r) { return numericKey(pay(r)); }, nullptr, false, false},
      {"BORN", [](const RecordImage& r) { return r.substr(kBorn, 8); }, nullptr, false, false},
      {"ID", [](const RecordImage& r) { return numericKey(fieldNumber(r, kId, 6)); }, nullptr, false, false},
      {"NAMED", upperName, nullptr, false, true, true},
      {"HIGH", [](const RecordImage& r) { return r.substr(kStaffName, 24); },
       [pay](const RecordImage& r) { return pay(r) > 4000; }},
      {"UDEPT", [](const RecordImage& r) { return r.substr(kDept, 10); }, nullptr, true},
  };
}

TEST_F(KeyMaintenanceTest, AnotherWritersIndexFollowsChangesAppendsAndDeletes) {
  if (!std::filesystem::exists(referenceFiles() / "staff.cdx")) GTEST_SKIP() << "no reference files";
  for (const char* extension : {".dbf", ".fpt", ".cdx"}) {
    std::filesystem::copy_file(referenceFiles() / ("staff" + std::string(extension)), path("staff" + std::string(extension)));
  }
  WORKAREA* wa = openTable(path("staff.dbf"));
  ASSERT_NE(wa, nullptr);
  ASSERT_EQ(orders.controlling(wa), 0);
  ASSERT_EQ(wa->orderCount, 8);
  OrderModel model(staffTags());
  std::vector<RecordImage> records;
  for (std::int32_t r = 1; r <= recCount(wa); ++r) {
    ASSERT_EQ(m().dbfGo(wa, static_cast<std::uint32_t>(r)), 1);
    records.push_back(recordBytes(wa));
  }
  model.start(records);
  std::vector<StoredKey> held;
  ASSERT_TRUE(storedKeys(wa, 8, held));
  std::vector<std::pair<std::string, std::uint32_t>> holders;
  for (const StoredKey& key : held) holders.emplace_back(key.key, key.record);
  model.seedHolders(7, holders);
  const std::string index = path("staff.cdx");
  expectOrdersMatch(wa, model, index, "as the other writer left it");

  struct Change {
    std::int32_t record;  // 0: append
    std::uint16_t field;  // 0: delete, or recall when the text is "recall"
    std::string text;
  };
  const std::vector<Change> changes = {
      {1, 2, "aaa first now"},        // NAME, DEPTNAME, NAMED, HIGH (PAY above 4000)
      {2, 4, "4500.00"},              // into HIGH
      {1, 4, "-1.00"},                // out of HIGH
      {5, 5, "19800101"},             // a blank BORN gets a date
      {6, 1, "12345"},                // ID
      {13, 3, "SALES"},               // a department's unique key moves
      {40, 3, "NEWDEPT"},             // a new unique key
      {0, 2, "Zed Appended"},         // an append with a name
      {0, 3, "LEGAL"},                // an append into an existing department
      {7, 0, ""},                     // delete: no key of these tags changes
      {7, 0, "recall"},
      {3, 2, "priya again"},          // a deleted record's key moves
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(std::to_string(change.record) + "/" + std::to_string(change.field) + " " + change.text);
    std::int32_t number = change.record;
    if (number == 0) {
      ASSERT_EQ(m().dbfAppend(wa, 0), 1);
      number = recno(wa);
      model.write(static_cast<std::uint32_t>(number), RecordImage(records[0].size(), ' '));
    } else {
      ASSERT_EQ(m().dbfGo(wa, static_cast<std::uint32_t>(number)), 1);
    }
    if (change.field != 0) {
      putText(wa, change.field, change.text);
    } else {
      ASSERT_EQ(change.text == "recall" ? m().dbfRecall(wa) : m().dbfDelete(wa), 1);
    }
    model.write(static_cast<std::uint32_t>(number), writeAndReread(wa, number));
    ASSERT_TRUE(errorCodes().empty()) << ::testing::PrintToString(takeErrorCodes());
    expectOrdersMatch(wa, model, index, "after the change");
  }
}

class CustomKeyTest : public KeyMaintenanceTest {
 protected:
  // Ten numbered records with a custom tag of names for N > 3 and a
  // plain tag of names.
  WORKAREA* openWithCustomTag() {
    WORKAREA* wa = openNumbered("C.DBF", 10);
    if (wa == nullptr) return nullptr;
    EXPECT_EQ(orders.create(wa, {.key = "NAME", .tag = "PICKED", .forText = "N > 3", .custom = true}), 1);
    EXPECT_EQ(orders.create(wa, {.key = "NAME", .tag = "PLAIN"}), 1);
    return wa;
  }
};

TEST_F(CustomKeyTest, AddTwiceRemoveAndConditions) {
  WORKAREA* wa = openWithCustomTag();
  ASSERT_NE(wa, nullptr);
  auto holds = [&](std::uint32_t record) {
    std::vector<std::uint32_t> records = storedRecords(wa, 1);
    return std::find(records.begin(), records.end(), record) != records.end();
  };
  ASSERT_EQ(m().dbfGo(wa, 5), 1);
  const bool built = holds(5);
  EXPECT_EQ(m().dbfKeyAddDelete(wa, "picked", 0), built ? 0xFFFF : 0) << "the name without regard to case";
  EXPECT_EQ(m().dbfKeyAddDelete(wa, "PICKED", 0), 0) << "nothing left to remove";
  EXPECT_FALSE(holds(5));
  EXPECT_EQ(m().dbfKeyAddDelete(wa, "PICKED", 1), 0xFFFF);
  EXPECT_EQ(m().dbfKeyAddDelete(wa, "PICKED", 1), 0) << "the key is there already";
  EXPECT_TRUE(holds(5));
  ASSERT_EQ(m().dbfGo(wa, 2), 1);
  EXPECT_EQ(m().dbfKeyAddDelete(wa, "PICKED", 1), 0) << "the FOR condition is false";
  EXPECT_FALSE(holds(2));
  EXPECT_EQ(m().dbfKeyAddDelete(wa, "PLAIN", 1), 0) << "not a custom order";
  EXPECT_EQ(m().dbfKeyAddDelete(wa, "PLAIN", 0), 0) << "not a custom order";
  EXPECT_EQ(m().dbfKeyAddDelete(wa, "NOSUCH", 1), 0);
  EXPECT_EQ(m().dbfKeyAddDelete(wa, nullptr, 1), 0) << "no controlling order";
  EXPECT_EQ(storedRecords(wa, 2).size(), 10u) << "the plain tag is untouched";
  // The controlling order when no name is given, and it stays controlling.
  ASSERT_EQ(orders.focus(wa, 1), 1);
  ASSERT_EQ(m().dbfGo(wa, 5), 1);
  EXPECT_EQ(m().dbfKeyAddDelete(wa, nullptr, 0), 0xFFFF);
  EXPECT_EQ(m().dbfKeyAddDelete(wa, nullptr, 0), 0);
  EXPECT_EQ(orders.controlling(wa), 1);
  EXPECT_FALSE(holds(5));
  EXPECT_TRUE(errorCodes().empty()) << ::testing::PrintToString(errorCodes());
  EXPECT_TRUE(flushedIndexProblems(wa, path("C.CDX")).empty());
}

TEST_F(CustomKeyTest, RecordWritesMoveOnlyKeysTheCustomOrderHolds) {
  WORKAREA* wa = openWithCustomTag();
  ASSERT_NE(wa, nullptr);
  // Record 8 held, 9 not; then both change their names and a record with
  // N > 3 is appended, which a custom order does not get.
  ASSERT_EQ(m().dbfGo(wa, 8), 1);
  m().dbfKeyAddDelete(wa, "PICKED", 1);
  ASSERT_EQ(m().dbfGo(wa, 9), 1);
  m().dbfKeyAddDelete(wa, "PICKED", 0);
  std::vector<std::uint32_t> before = storedRecords(wa, 1);
  ASSERT_EQ(m().dbfGo(wa, 8), 1);
  putText(wa, 1, "aaa");
  ASSERT_EQ(m().dbfGo(wa, 9), 1);
  putText(wa, 1, "bbb");
  ASSERT_EQ(m().dbfAppend(wa, 0), 1);
  putText(wa, 1, "ccc");
  putText(wa, 2, "50");
  ASSERT_EQ(m().dbfGo(wa, 1), 1);
  std::vector<StoredKey> keys;
  ASSERT_TRUE(storedKeys(wa, 1, keys));
  ASSERT_EQ(keys.size(), before.size());
  EXPECT_EQ(keys[0].key, "aaa     ");
  EXPECT_EQ(keys[0].record, 8u);
  for (const StoredKey& key : keys) EXPECT_TRUE(key.record != 9 && key.record != 11) << key.record;
  EXPECT_EQ(storedRecords(wa, 2).size(), 11u) << "the plain tag gets the append";
  EXPECT_TRUE(errorCodes().empty()) << ::testing::PrintToString(errorCodes());
  EXPECT_TRUE(flushedIndexProblems(wa, path("C.CDX")).empty());
}

// The change counter at offset 8 of an index file's bytes, big-endian.
std::uint32_t changeCounterOf(const std::vector<std::uint8_t>& bytes) {
  return bytes.size() < 12 ? 0 : index::readU32BE(bytes.data() + 8);
}
std::uint32_t changeCounter(const std::string& file) { return changeCounterOf(readFileBytes(file)); }

// Shared use: a write that moves keys in two tags of one file and one of
// another raises each file's counter once; a write that moves none leaves
// them alone.
TEST_F(KeyMaintenanceTest, EachChangedFileCountsOneChangePerWrite) {
  WORKAREA* wa = openNumbered("W.DBF", 20);
  ASSERT_NE(wa, nullptr);
  ASSERT_EQ(orders.create(wa, {.key = "NAME", .tag = "NAME"}), 1);
  ASSERT_EQ(orders.create(wa, {.key = "N", .tag = "N"}), 1);
  ASSERT_EQ(orders.create(wa, {.key = "NAME", .tag = "OTHER", .bag = path("OTHER.CDX")}), 1);
  ASSERT_TRUE(closeTable(wa));
  wa = openTable("W.DBF", nullptr, true);
  ASSERT_NE(wa, nullptr);
  ASSERT_EQ(orders.add(wa, path("OTHER.CDX")), 1);
  const std::uint32_t structural = changeCounter(path("W.CDX"));
  const std::uint32_t other = changeCounter(path("OTHER.CDX"));
  ASSERT_EQ(m().dbfGo(wa, 4), 1);
  putText(wa, 1, "moved");
  putText(wa, 2, "99");
  ASSERT_EQ(m().dbfFlush(wa), 1);
  EXPECT_EQ(changeCounter(path("W.CDX")), structural + 1);
  EXPECT_EQ(changeCounter(path("OTHER.CDX")), other + 1);
  ASSERT_EQ(m().dbfDelete(wa), 1);
  ASSERT_EQ(m().dbfFlush(wa), 1);
  EXPECT_EQ(changeCounter(path("W.CDX")), structural + 1) << "no key moved";
  EXPECT_EQ(changeCounter(path("OTHER.CDX")), other + 1);
  EXPECT_TRUE(errorCodes().empty()) << ::testing::PrintToString(errorCodes());
}

// A whole record put over a blank append: the record's keys go in at its
// write, in one pass (one change counted), and the blank record's keys never
// do; navigation right after the put finds the record by its key.
TEST_F(KeyMaintenanceTest, AWholeRecordPutOverABlankAppendStoresItsKeysOnce) {
  ASSERT_TRUE(makeFruit("P.DBF"));
  WORKAREA* wa = openTable("P.DBF", nullptr, true);
  ASSERT_NE(wa, nullptr);
  ASSERT_EQ(orders.focus(wa, 1), 1);
  const std::uint32_t before = changeCounter(path("P.CDX"));
  ASSERT_EQ(m().dbfAppend(wa, 0), 1);
  const RecordImage kiwi = " kiwi    ";
  ASSERT_EQ(m().dbfPutRec(wa, reinterpret_cast<const std::uint8_t*>(kiwi.data())), 1);
  EXPECT_EQ(changeCounter(path("P.CDX")), before) << "no key moved before the record's write";
  ASSERT_EQ(m().dbfFlush(wa), 1);
  EXPECT_EQ(changeCounter(path("P.CDX")), before + 1);
  std::vector<StoredKey> keys;
  ASSERT_TRUE(storedKeys(wa, 1, keys));
  std::vector<std::pair<std::string, std::uint32_t>> held;
  for (const StoredKey& k : keys) held.emplace_back(k.key, k.record);
  const std::vector<std::pair<std::string, std::uint32_t>> expected = {
      {"apple   ", 2}, {"fig     ", 3}, {"kiwi    ", 4}, {"pear    ", 1}};
  EXPECT_EQ(held, expected);
  // Exclusive: a seek right after the put writes the record and finds it.
  ASSERT_TRUE(closeTable(wa)) << ::testing::PrintToString(takeErrorCodes());
  wa = openTable("P.DBF");
  ASSERT_NE(wa, nullptr);
  ASSERT_EQ(orders.focus(wa, 1), 1);
  ASSERT_EQ(m().dbfAppend(wa, 0), 1);
  const RecordImage lime = " lime    ";
  ASSERT_EQ(m().dbfPutRec(wa, reinterpret_cast<const std::uint8_t*>(lime.data())), 1);
  EXPECT_TRUE(seekText(wa, "lime"));
  EXPECT_EQ(recno(wa), 5);
  ASSERT_TRUE(storedKeys(wa, 1, keys));
  EXPECT_EQ(keys.size(), 5u);
  EXPECT_TRUE(errorCodes().empty()) << ::testing::PrintToString(errorCodes());
}

// A record lock taken while the structural index chose the lock offsets is
// given up where it was taken after the order list is cleared (which resets
// the choice): the release succeeds and another process can take the lock.
TEST_F(KeyMaintenanceTest, ALockIsGivenUpWhereItWasTakenAfterTheOrderListIsCleared) {
  ASSERT_TRUE(makeFruit("S.DBF"));
  WORKAREA* wa = openTable("S.DBF", nullptr, true);
  ASSERT_NE(wa, nullptr);
  ASSERT_EQ(+wa->lockScheme, 1);
  DBLOCKINFO lock{};
  lock.method = 2;
  lock.record = 2;
  ASSERT_EQ(m().dbfLock(wa, &lock), 1);
  ASSERT_EQ(std::int32_t{lock.result}, 1);
  ASSERT_EQ(orders.clear(wa), 1);
  ASSERT_EQ(+wa->lockScheme, 0);
  EXPECT_EQ(m().dbfUnlock(wa, 0), 1);
  EXPECT_TRUE(errorCodes().empty()) << ::testing::PrintToString(takeErrorCodes());
  LockHolder other(path("S.DBF"), 2, 1, dir_);
  EXPECT_TRUE(other.holding()) << "the lock was given up";
  EXPECT_EQ(other.letGo(), 0);
  EXPECT_TRUE(closeTable(wa));
}

// An order that lacks the record's old key (its file was changed behind the
// driver's back) reports 4650 on the write, and still gets the new key.
TEST_F(KeyMaintenanceTest, AMissingOldKeyIsReportedAndTheNewKeyStillGoesIn) {
  ASSERT_TRUE(makeFruit("M.DBF"));
  std::vector<std::uint8_t> table = readFileBytes(path("M.DBF"));
  const std::size_t second = static_cast<std::size_t>(table[8] | table[9] << 8) + 9 + 1;
  std::memcpy(table.data() + second, "grape   ", 8);
  writeFileBytes(path("M.DBF"), table);
  WORKAREA* wa = openTable("M.DBF");
  ASSERT_NE(wa, nullptr);
  ASSERT_EQ(m().dbfGo(wa, 2), 1);
  putText(wa, 1, "kiwi");
  EXPECT_EQ(m().dbfFlush(wa), 0);
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{kOrderKeyDelete});
  std::vector<StoredKey> keys;
  ASSERT_TRUE(storedKeys(wa, 1, keys));
  std::vector<std::string> names;
  for (const StoredKey& key : keys) names.push_back(key.key + "/" + std::to_string(key.record));
  EXPECT_EQ(names, (std::vector<std::string>{"apple   /2", "fig     /3", "kiwi    /2", "pear    /1"}));
}

// What the operating system holds of a file the driver has open, past the
// driver's own caches (an exclusive file cannot be opened again elsewhere).
std::vector<std::uint8_t> bytesOnDisk(FileObject* file) {
  std::int64_t size = file::fileSizeOf(file);
  std::vector<std::uint8_t> bytes(size > 0 ? static_cast<std::size_t>(size) : 0);
  if (!bytes.empty() && platform::readAt(file->handle, 0, bytes.data(), bytes.size()) != size) bytes.clear();
  return bytes;
}

// An exclusive table keeps changed index pages cached between record
// writes; dbfFlush puts them and the raised counter on disk, so a copy of
// the files taken then opens with every key.
TEST_F(KeyMaintenanceTest, AnExclusiveTablesOrdersAreOnDiskAfterAFlush) {
  WORKAREA* wa = openNumbered("X.DBF", 300);
  ASSERT_NE(wa, nullptr);
  ASSERT_EQ(orders.create(wa, {.key = "NAME", .tag = "NAME"}), 1);
  ASSERT_EQ(orders.create(wa, {.key = "N", .tag = "N"}), 1);
  ASSERT_TRUE(closeTable(wa));
  wa = openTable("X.DBF");
  ASSERT_NE(wa, nullptr);
  ASSERT_NE(+wa->orders, nullptr);
  FileObject* index = wa->orders[1]->file->file;
  const std::uint32_t counter = changeCounterOf(bytesOnDisk(index));
  // Enough keys, in both directions, to split leaves and their parents.
  for (int i = 1; i <= 400; ++i) {
    ASSERT_EQ(m().dbfAppend(wa, 0), 1);
    putText(wa, 1, "k" + std::to_string((i * 7919) % 1000));
    putText(wa, 2, std::to_string(1000 - i));
  }
  ASSERT_EQ(m().dbfGo(wa, 5), 1);
  putText(wa, 1, "aaaa");
  ASSERT_EQ(m().dbfFlush(wa), 1) << ::testing::PrintToString(takeErrorCodes());
  const std::vector<std::uint8_t> indexBytes = bytesOnDisk(index);
  EXPECT_GT(changeCounterOf(indexBytes), counter);
  writeFileBytes(path("Y.DBF"), bytesOnDisk(wa->dbfArea->tableFile));
  writeFileBytes(path("Y.CDX"), indexBytes);
  std::vector<StoredKey> names;
  ASSERT_TRUE(storedKeys(wa, 1, names));
  WORKAREA* copy = openTable("Y.DBF", "COPY");
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(indexProblems(copy, path("Y.CDX")).empty());
  std::vector<StoredKey> copied;
  ASSERT_TRUE(storedKeys(copy, 1, copied));
  ASSERT_EQ(copied.size(), 700u);
  ASSERT_EQ(names.size(), copied.size());
  for (std::size_t i = 0; i < copied.size(); ++i) {
    ASSERT_EQ(copied[i].key, names[i].key) << "key " << i + 1;
    ASSERT_EQ(copied[i].record, names[i].record) << "key " << i + 1;
  }
  EXPECT_EQ(copied.front().key, "aaaa    ");
  EXPECT_EQ(copied.front().record, 5u);
  EXPECT_EQ(storedRecords(copy, 2).size(), 700u);
  ASSERT_TRUE(closeTable(copy));
  ASSERT_TRUE(closeTable(wa));
}

class KeyMaintenanceFaultTest : public KeyMaintenanceTest {
 protected:
  void TearDown() override {
    clearFaults();
    removeFaultIo();
    KeyMaintenanceTest::TearDown();
  }

  // The fruit table on the fault backend, record 2 renamed "zebra" and not
  // yet written; from here on every write after the record's is refused.
  WORKAREA* zebraWithRefusedWrites(bool shared) {
    if (!makeFruit("F.DBF")) return nullptr;
    installFaultIo();
    clearFaults();
    WORKAREA* wa = openTable("F.DBF", nullptr, shared);
    if (wa == nullptr || m().dbfGo(wa, 2) != 1) return nullptr;
    putText(wa, 1, "zebra");
    // The record goes out first; everything after it fails.
    setFaultPlan({.failWrite = 2, .keepFailing = true});
    return wa;
  }
};

// An index page the disk refuses in shared use fails the record write that
// changed it, with that report; the record itself is kept. The page is not
// kept to be written later (by then another process may have changed the
// file, and the old image would land over its keys): the change is lost,
// said, and the checker names the record whose key it lost.
TEST_F(KeyMaintenanceFaultTest, ASharedPageThatCannotBeWrittenFailsTheWriteAndIsNeverWrittenLater) {
  WORKAREA* wa = zebraWithRefusedWrites(true);
  ASSERT_NE(wa, nullptr);
  EXPECT_EQ(m().dbfFlush(wa), 0);
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{kFileWrite});
  clearFaults();
  std::vector<std::uint8_t> table = readFileBytes(path("F.DBF"));
  ASSERT_GT(table.size(), 32u);
  const std::size_t second = static_cast<std::size_t>(table[8] | table[9] << 8) + 9 + 1;  // its NAME
  EXPECT_EQ(std::string(table.begin() + static_cast<std::ptrdiff_t>(second),
                        table.begin() + static_cast<std::ptrdiff_t>(second) + 5),
            "zebra")
      << "the record is on disk";
  ASSERT_EQ(m().dbfGo(wa, 3), 1);
  putText(wa, 1, "kiwi");
  EXPECT_EQ(m().dbfFlush(wa), 1) << ::testing::PrintToString(takeErrorCodes());
  std::vector<StoredKey> keys;
  ASSERT_TRUE(storedKeys(wa, 1, keys));
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[0].key, "apple   ") << "the failed change never reached the file";
  EXPECT_EQ(keys[0].record, 2u);
  EXPECT_EQ(keys[1].key, "kiwi    ");
  EXPECT_EQ(keys[1].record, 3u);
  EXPECT_EQ(keys[2].record, 1u);
  EXPECT_TRUE(indexProblems(wa, path("F.CDX")).empty()) << "the pages are whole";
  maintenance::CheckReport report;
  ASSERT_TRUE(maintenance::checkArea(wa, false, report));
  ASSERT_FALSE(report.problems.empty()) << "the lost key is not silent";
  EXPECT_EQ(report.problems.front().record, 2);
  ASSERT_TRUE(closeTable(wa));
}

}  // namespace
// An exclusive table's index pages are written by the flush; one the disk
// refuses fails that flush with the write report, stays changed in the
// cache, and goes out with the next flush once the disk works.
TEST_F(KeyMaintenanceFaultTest, AnExclusiveTablesPageThatCannotBeWrittenFailsTheFlush) {
  WORKAREA* wa = zebraWithRefusedWrites(false);
  ASSERT_NE(wa, nullptr);
  EXPECT_EQ(m().dbfFlush(wa), 0);
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{kFileWrite});
  clearFaults();
  EXPECT_EQ(m().dbfFlush(wa), 1) << ::testing::PrintToString(takeErrorCodes());
  EXPECT_TRUE(indexProblems(wa, path("F.CDX")).empty());
  std::vector<StoredKey> keys;
  ASSERT_TRUE(storedKeys(wa, 1, keys));
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[2].key, "zebra   ");
  EXPECT_EQ(keys[2].record, 2u);
  ASSERT_TRUE(closeTable(wa));
}

}  // namespace qf::test
