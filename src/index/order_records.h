// The in-memory records of open orders and index files, and the page
// buffers of an order's cache. They keep the layout the 32-bit product has
// always had (pinned in order_record_layout.cpp), so that every field sits
// where the index routines and their tests expect it.
#pragma once

#include <cstdint>

#include "expr/order_key.h"
#include "frame/records.h"

namespace qf {

struct IndexFile;
struct PageBuffer;
namespace index {
class Pager;
}
struct ScopeBound;       // the query layer's
struct ScopeExpression;  // the query layer's
struct SortedQueryList;  // the query layer's

inline constexpr int kPositionLevels = 40;

#pragma pack(push, 1)

// One level of an order's position stack, from the root: the page, the
// entry (interior levels from 0: the entry whose child is the next level;
// the leaf level from 1: the current key, 0 before the first, count + 1
// after the last) and the page's key count.
struct PositionLevel {
  std::uint32_t page;
  std::int16_t entry;
  std::int16_t keyCount;
};

enum OrderFlags : std::uint16_t { kOrderCustom = 0x0400 };

struct OrderTag {
  IndexFile* file;                      // 0
  std::uint16_t flags;                  // 4
  std::uint32_t rootPage;               // 6
  std::uint16_t keyType;                // 10
  std::uint16_t keyLength;              // 12
  std::uint32_t unique;                 // 14
  std::uint32_t descending;             // 18
  std::uint8_t options;                 // 22: the header's option byte
  char name[13];                        // 23
  std::uint32_t headerPosition;         // 36
  std::uint16_t currentKeyOffset;       // 40: in the current leaf, 512 before the first key
  std::uint32_t currentRecord;          // 42: 0 when not on a key
  std::uint8_t reserved46[10];
  std::uint32_t headerId;               // 56: 1,000,000,000 plus the header position
  ScopeBound* highBound;                // 60
  ScopeBound* lowBound;                 // 64
  double scopeTopPosition;              // 68
  double scopeBottomPosition;           // 76
  std::uint32_t firstInScope;           // 84
  std::uint32_t lastInScope;            // 88
  std::uint8_t* firstKeyInScope;        // 92
  std::uint8_t* lastKeyInScope;         // 96
  std::uint8_t pad;                     // 100
  std::uint8_t* keyExpression;          // 101: compiled
  std::uint8_t* forCondition;           // 105: compiled, null when none
  std::uint8_t* currentKey;             // 109: key length + 6 bytes
  std::uint8_t* secondKey;              // 113
  std::uint8_t* lookupKey;              // 117: the key last looked up for the current record
  ScopeExpression* scopeExpression;     // 121
  std::int16_t depth;                   // 125: the leaf level, -1 when not positioned
  PositionLevel positions[kPositionLevels];  // 127
  std::uint8_t reserved447[2];
  std::uint32_t cachedKeyNumber;        // 449
  std::uint32_t forKeyCount;            // 453
  std::uint16_t orderNumber;            // 457: from 1
  PageBuffer* pages;                    // 459: unused; the file's pager caches the pages
  char keyText[256];                    // 463
  char forText[256];                    // 719
  SortedQueryList* sortedQuery;         // 975
  std::int16_t sortedQueryHead;         // 979
  std::uint32_t cacheWord;              // 981: cleared with the order caches
};

// Lock states of an index file.
enum IndexLockState : std::uint16_t {
  kIndexUnlocked = 0,
  kIndexReadLocked = 1,
  kIndexUpdateLocked = 2,
  kIndexExclusive = 16,  // no lock byte: the header was compared
};

struct IndexFile {
  WORKAREA* owner;                      // 0
  std::uint8_t reserved4[2];
  std::uint16_t openOrders;             // 6
  std::uint32_t changeCounter;          // 8: as last read or written
  std::uint32_t freeHead;               // 12: 0 or -1 when empty
  std::uint32_t endOfFile;              // 16: where the next page from the end goes
  FileObject* file;                     // 20
  char baseName[15];                    // 24
  std::uint32_t structural;             // 39
  std::uint32_t compound;               // 43
  std::uint32_t shared;                 // 47
  std::uint16_t lockState;              // 51
  std::uint8_t reserved53[4];
  index::Pager* pager;                  // 57: the file's page cache, one for all its orders
  std::uint16_t firstOrderNumber;       // 61
  std::uint32_t counterSeen;            // 63: at the last check
  char* fullPath;                       // 67: 256 bytes
  OrderTag* directory;                  // 71: null for a single-order file
};

// A cached page. The reserved bytes carry the pager's bookkeeping (the leaf
// check mark, the place in the dirty list, the owning pager); previous and
// next link every buffer of the process in use order, for the budget.
struct PageBuffer {
  std::uint8_t image[512];              // 0
  std::uint8_t reserved512[16];
  std::uint32_t dirty;                  // 528
  std::uint32_t referenced;             // 532
  std::uint32_t position;               // 536
  PageBuffer* previous;                 // 540
  PageBuffer* next;                     // 544
};

#pragma pack(pop)

namespace index {

// What the key routines need of an order.
inline expr::OrderKeyDescription keyDescriptionOf(const OrderTag& order) {
  return {order.keyType, order.keyLength, order.keyExpression, order.forCondition};
}

}  // namespace index
}  // namespace qf
