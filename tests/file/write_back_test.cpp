// Writing back the page cache of a file opened exclusively, on a disk that
// fails: no dirty page is ever freed by a flush or a close, a file that owes
// pages to the disk takes no more writes until they are written, and data
// thrown away unwritten is reported and keeps the file failing until it is
// closed.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "file/faulty_disk_fixture.h"
#include "file/file_object.h"
#include "frame/errors.h"
#include "res/messages.h"
#include "support/table_builder.h"

namespace qf::test {
namespace {

constexpr int kPages = 5;

std::vector<std::uint8_t> pattern(std::size_t size, int seed) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 13 + i / 1024 + seed);
  return bytes;
}

// What a call answered and what it reported, as the host hears it when the
// call is a method.
struct Outcome {
  std::int64_t answer = 0;
  std::vector<std::uint16_t> reports;
  bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& o, std::ostream* out) {
  *out << "answer " << o.answer << ", reports " << ::testing::PrintToString(o.reports);
}

const std::vector<std::uint16_t> kWriteError{kFileWrite};
const Outcome kFailedWrite{-1, kWriteError};
const Outcome kFailed{0, kWriteError};
const Outcome kDone{1, {}};
const Outcome kPageWritten{kPageSize, {}};

class WriteBackTest : public FaultyDiskTest {
 protected:
  // A new cached file holding `data`, all of it still in the cache.
  FileObject* createWith(const std::string& name, const std::vector<std::uint8_t>& data) {
    FileObject* file = file::openFile(path(name).c_str(), kOpenCreateReplace | kOpenSilent);
    if (!isOpenFile(file)) return nullptr;
    EXPECT_EQ(file->mode, kCachedMode);
    EXPECT_EQ(file::writeAt(file, 0, data.data(), data.size()), static_cast<std::int64_t>(data.size()));
    return file;
  }

  // Runs `call` as the body of a method.
  template <typename Call>
  Outcome asMethod(Call call) {
    takeErrorCodes();
    Outcome outcome;
    {
      ReportScope method;
      outcome.answer = static_cast<std::int64_t>(call());
    }
    outcome.reports = takeErrorCodes();
    return outcome;
  }

  Outcome flush(FileObject* file, bool drop = false) {
    return asMethod([&] { return file::fileFlush(file, drop); });
  }
  Outcome close(FileObject* file) {
    return asMethod([&] { return file::fileClose(file); });
  }
  // Fills page `page` with `value`; the expected bytes follow when asked.
  Outcome writePage(FileObject* file, int page, std::uint8_t value, std::vector<std::uint8_t>* expected = nullptr) {
    std::vector<std::uint8_t> bytes(kPageSize, value);
    Outcome outcome = asMethod(
        [&] { return file::writeAt(file, static_cast<std::int64_t>(page) * kPageSize, bytes.data(), bytes.size()); });
    if (expected != nullptr) std::copy(bytes.begin(), bytes.end(), expected->begin() + page * kPageSize);
    return outcome;
  }
};

// A flush that cannot write, with or without releasing the pages, keeps
// every dirty page; until they are written every write and flush of the
// file fails with a report, and once the disk works again the first write
// or flush writes them, so nothing is lost.
TEST_F(WriteBackTest, AFailedWriteBackKeepsThePagesAndRefusesWritesUntilTheyAreWritten) {
  struct Case {
    const char* name;
    bool drop;            // the failed flush was asked to release the pages
    bool recoverByWrite;  // the disk's recovery is met by a write, else by a flush
  };
  const Case cases[] = {
      {"KEEP.DAT", false, true},
      {"DROP.DAT", true, true},
      {"KEEPF.DAT", false, false},
      {"DROPF.DAT", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> expected = pattern(kPages * kPageSize + 300, 1);
    FileObject* file = createWith(c.name, expected);
    ASSERT_NE(file, nullptr);
    setFaultPlan({.failWrite = 1, .keepFailing = true});
    EXPECT_EQ(flush(file, c.drop), kFailed);
    // Pages still in the cache, the first one among them, take no writes.
    EXPECT_EQ(writePage(file, 0, 0xEE), kFailedWrite);
    EXPECT_EQ(writePage(file, 2, 0xEE), kFailedWrite);
    EXPECT_EQ(flush(file), kFailed);
    EXPECT_EQ(asMethod([&] { return file::fileSync(file); }), kFailed);
    // (Read beside the open file where the system lets another handle read it.)
    EXPECT_LE(readFileBytes(path(c.name)).size(), expected.size());

    clearFaults();
    if (c.recoverByWrite) {
      EXPECT_EQ(writePage(file, 3, 0x33, &expected), kPageWritten);
    } else {
      EXPECT_EQ(flush(file), kDone);
    }
    EXPECT_EQ(writePage(file, 1, 0x11, &expected), kPageWritten);
    EXPECT_EQ(close(file), (Outcome{0, {}}));
    EXPECT_EQ(readFileBytes(path(c.name)), expected);
  }
}

// A close that cannot write what the cache holds reports it and fails, and
// still gives the file back: the path opens again, as the disk has it.
TEST_F(WriteBackTest, ACloseThatCannotWriteReportsItFailsAndReleasesTheFile) {
  struct Case {
    const char* name;
    bool flushedFirst;  // a flush that released its pages failed before the close
  };
  for (const Case& c : {Case{"CLOSE.DAT", false}, Case{"AFTER.DAT", true}}) {
    SCOPED_TRACE(c.name);
    FileObject* file = createWith(c.name, pattern(kPages * kPageSize, 2));
    ASSERT_NE(file, nullptr);
    setFaultPlan({.failWrite = 1, .keepFailing = true});
    if (c.flushedFirst) {
      EXPECT_EQ(flush(file, true), kFailed);
    }
    EXPECT_EQ(close(file), kFailedWrite);
    clearFaults();
    EXPECT_EQ(file::fileClose(file), -1) << "no longer open";
    FileObject* again = file::openFile(path(c.name).c_str(), kOpenExclusive | kOpenSilent);
    ASSERT_TRUE(isOpenFile(again));
    EXPECT_EQ(file::fileSizeOf(again), 0) << "nothing reached the disk";
    EXPECT_EQ(writePage(again, 0, 0x44), kPageWritten) << "a new open owes nothing";
    EXPECT_EQ(close(again), (Outcome{0, {}}));
    EXPECT_EQ(readFileBytes(path(c.name)), std::vector<std::uint8_t>(kPageSize, 0x44));
  }
}

// Throwing away pages that were never written is reported, and from then on
// the file takes no write and no flush, the disk working or not, until it is
// closed; the next open sees what the disk holds. Throwing away clean pages
// loses nothing and changes nothing.
TEST_F(WriteBackTest, ADiscardOfUnwrittenDataIsReportedAndFailsTheFileUntilItIsClosed) {
  std::vector<std::uint8_t> onDisk = pattern(2 * kPageSize, 3);
  writeFileBytes(path("D.DAT"), onDisk);
  FileObject* file = file::openFile(path("D.DAT").c_str(), kOpenExclusive | kOpenSilent);
  ASSERT_TRUE(isOpenFile(file));
  std::vector<std::uint8_t> back(onDisk.size());
  ASSERT_EQ(file::readAt(file, 0, back.data(), back.size()), static_cast<std::int64_t>(back.size()));
  EXPECT_EQ(asMethod([&] { return file::fileDiscard(file); }), kDone) << "clean pages only";
  EXPECT_EQ(writePage(file, 1, 0x55, &onDisk), kPageWritten);
  EXPECT_EQ(flush(file), kDone);

  EXPECT_EQ(writePage(file, 0, 0x66), kPageWritten);
  EXPECT_EQ(writePage(file, 2, 0x66), kPageWritten);
  EXPECT_EQ(asMethod([&] { return file::fileDiscard(file); }), kFailed);
  EXPECT_EQ(file::fileSizeOf(file), static_cast<std::int64_t>(onDisk.size())) << "the file is what the disk holds";
  EXPECT_EQ(writePage(file, 1, 0x77), kFailedWrite);
  EXPECT_EQ(flush(file), kFailed);
  EXPECT_EQ(flush(file), kFailed) << "it stays";
  EXPECT_EQ(asMethod([&] { return file::fileWrite(file, nullptr, 0); }), kFailedWrite) << "no truncation either";
  EXPECT_EQ(close(file), kFailedWrite);
  EXPECT_EQ(readFileBytes(path("D.DAT")), onDisk);

  file = file::openFile(path("D.DAT").c_str(), kOpenExclusive | kOpenSilent);
  ASSERT_TRUE(isOpenFile(file));
  EXPECT_EQ(writePage(file, 0, 0x88, &onDisk), kPageWritten);
  EXPECT_EQ(close(file), (Outcome{0, {}}));
  EXPECT_EQ(readFileBytes(path("D.DAT")), onDisk);
}

// A disk that fills in the middle of a write back that grows the file: what
// was on disk stays as it was (the run's new bytes go first) and the file
// does not end in a piece of the new bytes; once there is room, the next
// flush writes it all.
TEST_F(WriteBackTest, ADiskThatFillsWhileTheFileGrowsLeavesTheOldBytesAndNoPiece) {
  std::vector<std::uint8_t> expected = pattern(2 * kPageSize + 100, 3);
  FileObject* file = createWith("GROW.DAT", expected);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(flush(file), kDone);
  const std::vector<std::uint8_t> before = readFileBytes(path("GROW.DAT"));
  // A write that changes the last bytes on disk and adds a page and a half.
  std::vector<std::uint8_t> more = pattern(1536, 9);
  ASSERT_EQ(asMethod([&] {
              return file::writeAt(file, static_cast<std::int64_t>(expected.size()) - 50, more.data(), more.size());
            }),
            (Outcome{static_cast<std::int64_t>(more.size()), {}}));
  const std::size_t at = expected.size() - 50;
  expected.resize(at + more.size());
  std::copy(more.begin(), more.end(), expected.begin() + static_cast<std::ptrdiff_t>(at));
  setFaultPlan({.spaceLimit = static_cast<std::int64_t>(before.size()) + 700});
  EXPECT_EQ(flush(file), kFailed);
  EXPECT_EQ(readFileBytes(path("GROW.DAT")), before) << "the old bytes as they were, nothing after them";
  clearFaults();
  EXPECT_EQ(flush(file), kDone);
  EXPECT_EQ(close(file), (Outcome{0, {}}));
  EXPECT_EQ(readFileBytes(path("GROW.DAT")), expected);
}

// A write whose second page cannot be had (the cache is full of changed
// pages and none can be written) changes nothing: no piece of it stays in
// the first page to reach the disk later.
TEST_F(WriteBackTest, AWriteThatCannotHaveAllItsPagesChangesNothing) {
  std::vector<std::uint8_t> expected = pattern(kCachePages * kPageSize, 4);
  FileObject* file = createWith("FULL.DAT", expected);  // every page of the cache changed
  ASSERT_NE(file, nullptr);
  setFaultPlan({.failWrite = 1, .keepFailing = true});
  std::vector<std::uint8_t> record(100, 0x5A);
  const std::int64_t at = kCachePages * kPageSize - 40;  // the last cached page and one more
  EXPECT_EQ(asMethod([&] { return file::writeAt(file, at, record.data(), record.size()); }).answer, -1);
  clearFaults();
  takeErrorCodes();
  EXPECT_EQ(flush(file), kDone);
  EXPECT_EQ(file::fileSizeOf(file), static_cast<std::int64_t>(expected.size()));
  EXPECT_EQ(close(file), (Outcome{0, {}}));
  EXPECT_EQ(readFileBytes(path("FULL.DAT")), expected);
}

}  // namespace
}  // namespace qf::test
