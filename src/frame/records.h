// Records shared with the host engine. They are packed with fixed offsets on
// the 32-bit product; the 64-bit Linux build keeps the layout but its pointers
// are wider, so only the 32-bit target checks the offsets (record_layout.cpp).
#pragma once

#include <cstdint>

#include "frame/call.h"

namespace qf {

struct FileObject;    // table/file_object.h
struct MemoState;
struct OrderTag;
struct LockNode;      // table/locking.h
struct Relation;      // _DBRELINFO_
struct FieldAlias;    // _FILTERALIAS_
struct FilterAliasNode;

#pragma pack(push, 1)

// Typed value exchanged with the host.
struct VALUE {
  std::uint16_t type;         // ValueType
  std::uint16_t length;
  std::uint16_t decimals;
  std::uint16_t fieldOffset;  // field offset in the record plus 1
  union {
    std::int32_t integer;
    void* pointer;            // caller's buffer for text and record answers
    double number;            // offsets 8 to 15
    std::uint8_t bytes[8];
  } payload;
  std::uint32_t memoLength;   // memo length, or memo auxiliary value
};

enum ValueType : std::uint16_t {
  kValueAskType = 0,
  kValueInt16 = 1,
  kValueInt32 = 2,
  kValueDouble = 8,
  kValueNumericField = 10,
  kValueDayNumber = 32,
  kValueLogical = 128,
  kValueText = 1024,
  kValueDateText = 1056,
  kValueMemoText = 3072,
  kValuePicture = 4096,
  kValueBlob = 8192,
  kValueBlobContents = 8193,
};

struct WORKAREA;

// One entry of the task's work-area table.
struct WorkAreaEntry {
  std::uint16_t kind;         // 1 for an area this driver serves
  WORKAREA* area;             // null when free
};

inline constexpr int kWorkAreaCount = 250;
inline constexpr int kWorkBufferSize = 4096;
inline constexpr int kScratchBlockSize = 512;
inline constexpr int kScratchTextSize = 512;
// Within the scratch block: the interior entry pending during a page split.
inline constexpr int kPendingEntryOffset = 362 - 107;

// Per-task context, owned by the host.
struct TaskContext {
  std::uint32_t taskId;                 // 0: identifies the task to the file layer
  std::uint8_t* workBuffer;             // 4: 4096-byte expression work buffer
  std::int32_t cleanupFlag;             // 8
  std::int32_t softSeek;                // 12
  std::int32_t deletedSwitch;           // 16
  std::int32_t exactSwitch;             // 20
  std::uint8_t hostReserved24[10];
  char dateFormat[13];                  // 34
  std::uint16_t hostMode;               // 47
  std::uintptr_t progressWindow;        // 49
  std::uint16_t lockWait;               // 53: seconds, 0 counts as 1
  std::uint16_t currentArea;            // 55
  std::uint8_t hostReserved57[40];
  std::uint16_t leafSearch[3];          // 97 to 101
  std::uint8_t reserved103[4];
  std::uint8_t scratchBlock[kScratchBlockSize];  // 107; 362 lies inside
  std::uint16_t memoBlockSize;          // 619
  WorkAreaEntry* workAreaTable;         // 621
  std::uint8_t reserved625[8];
  std::int32_t uniqueOrdersForQuery;    // 633
  std::uint8_t reserved637[8];
  std::uint8_t orderCreation[80];       // 645 to 724
  std::uint8_t reserved725;
  void* lastIndexFile;                  // 726
  std::uint8_t reserved730[4];
  void* qkeyvalOrder;                   // 734
  std::uint16_t lastNumericDecimals;    // 738
  std::uint16_t resultType;             // 740: type letter
  std::uint16_t resultLength;           // 742
  std::uint16_t expressionArea;         // 744
  std::int32_t qkeyvalNoReposition;     // 746
  std::uint16_t workBufferRoom;         // 750
  std::int32_t evaluationRunning;       // 752
  std::uint8_t reserved756[2];
  std::int32_t goTopBottomGuard;        // 758
  char scratchText[kScratchTextSize];   // 762
  std::uint8_t externalSort[88];        // 1274 to 1361
  std::uint8_t reserved1362[3];
  std::int32_t lastLeafRecord;          // 1365
  std::uint8_t hostReserved1369[131];   // room for the host's own fields
};

// Host-owned work area, passed to every method.
struct WORKAREA {
  TaskContext* task;                    // 0
  const void* methodTable;              // 4: the serving driver's method table
  std::uint16_t areaNumber;             // 8
  std::uint16_t fieldExtent;            // 10
  std::uint8_t hostReserved12[2];
  VALUE* resultValue;                   // 14
  Relation* parentRelations;            // 18
  Relation* pendingRelation;            // 22
  std::uint16_t childStartNesting;      // 26
  std::uint8_t hostReserved28[16];
  std::int32_t lockScheme;              // 44
  std::uint8_t hostReserved48[6];
  std::int32_t queryBuilderSwitch;      // 54
  char* builderText;                    // 58
  char* builderTitle;                   // 62
  std::uint8_t hostReserved66[2];
  FilterAliasNode* filterAliases;       // 68: the Filter Builder's alias list
  std::uint16_t controllingOrderNumber; // 72
  std::uint16_t orderCount;             // 74
  OrderTag** orders;                    // 76: order i at element i + 1
  std::uint16_t orderCapacity;          // 80
  std::uint8_t passwordSet;             // 82
  std::uint8_t passwordKey[8];          // 83
  std::uint8_t hostReserved91[18];
  struct DbfArea* dbfArea;              // 109
  std::int32_t interactive;             // 113
  struct FieldEntry* lastField;         // 117
  std::uint8_t hostReserved121[8];
  std::int32_t appendNotify;            // 129
  std::int32_t noWait;                  // 133
  std::int32_t keyEvaluation;           // 137
  std::uint8_t hostReserved141[59];
};

// In-memory field descriptor.
struct FieldEntry {
  char name[11];
  char type;
  std::uint16_t length;
  std::uint16_t decimals;
  std::uint16_t offset;                 // the first field is at 1
};

// The driver's per-area record.
struct DbfArea {
  std::uint8_t header[32];              // 0: the table file's header
  std::uint8_t reserved32[2];
  char tablePath[256];                  // 34
  FileObject* tableFile;                // 290
  char alias[11];                       // 294
  std::int32_t singleLock;              // 305
  std::int16_t lockState;               // 309: -1 none, 0 header, 1 file
  FileObject* memoFile;                 // 311
  std::uint16_t memoBlockSize;          // 315
  LockNode* lockListHead;               // 317
  LockNode* lockListTail;               // 321
  std::int32_t recordLoaded;            // 325
  std::int32_t oemKeys;                 // 329
  std::int32_t positionState;           // 333
  std::int32_t recordNumber;            // 337
  std::int32_t newRecord;               // 341
  std::uint16_t recordLength;           // 345
  std::uint8_t* compareRecord;          // 347
  std::uint8_t* recordBuffer;           // 351
  std::uint16_t fieldCount;             // 355
  FieldEntry* fieldTable;               // 357
  std::int32_t reserved361;             // 361
  OrderTag* controllingOrder;           // 365
  std::uint16_t controllingOrderNumber; // 369
  std::int32_t bofFlag;                 // 371
  std::int32_t eofFlag;                 // 375
  std::int32_t recordHot;               // 379
  std::int32_t headerHot;               // 383
  std::int32_t foundFlag;               // 387
  std::int32_t readOnly;                // 391
  std::int32_t shared;                  // 395
  std::int32_t recordTouched;           // 399
  std::uint8_t reserved403[4];
  char* filterText;                     // 407
  void* compiledFilter;                 // 411
  char* locateText;                     // 415
  void* compiledLocate;                 // 419
  std::uint8_t* activeBitmap;           // 423
  void* optimizerOutput;                // 427
  std::uint8_t* masterBitmap;           // 431
  char* queryExpression;                // 435
  std::int32_t queryPartial;            // 439
  std::int32_t bitmapBytes;             // 443
  std::uint8_t* lastReadRecord;         // 447
};

// Parameter of dbfFilterAlias: a field offered under another name in the
// Filter Builder.
struct FieldAlias {
  std::uint8_t hostReserved0[4];
  char alias[16];                       // 4
  char fieldName[17];                   // 20
  std::uint16_t fieldNumber;            // 37: from 1
};

// One alias of the Filter Builder's list, owned by the driver.
struct FilterAliasNode {
  FilterAliasNode* next;                // 0
  char alias[16];                       // 4
  char fieldName[11];                   // 20
  char type[2];                         // 31: letter and NUL
  std::uint16_t length;                 // 33
  std::uint16_t decimals;               // 35
  std::uint16_t fieldIndex;             // 37: from 0
};

// Parameter of dbfOpen and dbfNew.
struct DBOPENINFO {
  std::uint16_t areaNumber;
  const char* fileName;
  char* alias;
  std::int32_t shared;
  std::int32_t readOnly;
};

// Parameter of dbfAddField.
struct DBFIELDINFO {
  const char* name;
  std::uint16_t typeCode;
  std::uint16_t typeLetter;
  std::uint16_t length;
  std::uint16_t decimals;
};

// Parameter of dbfLock.
struct DBLOCKINFO {
  std::int32_t record;
  std::uint16_t method;
  std::int32_t result;
  std::int32_t* records;
  std::uint16_t count;
};

// A relation from a parent area to a child area (host record).
struct Relation {
  VALUE* compiled;   // value field holds the compiled relation expression
  VALUE* text;       // value field points to the expression text
  WORKAREA* parent;
  WORKAREA* child;
  Relation* next;    // next relation of the same parent
};

// Parameter of dbfSetFilter.
struct DBFILTERINFO {
  VALUE* compiled;   // value field receives the compiled filter
  VALUE* text;       // value field points to the filter text
};

// Parameter of dbfSetLocate.
struct DBSCOPEINFO {
  VALUE* compiled;            // 0: value field receives the compiled condition
  VALUE* text;                // 4: value field points to the condition text
  std::uint8_t hostReserved8[12];
  VALUE* result;              // 20: value field receives the record found
  VALUE* options;             // 24: value field holds the locate options
};

enum LocateOptions : std::uint16_t {
  kLocateForward = 0x01,      // clear: backward
  kLocateNewCondition = 0x04, // the text value holds a new condition
  kLocateContinue = 0x08,     // move one visible record before testing
};

// Parameter of the order-list methods.
struct DBORDERINFO {
  VALUE* bag;                 // 0: the bag name text (add) or the order number (focus)
  std::uint8_t hostReserved4[4];
  VALUE* result;              // 8: receives a 16-bit order number
};

// The condition part of DBORDERCREATEINFO.
struct DBORDERCONDINFO {
  std::uint8_t hostReserved0[4];
  const char* forText;        // 4: null when there is no FOR condition
  std::uint8_t hostReserved8[40 - 4 - sizeof(void*)];
  std::int32_t descending;    // 40
};

// Parameter of dbfOrderCreate.
struct DBORDERCREATEINFO {
  DBORDERCONDINFO* condition; // 0: may be null
  const char* bagName;        // 4: null: the table's name
  const char* tagName;        // 8: non-null: a tag of a compound file; null: a single-order file
  std::uint16_t flags;        // 12: DBORDERCREATEFLAGS
  VALUE* result;              // 14: its 16-bit payload receives the new order's number
  VALUE* keyExpression;       // 18: payload.pointer holds the key text
};

enum DbOrderCreateFlags : std::uint16_t { kCreateUnique = 1, kCreateCustom = 2 };

// Parameter of dbfSetScope: the bounds as text; the caller's low text may be
// cut to the key length in place.
struct DBSCOPE {
  char* low;                  // 0: the top of the scope
  const char* high;           // 4: the bottom, or null
};

// One field pair of DBTRANSINFO: field numbers from 1.
struct TransferFieldPair {
  std::uint16_t source;
  std::uint16_t destination;
};

// Kinds of text file dbfTrans imports.
enum TransferTextKind : std::uint16_t { kTextDelimited = 21, kTextFixedWidth = 22 };

enum TransferFlags : std::uint8_t { kTransferWholeRecord = 0x01 };

// Parameter of dbfTrans and dbfTransRec.
struct DBTRANSINFO {
  WORKAREA* destination;                // 0
  std::uint8_t hostReserved4[4];
  VALUE* forCondition;                  // 8: value field points to the text, or is null
  std::uint8_t hostReserved12[20];
  std::uint8_t flags;                   // 32: TransferFlags
  std::uint8_t hostReserved33;
  std::int16_t pairCount;               // 34
  TransferFieldPair* pairs;             // 36
  const char* textFile;                 // 40: a text file to import, or null
  std::uint16_t textKind;               // 44: TransferTextKind
};

#pragma pack(pop)

// Parameter records of later methods; only pointers cross the table here.
struct DBSCOPEINFO;
using DBRELINFO = Relation;
using FILTERALIAS = FieldAlias;

// The "none" value of a file-object field.
inline FileObject* const kNoFile = reinterpret_cast<FileObject*>(static_cast<std::intptr_t>(-1));
inline bool isOpenFile(const FileObject* file) { return file != nullptr && file != kNoFile; }

}  // namespace qf
