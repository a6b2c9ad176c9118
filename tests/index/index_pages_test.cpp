// An order's page cache, page allocation with the free chain, and the index
// lock with its change counter, on a real file.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "file/fault_io.h"
#include "file/file_object.h"
#include "index/index_format.h"
#include "index/index_pages.h"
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
    orders_[1] = &order_;
    wa_->orders = orders_;
    wa_->orderCount = 1;
    call_.wa = wa_;
    call_.area = wa_->dbfArea;
    call_.task = &task().context();
  }
  void TearDown() override {
    index::flushPages(order_, true);
    wa_->orders = nullptr;
    wa_->orderCount = 0;
    file::fileClose(file_.file);
    clearFaults();
    removeFaultIo();
    DriverTest::TearDown();
  }

  std::uint32_t at(int page) { return static_cast<std::uint32_t>(page) * index::kIndexPageSize; }
  int cachedCount() {
    int n = 0;
    for (PageBuffer* b = order_.pages; b != nullptr; b = b->next) ++n;
    return n;
  }
  bool isCached(std::uint32_t position) {
    for (PageBuffer* b = order_.pages; b != nullptr; b = b->next) {
      if (b->position == position) return true;
    }
    return false;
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

TEST_F(IndexPagesTest, PagesAreReadOnceAndCachedPerOrder) {
  PageBuffer* first = index::getPage(file_, at(3), false, &order_);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->image[100], 3);
  EXPECT_EQ(index::getPage(file_, at(3), true, &order_), first) << "a page is cached once per order";
  EXPECT_TRUE(+first->dirty);
  PageBuffer* own = index::getPage(file_, at(3), false, nullptr);
  ASSERT_NE(own, nullptr);
  EXPECT_NE(own, first) << "without an order the caller gets a buffer of its own";
  index::releasePage(own);
  EXPECT_EQ(index::getPage(file_, at(kPages), false, &order_), nullptr) << "past the end of the file";
  EXPECT_EQ(takeErrorCodes(), std::vector<std::uint16_t>{kIndexPageRead});
  EXPECT_EQ(index::getPage(file_, 100, false, &order_), nullptr) << "not on a page boundary";
  takeErrorCodes();
}

// An order keeps up to its capacity of buffers, shared or exclusive, with
// one eviction rule: past it the walk back from the tail evicts two,
// writing a dirty one first, never the head nor one in use (on the position
// stack), and when every candidate is in use the list grows; every cached
// page is found as the one buffer the list holds for it.
TEST_F(IndexPagesTest, AnOrderKeepsItsCapacityAndNeverEvictsAPageInUse) {
  const int pages = index::kPageBuffers + 200;
  std::vector<std::uint8_t> page(index::kIndexPageSize, 0);
  for (int i = kPages; i < pages; ++i) {
    page[100] = static_cast<std::uint8_t>(i);
    ASSERT_EQ(file::writeAt(file_.file, at(i), page.data(), page.size()), std::int64_t{index::kIndexPageSize});
  }
  file_.endOfFile = at(pages);
  for (std::uint8_t shared : {1, 0}) {
    SCOPED_TRACE(shared ? "shared" : "exclusive");
    file_.shared = shared;
    order_.depth = 0;
    order_.positions[0].page = at(pages - 150);
    for (int i = 0; i < pages; ++i) {
      PageBuffer* b = index::getPage(file_, at(i), false, &order_);
      ASSERT_NE(b, nullptr);
      ASSERT_EQ(b->image[100], static_cast<std::uint8_t>(i)) << "page " << i;
      if (i == index::kPageBuffers - 1) {
        ASSERT_EQ(index::getPage(file_, at(i), true, &order_), b);  // changed: listed as dirty
        b->image[101] = static_cast<std::uint8_t>(0xC0 + shared);
      }
      b->referenced = 0;  // the operation that used it is over
    }
    EXPECT_GT(cachedCount(), index::kPageBuffers - 10);
    EXPECT_LE(cachedCount(), index::kPageBuffers + 1);
    EXPECT_EQ(diskByte(at(index::kPageBuffers - 1), 101), 0xC0 + shared) << "a dirty buffer is written before it goes";
    EXPECT_TRUE(isCached(at(0))) << "the head stays";
    EXPECT_TRUE(isCached(at(pages - 150))) << "a page on the position stack stays";
    int listed = 0;
    for (PageBuffer* b = order_.pages; b != nullptr; b = b->next, ++listed) {
      EXPECT_EQ(index::cachedPage(order_, b->position), b);
    }
    EXPECT_EQ(listed, cachedCount());
    for (int i = 0; i < pages; i += 7) {
      EXPECT_EQ(index::cachedPage(order_, at(i)) != nullptr, isCached(at(i))) << "page " << i;
    }
    // Dropped and read again, the cache starts over.
    index::flushPages(order_, true);
    EXPECT_EQ(index::cachedPage(order_, at(0)), nullptr);
    PageBuffer* again = index::getPage(file_, at(5), false, &order_);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(index::cachedPage(order_, at(5)), again);
    EXPECT_EQ(cachedCount(), 1);
    index::flushPages(order_, true);
    order_.depth = -1;
  }
  // When every candidate is in use the cache grows past its capacity.
  for (int i = 0; i < index::kPageBuffers + 10; ++i) {
    ASSERT_NE(index::getPage(file_, at(i), false, &order_), nullptr);
  }
  EXPECT_EQ(cachedCount(), index::kPageBuffers + 10);
  EXPECT_TRUE(takeErrorCodes().empty());
}

// A flush that keeps the cache writes the buffers changed since the last
// flush, and those only, including after an eviction took one of them.
TEST_F(IndexPagesTest, AFlushWritesTheBuffersChangedSinceTheLastOne) {
  file_.shared = 1;
  for (int i : {4, 9, 2}) {
    PageBuffer* b = index::getPage(file_, at(i), true, &order_);
    ASSERT_NE(b, nullptr);
    b->image[200] = static_cast<std::uint8_t>(0x50 + i);
  }
  PageBuffer* readOnly = index::getPage(file_, at(6), false, &order_);
  ASSERT_NE(readOnly, nullptr);
  readOnly->image[200] = 0x77;  // not marked: a flush leaves it alone
  ASSERT_TRUE(index::flushPages(order_, false));
  for (int i : {4, 9, 2}) EXPECT_EQ(diskByte(at(i), 200), 0x50 + i) << "page " << i;
  EXPECT_EQ(diskByte(at(6), 200), 0);
  for (PageBuffer* b = order_.pages; b != nullptr; b = b->next) EXPECT_FALSE(+b->dirty);
  // Changed again, written again.
  index::releaseReferencedPages(order_);
  for (int i : {4, 9}) {
    PageBuffer* b = index::getPage(file_, at(i), true, &order_);
    ASSERT_NE(b, nullptr);
    b->image[201] = static_cast<std::uint8_t>(0x60 + i);
  }
  index::releaseReferencedPages(order_);
  ASSERT_TRUE(index::flushPages(order_, false));
  for (int i : {4, 9}) EXPECT_EQ(diskByte(at(i), 201), 0x60 + i) << "page " << i;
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
  EXPECT_TRUE(+file_.headerChanged);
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
  index::flushPages(other, true);
  EXPECT_TRUE(takeErrorCodes().empty());
}

TEST_F(IndexPagesTest, AFailedWriteIsReportedAndThePageStaysDirty) {
  PageBuffer* b = index::getPage(file_, at(2), true, &order_);
  ASSERT_NE(b, nullptr);
  b->image[100] = 0x55;
  // The index file goes through the file layer's cache, so the failure
  // shows when that cache writes through.
  setFaultPlan({.failWrite = 1, .keepFailing = true});
  EXPECT_TRUE(index::flushPages(order_, false));
  EXPECT_FALSE(file::fileFlush(file_.file, false));
  takeErrorCodes();
  clearFaults();
  EXPECT_TRUE(file::fileFlush(file_.file, false));
  EXPECT_EQ(diskByte(at(2), 100), 0x55);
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
