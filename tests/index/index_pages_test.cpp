// The index file's pager, the process's page budget, page allocation with
// the free chain, and the index lock with its change counter, on a real file.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "file/fault_io.h"
#include "file/file_object.h"
#include "index/index_format.h"
#include "index/index_pages.h"
#include "index/pager.h"
#include "res/messages.h"
#include "support/driver_fixture.h"
#include "support/table_builder.h"

namespace qf::test {
namespace {

constexpr int kPages = 100;

class IndexPagesTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    installFaultIo();
    clearFaults();
    // Page i holds its own number at offset 100; the change counter is 7.
    std::vector<std::uint8_t> bytes(kPages * index::kIndexPageSize, 0);
    for (int i = 0; i < kPages; ++i) bytes[i * index::kIndexPageSize + 100] = static_cast<std::uint8_t>(i);
    index::writeU32BE(bytes.data() + 8, 7);
    writeFileBytes(path("I.CDX"), bytes);
    DbfBuilder().field("NAME", 'C', 8).record({"x"}).write(path("T.DBF"));
    wa_ = openTable("T.DBF");
    ASSERT_NE(wa_, nullptr);
    file_.file = file::openFile(path("I.CDX").c_str(), kOpenExclusive | kOpenSilent);
    ASSERT_TRUE(isOpenFile(file_.file));
    file_.endOfFile = kPages * index::kIndexPageSize;
    file_.counterSeen = 7;
    file_.fullPath = fullPath_;
    order_.file = &file_;
    order_.depth = -1;
    index::pagerOf(file_).attach(order_);
    orders_[1] = &order_;
    wa_->orders = orders_;
    wa_->orderCount = 1;
    call_.wa = wa_;
    call_.area = wa_->dbfArea;
    call_.task = &task().context();
  }
  void TearDown() override {
    clearFaults();
    index::closePager(file_);
    index::setPageBudget(index::kDefaultPageBudgetBytes);
    wa_->orders = nullptr;
    wa_->orderCount = 0;
    file::fileClose(file_.file);
    clearFaults();
    removeFaultIo();
    DriverTest::TearDown();
  }

  std::uint32_t at(int page) { return static_cast<std::uint32_t>(page) * index::kIndexPageSize; }
  int cachedCount() { return file_.pager != nullptr ? static_cast<int>(file_.pager->pageCount()) : 0; }
  bool isCached(std::uint32_t position) { return index::cachedPage(order_, position) != nullptr; }
  void checkPager() {
    if (file_.pager != nullptr) file_.pager->checkInvariants();
  }
  // Pages past the fixture's, each holding its number at offset 100.
  void growFile(int pages) {
    std::vector<std::uint8_t> page(index::kIndexPageSize, 0);
    for (int i = kPages; i < pages; ++i) {
      page[100] = static_cast<std::uint8_t>(i);
      ASSERT_EQ(file::writeAt(file_.file, at(i), page.data(), page.size()), std::int64_t{index::kIndexPageSize});
    }
    file_.endOfFile = at(pages);
  }
  std::uint32_t diskCounter() {
    std::uint8_t counter[4] = {};
    file::readAt(file_.file, 8, counter, 4);
    return index::readU32BE(counter);
  }
  // The page as the disk holds it (through the file layer's cache).
  std::uint8_t diskByte(std::uint32_t position, std::size_t offset) {
    std::uint8_t byte = 0;
    file::readAt(file_.file, position + static_cast<std::int64_t>(offset), &byte, 1);
    return byte;
  }

  WORKAREA* wa_ = nullptr;
  IndexFile file_{};
  OrderTag order_{};
  OrderTag* orders_[2] = {};
  char fullPath_[256] = "I.CDX";
  MethodCall call_;
};

TEST_F(IndexPagesTest, PagesAreReadOnceAndCachedOncePerFile) {
  PageBuffer* first = index::getPage(file_, at(3), false, &order_);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->image[100], 3);
  EXPECT_EQ(index::getPage(file_, at(3), true, &order_), first) << "a page is cached once";
  EXPECT_TRUE(+first->dirty);
  OrderTag other{};
  other.file = &file_;
  other.depth = -1;
  EXPECT_EQ(index::getPage(file_, at(3), false, &other), first) << "every order of the file shares the buffer";
  PageBuffer* own = index::getPage(file_, at(3), false, nullptr);
  ASSERT_NE(own, nullptr);
  EXPECT_NE(own, first) << "without an order the caller gets a buffer of its own";
  index::releasePage(own);
  EXPECT_EQ(index::getPage(file_, at(kPages), false, &order_), nullptr) << "past the end of the file";
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{kIndexPageRead});
  EXPECT_EQ(index::getPage(file_, 100, false, &order_), nullptr) << "not on a page boundary";
  takeErrorCodes();
  checkPager();
}

// The budget holds for every pager of the process: past it the least
// recently used buffers go, a changed one written first (exclusive files),
// never one in use by the operation or on an order's position stack; when
// every candidate is in use the cache grows past it.
TEST_F(IndexPagesTest, TheBudgetEvictsTheLeastRecentlyUsedAndNeverAPageInUse) {
  const int budget = static_cast<int>(index::kMinimumPageBuffers);
  const int pages = budget * 3;
  growFile(pages);
  index::setPageBudget(budget * sizeof(PageBuffer));
  index::resetPeakPageBytes();
  order_.depth = 0;
  order_.positions[0].page = at(7);
  for (int i = 0; i < pages; ++i) {
    PageBuffer* b = index::getPage(file_, at(i), i == 20, &order_);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->image[100], static_cast<std::uint8_t>(i)) << "page " << i;
    if (i == 20) b->image[101] = 0xC1;
    index::releaseReferencedPages(order_);  // the operation that used it is over
    if (i % 50 == 0) {
      ASSERT_NE(index::getPage(file_, at(1), false, &order_), nullptr);  // kept in use often
    }
    index::releaseReferencedPages(order_);
  }
  checkPager();
  EXPECT_LE(cachedCount(), budget);
  EXPECT_GT(cachedCount(), budget - 10);
  EXPECT_LE(index::pageBudgetFigures().peakBytes, (budget + 1) * sizeof(PageBuffer));
  EXPECT_EQ(diskByte(at(20), 101), 0xC1) << "a changed page is written before it goes";
  EXPECT_TRUE(isCached(at(7))) << "a page on the position stack stays";
  EXPECT_TRUE(isCached(at(1))) << "a page used often stays";
  EXPECT_FALSE(isCached(at(30))) << "a page not used since goes";
  // Pages in use by the running operation stay: the cache grows past the budget.
  order_.depth = -1;
  for (int i = 0; i < budget + 10; ++i) ASSERT_NE(index::getPage(file_, at(i), false, &order_), nullptr);
  EXPECT_GE(cachedCount(), budget + 10);
  index::releaseReferencedPages(order_);
  // A lower budget takes back what is not in use.
  index::setPageBudget((budget + 5) * sizeof(PageBuffer));
  EXPECT_LE(cachedCount(), budget + 5);
  checkPager();
  EXPECT_TRUE(takeErrorCodes().empty());
}

// A changed page the budget evicts goes out in one write with the changed
// pages beside it in the file that could go too; they stay cached, unchanged
// from then on. A page on the position stack never joins, and a run whose
// write fails leaves every page of it changed.
TEST_F(IndexPagesTest, AnEvictedChangedPageTakesItsChangedNeighboursInOneWrite) {
  const int budget = static_cast<int>(index::kMinimumPageBuffers);
  growFile(budget * 4);
  index::setPageBudget(budget * sizeof(PageBuffer));
  order_.depth = 0;
  order_.positions[0].page = at(14);
  auto change = [&](int i, std::uint8_t value) {
    PageBuffer* b = index::getPage(file_, at(i), true, &order_);
    ASSERT_NE(b, nullptr);
    b->image[101] = value;
    index::releaseReferencedPages(order_);
  };
  for (int i = 10; i <= 14; ++i) change(i, static_cast<std::uint8_t>(0xA0 + i));
  auto readFrom = [&](int from, int count) {
    for (int i = from; i < from + count; ++i) {
      ASSERT_NE(index::viewPage(file_, at(i)), nullptr);
      index::releaseReferencedPages(order_);
    }
  };
  const int before = writesSeen();
  readFrom(100, budget);  // pushes pages 10 to 13 out; clean pages go unwritten
  EXPECT_EQ(writesSeen() - before, 1) << "pages 10 to 13 in one write";
  for (int i = 10; i <= 13; ++i) EXPECT_EQ(diskByte(at(i), 101), 0xA0 + i) << "page " << i;
  EXPECT_EQ(diskByte(at(14), 101), 0) << "a page on the position stack is not written by an eviction";
  EXPECT_TRUE(isCached(at(14)));
  checkPager();

  // Evicted while the disk refuses the write: every page of the run stays
  // changed. (Pages the checks above did not read: those are in the file
  // layer's cache now, and a write of them lands there.)
  for (int i = 40; i <= 43; ++i) change(i, static_cast<std::uint8_t>(0xB0 + i - 40));
  setFaultPlan({.failWrite = 1, .keepFailing = true});
  readFrom(100 + budget, budget);
  EXPECT_FALSE(takeErrorCodes().empty());
  EXPECT_GE(failedWrites(), 1);
  clearFaults();
  for (int i = 40; i <= 43; ++i) {
    PageBuffer* b = index::cachedPage(order_, at(i));
    ASSERT_NE(b, nullptr) << "page " << i;
    EXPECT_TRUE(b->dirty) << "page " << i;
  }
  checkPager();
  ASSERT_TRUE(index::writeBackPages(file_));
  for (int i = 40; i <= 43; ++i) EXPECT_EQ(diskByte(at(i), 101), 0xB0 + i - 40) << "page " << i;
  EXPECT_EQ(diskByte(at(14), 101), 0xA0 + 14);
  EXPECT_TRUE(takeErrorCodes().empty());
}

// A shared file's changed page never goes out by an eviction outside the
// write back under the file's lock.
TEST_F(IndexPagesTest, ASharedFilesChangedPageIsNotEvictedWhileUnlocked) {
  const int budget = static_cast<int>(index::kMinimumPageBuffers);
  growFile(budget * 2);
  index::setPageBudget(budget * sizeof(PageBuffer));
  file_.shared = 1;
  PageBuffer* changed = index::getPage(file_, at(2), true, &order_);
  ASSERT_NE(changed, nullptr);
  changed->image[101] = 0xD2;
  index::releaseReferencedPages(order_);
  for (int i = 3; i < budget * 2; ++i) {
    ASSERT_NE(index::viewPage(file_, at(i)), nullptr);
  }
  EXPECT_TRUE(isCached(at(2)));
  EXPECT_EQ(diskByte(at(2), 101), 0);
  index::discardPages(file_);
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{kFileWrite}) << "a changed page lost is said";
  EXPECT_EQ(diskByte(at(2), 101), 0) << "discarded, not written";
  EXPECT_EQ(cachedCount(), 0);
}

// A write back writes the buffers changed since the last one, and those only.
TEST_F(IndexPagesTest, AWriteBackWritesTheBuffersChangedSinceTheLastOne) {
  file_.shared = 1;
  for (int i : {4, 9, 2}) {
    PageBuffer* b = index::getPage(file_, at(i), true, &order_);
    ASSERT_NE(b, nullptr);
    b->image[200] = static_cast<std::uint8_t>(0x50 + i);
  }
  PageBuffer* readOnly = index::getPage(file_, at(6), false, &order_);
  ASSERT_NE(readOnly, nullptr);
  readOnly->image[200] = 0x77;  // not marked: a write back leaves it alone
  EXPECT_TRUE(file_.pager->hasChanges());
  ASSERT_TRUE(index::writeBackPages(file_));
  EXPECT_FALSE(file_.pager->hasChanges());
  for (int i : {4, 9, 2}) EXPECT_EQ(diskByte(at(i), 200), 0x50 + i) << "page " << i;
  EXPECT_EQ(diskByte(at(6), 200), 0);
  // Changed again, written again.
  index::releaseReferencedPages(order_);
  for (int i : {4, 9}) {
    PageBuffer* b = index::getPage(file_, at(i), true, &order_);
    ASSERT_NE(b, nullptr);
    b->image[201] = static_cast<std::uint8_t>(0x60 + i);
  }
  index::releaseReferencedPages(order_);
  ASSERT_TRUE(index::writeBackPages(file_));
  for (int i : {4, 9}) EXPECT_EQ(diskByte(at(i), 201), 0x60 + i) << "page " << i;
  checkPager();
  EXPECT_TRUE(takeErrorCodes().empty());
}

TEST_F(IndexPagesTest, NewPagesComeFromTheFreeChainThenTheEnd) {
  std::uint32_t position = 0;
  PageBuffer* fresh = index::allocatePage(file_, position, &order_);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(position, at(kPages)) << "no free page: from the end";
  EXPECT_EQ(file::fileSizeOf(file_.file), at(kPages + 1)) << "the new page is written at once";
  EXPECT_TRUE(+fresh->dirty);

  ASSERT_TRUE(index::freePage(file_, at(5), &order_));
  ASSERT_TRUE(index::freePage(file_, at(9), &order_));
  EXPECT_EQ(+file_.freeHead, at(9));
  EXPECT_EQ(index::readU32(index::getPage(file_, at(9), false, &order_)->image + 4), at(5))
      << "the chain runs through the word at offset 4";
  EXPECT_EQ(diskByte(at(9), 100), 9) << "the rest of a freed page keeps its bytes";
  PageBuffer* reused = index::allocatePage(file_, position, &order_);
  ASSERT_NE(reused, nullptr);
  EXPECT_EQ(position, at(9));
  EXPECT_EQ(reused->image[100], 0) << "a reused page starts empty";
  EXPECT_EQ(+file_.freeHead, at(5));
}

// The page that holds the lock byte is never allocated, and a file at the
// format's limit takes no page more (a sparse file grown past both limits).
TEST_F(IndexPagesTest, AllocationPassesTheLockBytePageAndStopsAtTheLimit) {
  std::uint32_t position = 0;
  file_.endOfFile = index::kLockBytePage;
  ASSERT_NE(index::allocatePage(file_, position, &order_), nullptr);
  EXPECT_EQ(position, index::kLockBytePage + index::kIndexPageSize) << "past the lock byte's page";
  EXPECT_EQ(+file_.endOfFile, index::kLockBytePage + 2 * index::kIndexPageSize);
  EXPECT_GE(file::fileSizeOf(file_.file), std::int64_t{index::kLockBytePage} + 2 * index::kIndexPageSize);
  ASSERT_TRUE(index::writeBackPages(file_));
  ASSERT_NE(index::allocatePage(file_, position, &order_), nullptr);
  EXPECT_EQ(position, index::kLockBytePage + 2 * index::kIndexPageSize);

  file_.endOfFile = index::kIndexFileLimit;
  EXPECT_EQ(index::allocatePage(file_, position, &order_), nullptr) << "no page past the limit";
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{kFileWrite});
  EXPECT_EQ(+file_.endOfFile, index::kIndexFileLimit) << "nothing changed";
  EXPECT_EQ(file::fileSizeOf(file_.file), std::int64_t{index::kLockBytePage} + 3 * index::kIndexPageSize);
  file_.endOfFile = index::kIndexFileLimit - index::kIndexPageSize;
  ASSERT_NE(index::allocatePage(file_, position, &order_), nullptr) << "the last page there is";
  EXPECT_EQ(position, index::kIndexFileLimit - index::kIndexPageSize);
  EXPECT_EQ(+file_.endOfFile, index::kIndexFileLimit);
  EXPECT_EQ(index::allocatePage(file_, position, &order_), nullptr) << "and none after it";
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{kFileWrite});
  EXPECT_GT(position, 0u) << "never wrapped to the header";
  ASSERT_TRUE(index::writeBackPages(file_));
  index::discardPages(file_);
  file::fileSeek(file_.file, at(kPages), 0);
  file::fileWrite(file_.file, nullptr, 0);  // the sparse file back to its size
  file_.endOfFile = at(kPages);
  EXPECT_TRUE(takeErrorCodes().empty());
}

// Two orders of one file hand a page to each other through the free chain:
// the order that freed it keeps no copy, so taking it back later reads the
// chain word the file holds now, not the one the page held when this order
// let it go (which names a page that is in use again).
TEST_F(IndexPagesTest, AFreedPageLeavesTheCacheOfTheOrderThatFreedIt) {
  OrderTag other{};
  other.file = &file_;
  other.depth = -1;
  ASSERT_NE(index::getPage(file_, at(40), false, &other), nullptr);
  ASSERT_TRUE(index::freePage(file_, at(30), &other));
  ASSERT_TRUE(index::freePage(file_, at(40), &other));  // its chain word names page 30
  std::uint32_t position = 0;
  ASSERT_NE(index::allocatePage(file_, position, &order_), nullptr);
  EXPECT_EQ(position, at(40));
  ASSERT_NE(index::allocatePage(file_, position, &order_), nullptr);
  EXPECT_EQ(position, at(30));  // in use by order_ from here on
  ASSERT_TRUE(index::freePage(file_, at(40), &order_));  // the chain is now 40 alone
  ASSERT_NE(index::allocatePage(file_, position, &other), nullptr);
  EXPECT_EQ(position, at(40));
  EXPECT_EQ(+file_.freeHead, 0u) << "the chain ended with page 40; page 30 is in use";
  ASSERT_NE(index::allocatePage(file_, position, &other), nullptr);
  EXPECT_EQ(position, at(kPages)) << "a new page from the end, not page 30 again";
  EXPECT_TRUE(takeErrorCodes().empty());
}

TEST_F(IndexPagesTest, AFailedWriteIsReportedAndThePageStaysDirty) {
  PageBuffer* b = index::getPage(file_, at(2), true, &order_);
  ASSERT_NE(b, nullptr);
  b->image[100] = 0x55;
  // A page the file layer's cache does not hold goes straight to the disk,
  // so the failure shows at the write back, and the page stays changed.
  setFaultPlan({.failWrite = 1, .keepFailing = true});
  EXPECT_FALSE(index::writeBackPages(file_));
  EXPECT_TRUE(b->dirty);
  EXPECT_TRUE(file_.pager->hasChanges());
  EXPECT_FALSE(takeErrorCodes().empty());
  clearFaults();
  EXPECT_TRUE(index::writeBackPages(file_));
  EXPECT_TRUE(file::fileFlush(file_.file, false));
  EXPECT_EQ(diskByte(at(2), 100), 0x55);
}

// A page the file layer's cache holds changed (the header's way to disk)
// is written into that cache, never around it: the cache's copy would
// otherwise overwrite it later with what it held before.
TEST_F(IndexPagesTest, APageTheFileCacheHoldsIsWrittenThroughIt) {
  std::uint8_t bytes[4] = {1, 2, 3, 4};
  ASSERT_EQ(file::writeAt(file_.file, at(3) + 200, bytes, sizeof bytes), 4);  // now in the file cache, changed
  PageBuffer* b = index::getPage(file_, at(3), true, &order_);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->image[200], 1) << "the read sees the cache's bytes, not the disk's";
  b->image[100] = 0x66;
  ASSERT_TRUE(index::writeBackPages(file_));
  ASSERT_TRUE(file::fileFlush(file_.file, false));
  EXPECT_EQ(diskByte(at(3), 100), 0x66);
  EXPECT_EQ(diskByte(at(3), 200), 1);
  EXPECT_TRUE(takeErrorCodes().empty());
}

// The change counter: an update raises it once; a counter moved by another
// writer drops every cached page and position.
TEST_F(IndexPagesTest, TheChangeCounterKeepsOrdersInStep) {
  ASSERT_EQ(index::lockIndex(call_, order_, true), 0);
  EXPECT_EQ(+file_.lockState, kIndexExclusive);
  PageBuffer* b = index::getPage(file_, at(4), true, &order_);
  b->image[100] = 0x44;
  index::unlockIndex(call_, &order_, true);
  EXPECT_EQ(+file_.lockState, kIndexUnlocked);
  std::uint8_t counter[4];
  file::readAt(file_.file, 8, counter, 4);
  EXPECT_EQ(index::readU32BE(counter), 8u);
  EXPECT_EQ(diskByte(at(4), 100), 0x44) << "the changed pages were written";

  order_.depth = 2;
  ASSERT_GT(cachedCount(), 0);
  index::writeU32BE(counter, 20);  // another writer
  file::writeAt(file_.file, 8, counter, 4);
  ASSERT_EQ(index::lockIndex(call_, order_, false), 0);
  EXPECT_EQ(cachedCount(), 0);
  EXPECT_EQ(+order_.depth, -1);
  EXPECT_EQ(+file_.counterSeen, 20u);
  EXPECT_EQ(+wa_->dbfArea->recordLoaded, 0) << "the record is read again";
  index::unlockIndex(call_, &order_, false);
  EXPECT_TRUE(takeErrorCodes().empty());
}

// A record changed but not yet written is not read again over its changes
// when another writer's counter is found.
TEST_F(IndexPagesTest, AnotherWritersCounterKeepsAChangedRecord) {
  ASSERT_EQ(m().dbfGo(wa_, 1), 1);
  const char replacement[] = " changed ";
  ASSERT_EQ(m().dbfPutRec(wa_, reinterpret_cast<const std::uint8_t*>(replacement)), 1);
  ASSERT_EQ(+wa_->dbfArea->recordHot, 1);
  std::uint8_t counter[4];
  index::writeU32BE(counter, 30);  // another writer
  file::writeAt(file_.file, 8, counter, 4);
  ASSERT_EQ(index::lockIndex(call_, order_, false), 0);
  EXPECT_EQ(+file_.counterSeen, 30u);
  EXPECT_EQ(+wa_->dbfArea->recordLoaded, 1) << "the buffer holds the changes";
  index::unlockIndex(call_, &order_, false);
  EXPECT_EQ(std::memcmp(wa_->dbfArea->recordBuffer, replacement, 9), 0);
  EXPECT_TRUE(takeErrorCodes().empty());
}

}  // namespace
}  // namespace qf::test

namespace qf::test {
namespace {

// The fixture's file opened shared, as another process could open it too.
class SharedIndexPagesTest : public IndexPagesTest {
 protected:
  void SetUp() override {
    IndexPagesTest::SetUp();
    file::fileClose(file_.file);
    file_.file = file::openFile(path("I.CDX").c_str(), kOpenShared | kOpenSilent);
    ASSERT_TRUE(isOpenFile(file_.file));
    file_.shared = 1;
  }
  void changePages(std::initializer_list<int> pages, std::uint8_t value) {
    for (int i : pages) {
      PageBuffer* b = index::getPage(file_, at(i), true, &order_);
      ASSERT_NE(b, nullptr);
      b->image[100] = value;
    }
  }
};

// A page still changed when another writer's counter is found (its write
// failed before) is discarded unwritten, and said to be lost: written now it
// would land over what the other writer put there.
TEST_F(SharedIndexPagesTest, AMovedCounterDiscardsChangedPagesUnwritten) {
  changePages({4, 5}, 0x99);
  std::uint8_t counter[4];
  index::writeU32BE(counter, 40);  // another writer
  file::writeAt(file_.file, 8, counter, 4);
  ASSERT_EQ(index::lockIndex(call_, order_, false), 0);
  EXPECT_EQ(cachedCount(), 0);
  EXPECT_EQ(diskByte(at(4), 100), 4) << "the other writer's page stays";
  EXPECT_EQ(diskByte(at(5), 100), 5);
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{kFileWrite});
  index::unlockIndex(call_, &order_, false);
}

// A write back that fails under the lock puts back the pages it wrote
// before the failure (the file holds the tree the lock found, not half of a
// change), still raises the counter, and leaves no changed page behind the
// unlock to be written over newer ones later.
TEST_F(SharedIndexPagesTest, AFailedWriteBackRollsBackRaisesTheCounterAndLeavesNothingBehindTheUnlock) {
  ASSERT_EQ(index::lockIndex(call_, order_, true), 0);
  index::pagerOf(file_).beginJournal();
  changePages({4, 5, 6}, 0x77);
  setFaultPlan({.failWrite = 2});  // page 5
  index::unlockIndex(call_, &order_, true);
  index::pagerOf(file_).endJournal();
  clearFaults();
  EXPECT_EQ(diskCounter(), 8u) << "raised although a page failed";
  EXPECT_EQ(+file_.counterSeen, 8u);
  EXPECT_EQ(diskByte(at(4), 100), 4) << "the page written before the failure is put back";
  EXPECT_EQ(diskByte(at(5), 100), 5);
  EXPECT_FALSE(file_.pager->hasChanges()) << "no changed page outlives the lock";
  EXPECT_EQ(+file_.lockState, kIndexUnlocked);
  std::vector<std::uint16_t> codes = takeErrorCodes();
  EXPECT_FALSE(codes.empty());
  for (std::uint16_t code : codes) EXPECT_EQ(code, kFileWrite);
  // Nothing is written later: the next write back has nothing to do.
  ASSERT_TRUE(index::writeBackPages(file_));
  EXPECT_EQ(diskByte(at(6), 100), 6);
}

// A page whose free-chain write fails stays as the cache had it: no chain
// word the file never got is written by a later write back.
TEST_F(SharedIndexPagesTest, AFailedFreeLeavesTheCachedPageAsItWas) {
  PageBuffer* b = index::getPage(file_, at(8), false, &order_);
  ASSERT_NE(b, nullptr);
  const std::uint32_t word = index::readU32(b->image + 4);
  file_.freeHead = at(3);
  setFaultPlan({.failWrite = 1});
  EXPECT_FALSE(index::freePage(file_, at(8), &order_));
  clearFaults();
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{kFileWrite});
  EXPECT_EQ(+file_.freeHead, at(3)) << "the chain did not take it";
  ASSERT_EQ(index::cachedPage(order_, at(8)), b);
  EXPECT_EQ(index::readU32(b->image + 4), word);
  EXPECT_FALSE(+b->dirty);
  EXPECT_FALSE(file_.pager->hasChanges());
}

// The roll back also cuts off the pages the change added at the end of the
// file and gives the free chain its head back.
TEST_F(SharedIndexPagesTest, ARollBackCutsOffAddedPagesAndRestoresTheFreeChain) {
  file_.freeHead = at(9);
  ASSERT_EQ(index::lockIndex(call_, order_, true), 0);
  index::pagerOf(file_).beginJournal();
  std::uint32_t position = 0;
  ASSERT_NE(index::allocatePage(file_, position, &order_), nullptr);  // page 9, from the chain
  EXPECT_EQ(position, at(9));
  ASSERT_NE(index::allocatePage(file_, position, &order_), nullptr);  // from the end
  EXPECT_EQ(position, at(kPages));
  changePages({3}, 0x66);
  setFaultPlan({.failWrite = 3});  // the second page of the write back
  index::unlockIndex(call_, &order_, true);
  index::pagerOf(file_).endJournal();
  clearFaults();
  takeErrorCodes();
  EXPECT_EQ(file::fileSizeOf(file_.file), std::int64_t{at(kPages)}) << "the added page is cut off";
  EXPECT_EQ(+file_.endOfFile, at(kPages));
  EXPECT_EQ(+file_.freeHead, at(9)) << "the chain as the lock found it";
  EXPECT_EQ(diskByte(at(9), 100), 9);
  EXPECT_EQ(diskByte(at(3), 100), 3);
  EXPECT_FALSE(file_.pager->hasChanges());
  EXPECT_FALSE(isCached(at(kPages))) << "the added page left the cache";
}

}  // namespace
}  // namespace qf::test
