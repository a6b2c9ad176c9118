// Index key values: EvaluateBufferKeyValue of UPPER(NAME)+DTOS(HIRED) and of
// SALARY over 1,000,000 record buffers, against a hand-written function that
// computes the same key bytes from the same buffers.   key_bench [records]
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "bench_support.h"
#include "expr/buffer_key.h"
#include "expr/compiled_program.h"
#include "expr/key_values.h"
#include "frame/method_table.h"
#include "support/table_builder.h"

using namespace qf;
using namespace qf::bench;

namespace {

// Times two ways of making index keys over the same in-memory records, and reports each pair of
// times only once the keys agree byte for byte. main writes a one-record table just to have an
// open work area in which the driver can compile the two expressions. It keeps copies of the
// compiled programs, then copies each record into the work area's record buffer, from which both
// sides make their key. Set-up failures exit with 2, a failed evaluation or differing keys with 3.
constexpr std::size_t kNameOffset = 9, kNameLength = 30, kSalaryOffset = 64, kSalaryLength = 10, kHiredOffset = 74;

// The offsets above follow from these widths, with the deletion flag at 0: NAME at 1 + 8 = 9,
// SALARY at 9 + 30 + 25 = 64, HIRED at 64 + 10 = 74.
test::DbfBuilder layout() {
  test::DbfBuilder b;
  b.field("ID", 'N', 8).field("NAME", 'C', 30).field("CITY", 'C', 25).field("SALARY", 'N', 10, 2);
  b.field("HIRED", 'D', 8).field("ACTIVE", 'L', 1).field("NOTE", 'C', 17);
  return b;
}

// The hand-written keys: ASCII upper case plus the date text, and the
// sortable bytes of the parsed salary.
void handNameKey(const std::uint8_t* record, std::uint8_t* out) {
  for (std::size_t i = 0; i < kNameLength; ++i) {
    std::uint8_t c = record[kNameOffset + i];
    out[i] = c >= 'a' && c <= 'z' ? static_cast<std::uint8_t>(c - 32) : c;
  }
  std::memcpy(out + kNameLength, record + kHiredOffset, 8);
}

void handSalaryKey(const std::uint8_t* record, std::uint8_t* out) {
  const char* text = reinterpret_cast<const char*>(record + kSalaryOffset);
  // from_chars skips no leading blanks, and the number is right-aligned, so they are stepped over
  // first.
  const char* end = text + kSalaryLength;
  while (text < end && *text == ' ') ++text;
  // Stays 0 when the field is blank, as from_chars leaves it untouched on failure.
  double value = 0;
  std::from_chars(text, end, value);
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  // Makes unsigned byte order follow numeric order: negatives are inverted so that larger
  // magnitudes sort lower, the rest get the top bit set. 1.5 goes from 3FF8... to BFF8..., -1.5
  // from BFF8... to 4007.... Zero has its own case so that -0.0 gives the same key as 0.0.
  bits = value < 0 ? ~bits : value == 0 ? (std::uint64_t{1} << 63) : bits | (std::uint64_t{1} << 63);
  for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
  test::DbfBuilder b = layout();
  std::size_t recordLength = b.recordLength();
  printHeading("%zu records of %zu bytes, keys made in memory\n", count, recordLength);
  std::vector<std::uint8_t> records(count * recordLength);
  for (std::size_t i = 0; i < count; ++i) {
    char text[256];
    // The widths add up to the 100 bytes of a record while i has at most 8 digits. From 100,000
    // records on, salaries run from -75000.00 through 0 to 74998.50, so each sign case of the key
    // is met.
    std::snprintf(text, sizeof text, " %8zu%-30s%-25s%10.2f%04zu%02zu%02zu%c%-17s", i,
                  ("name " + std::to_string(i * 7919 % 100003)).c_str(), "Springfield",
                  (static_cast<double>(i % 100000) - 50000) * 1.5, 1970 + i % 50, 1 + i % 12, 1 + i % 28, 'T', "n");
    std::memcpy(&records[i * recordLength], text, recordLength);
  }
  b.record({"1"});
  std::string table = scratchFolder() + "KEYS.DBF";
  b.write(table);

  // The driver's own routines, linked in, served by the host stand-in.
  engine();
  ::LoadFuncTable(&engine().services());
  host::Task& task = engine().mainTask();
  WORKAREA* wa = task.newWorkArea(1);
  task.select(1);
  DBOPENINFO info{1, table.c_str(), nullptr, 0, 0};
  if (!qf::dbfOpen(wa, &info) || !qf::dbfGo(wa, 1)) return 2;
  std::vector<std::uint8_t> nameBlock, salaryBlock;
  for (auto [text, block] : {std::pair{"UPPER(NAME)+DTOS(HIRED)", &nameBlock}, std::pair{"SALARY", &salaryBlock}}) {
    if (!qf::dbfCompile(wa, text)) return 2;
    // Only the program itself is kept, so a run that reads past its end item
    // reads past the copy.
    auto* compiled = static_cast<std::uint8_t*>(wa->resultValue->payload.pointer);
    std::size_t size = expr::programSize(compiled, host::blockSize(compiled));
    block->assign(compiled, compiled + size);
    host::releaseBlock(compiled);
    if (size == 0) return 2;
  }
  std::uint8_t* buffer = wa->dbfArea->recordBuffer;

  struct Run {
    const char* name;
    const std::vector<std::uint8_t>* block;
    std::size_t keyLength;
    void (*hand)(const std::uint8_t*, std::uint8_t*);
    bool number;
  };
  const Run runs[] = {{"UPPER(NAME)+DTOS(HIRED)", &nameBlock, 38, handNameKey, false},
                      {"SALARY", &salaryBlock, 8, handSalaryKey, true}};
  for (const Run& run : runs) {
    std::vector<std::uint8_t> driverKeys(count * run.keyLength), handKeys(count * run.keyLength);
    Stopwatch driverWatch;
    for (std::size_t i = 0; i < count; ++i) {
      // Counted on both sides, so the copy weighs equally in the two times.
      std::memcpy(buffer, &records[i * recordLength], recordLength);
      std::uint8_t* value = expr::EvaluateBufferKeyValue(run.block->data(), wa);
      if (value == nullptr) return 3;
      // A numeric result comes back as a double and still needs its sortable form, inside the
      // timed loop, to match handSalaryKey.
      if (run.number) {
        double number;
        std::memcpy(&number, value, sizeof number);
        expr::NumberToKey(&driverKeys[i * run.keyLength], number);
      } else {
        std::memcpy(&driverKeys[i * run.keyLength], value, run.keyLength);
      }
    }
    double driverSeconds = driverWatch.seconds();
    Stopwatch handWatch;
    for (std::size_t i = 0; i < count; ++i) {
      std::memcpy(buffer, &records[i * recordLength], recordLength);
      run.hand(buffer, &handKeys[i * run.keyLength]);
    }
    double handSeconds = handWatch.seconds();
    if (driverKeys != handKeys) {
      std::fprintf(stderr, "%s: the driver's keys differ from the hand-written ones\n", run.name);
      return 3;
    }
    report(run.name, driverSeconds, handSeconds, "hand-written", static_cast<double>(count));
  }
  qf::dbfClose(wa);
  std::filesystem::remove(table);
  return 0;
}
