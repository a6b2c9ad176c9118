// Fuzzes the expression compiler and evaluator: every input is an
// expression text compiled for a small table with a field of each stored
// kind, then evaluated as a value, as an index key and over the record
// buffer, and listed. The driver's sources are linked in directly. The
// shared fuzz host knows no fields, and expressions need field, alias and
// collation answers, so this target serves them with a host of its own that
// also counts the host blocks the driver holds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <unordered_map>

#include "expr/buffer_key.h"
#include "expr/compiled_program.h"
#include "expr/evaluator.h"
#include "expr/program_listing.h"
#include "frame/driver_state.h"
#include "frame/method_table.h"

namespace {

using namespace qf;

// Expressions are compiled and evaluated in the STAFF area; the CUST area serves alias references.
constexpr std::uint16_t kTableArea = 1;
constexpr std::uint16_t kOtherArea = 2;

TaskContext gTask{};
std::uint8_t gWorkBuffer[kWorkBufferSize];
WorkAreaEntry gAreas[kWorkAreaCount];
WORKAREA gWorkAreas[3];
VALUE gResults[3];
HostServiceTable gServices{};
// Host blocks held by the driver, with their sizes. The driver keeps its
// pointers in packed records, where the leak checker does not look; this map
// keeps them found, and bounds what is read of a compiled block.
std::unordered_map<void*, std::size_t>* gBlocks = new std::unordered_map<void*, std::size_t>;
// Shared by fieldName and fieldType: an answer holds until the next call of either.
char gAnswer[64];

WORKAREA* currentArea() {
  std::uint16_t number = gTask.currentArea;
  return number < kWorkAreaCount ? gAreas[number].area : nullptr;
}

// Field names match without regard to case, so qty finds QTY; null when no table is open or no
// field matches.
FieldEntry* fieldNamed(const char* name) {
  WORKAREA* wa = currentArea();
  if (wa == nullptr || wa->dbfArea == nullptr || name == nullptr) return nullptr;
  DbfArea* area = wa->dbfArea;
  for (std::uint16_t k = 0; k < area->fieldCount; ++k) {
    if (strcasecmp(area->fieldTable[k].name, name) == 0) return &area->fieldTable[k];
  }
  return nullptr;
}

// Blocks come zero-filled. A request for 0 bytes still gets a block of its own, recorded with size
// 0, so the count of held blocks stays exact.
void* QF_CALL allocate(std::uint32_t size) {
  void* block = std::calloc(1, size == 0 ? 1 : size);
  if (block != nullptr) gBlocks->emplace(block, size);
  return block;
}
// Erasing the map entry before freeing catches a second release of the same block as well as a
// foreign pointer.
void QF_CALL release(void* block) {
  if (block == nullptr) return;
  if (gBlocks->erase(block) == 0) std::abort();  // not a block of ours
  std::free(block);
}
TaskContext* QF_CALL currentTask() { return &gTask; }
std::uint16_t QF_CALL fieldCount() {
  WORKAREA* wa = currentArea();
  return wa != nullptr && wa->dbfArea != nullptr ? wa->dbfArea->fieldCount : 0;
}
// Field numbers start at 1; others get an empty text. The copy takes 11 bytes, the terminator of a
// ten-character name included.
const char* QF_CALL fieldName(std::uint16_t number) {
  gAnswer[0] = '\0';
  WORKAREA* wa = currentArea();
  if (wa != nullptr && wa->dbfArea != nullptr && number >= 1 && number <= wa->dbfArea->fieldCount) {
    std::memcpy(gAnswer, wa->dbfArea->fieldTable[number - 1].name, 11);
  }
  return gAnswer;
}
// Points into the live record buffer, so the bytes change when the area moves to another record.
std::uint8_t* QF_CALL fieldBytes(const char* name) {
  FieldEntry* field = fieldNamed(name);
  return field != nullptr ? currentArea()->dbfArea->recordBuffer + field->offset : nullptr;
}
std::uint16_t QF_CALL fieldLength(const char* name) {
  FieldEntry* field = fieldNamed(name);
  return field != nullptr ? field->length : 0;
}
std::uint16_t QF_CALL fieldDecimals(const char* name) {
  FieldEntry* field = fieldNamed(name);
  return field != nullptr ? field->decimals : 0;
}
std::int32_t QF_CALL logicalFieldTrue(const char* name) {
  std::uint8_t* bytes = fieldBytes(name);
  // strchr also finds the terminator of "TtYy", so a zero byte would pass as true without the last
  // test.
  return bytes != nullptr && std::strchr("TtYy", bytes[0]) != nullptr && bytes[0] != 0;
}
const char* QF_CALL fieldType(const char* name) {
  FieldEntry* field = fieldNamed(name);
  gAnswer[0] = field != nullptr ? field->type : '\0';
  gAnswer[1] = '\0';
  return gAnswer;
}
// Area numbers start at 1, which leaves 0 to mean that no area has the alias.
std::uint16_t QF_CALL areaOfAlias(const char* alias) {
  if (alias == nullptr) return 0;
  for (std::uint16_t n = 1; n <= kOtherArea; ++n) {
    if (gAreas[n].area->dbfArea != nullptr && strcasecmp(gAreas[n].area->dbfArea->alias, alias) == 0) return n;
  }
  return 0;
}
std::int16_t QF_CALL compareKeys(const std::uint8_t* a, const std::uint8_t* b, std::uint16_t length, std::int32_t,
                                 std::int32_t) {
  // memcmp promises only a sign; reducing it to -1, 0 or 1 keeps the narrowing to 16 bits from
  // losing it.
  int c = std::memcmp(a, b, length);
  return static_cast<std::int16_t>(c < 0 ? -1 : c > 0 ? 1 : 0);
}
std::int32_t QF_CALL setHostMode(std::int32_t mode) {
  std::int32_t old = gTask.hostMode;
  gTask.hostMode = static_cast<std::uint16_t>(mode);
  return old;
}
// Reports are dropped, since a rejected expression is an expected outcome here and shows in
// dbfCompile's result.
void QF_CALL reportError(std::uint16_t, const char*) {}
void QF_CALL reportCode(std::uint16_t) {}
void QF_CALL nothing() {}
const char* QF_CALL noText() { return ""; }
const char* QF_CALL findChar(const char* text, int c) { return text != nullptr ? std::strchr(text, c) : nullptr; }
void QF_CALL keyNothing(std::uint8_t*, std::uint16_t, std::int32_t) {}
// Hands back the caller's own pointer, so no block enters the map.
char* QF_CALL copyText(const char* text, std::uint32_t) { return const_cast<char*>(text); }
std::int32_t QF_CALL zeroOfText(const char*) { return 0; }
std::int32_t QF_CALL zero() { return 0; }
std::int32_t QF_CALL zeroOfNumber(std::int32_t) { return 0; }
std::int32_t QF_CALL zeroOfRelation(DBRELINFO*) { return 0; }
void QF_CALL noteNumber(std::int32_t) {}

void fillServices() {
  gServices.beforeFlush = nothing;
  gServices.findChar = findChar;
  gServices.raiseKey = keyNothing;
  gServices.lowerKey = keyNothing;
  gServices.compareKeys = compareKeys;
  gServices.allocate = allocate;
  gServices.copyText = copyText;
  gServices.fieldType = fieldType;
  gServices.fieldBytes = fieldBytes;
  gServices.setQuery = zeroOfText;
  gServices.fieldName = fieldName;
  gServices.orderKeyText = noText;
  gServices.orderName = noText;
  gServices.queryCount = zero;
  gServices.logicalFieldTrue = logicalFieldTrue;
  gServices.openStructuralIndex = zeroOfNumber;
  gServices.optimizability = zeroOfText;
  gServices.hostModeNumber = zero;
  gServices.currentTask = currentTask;
  gServices.fieldCount = fieldCount;
  gServices.fieldDecimals = fieldDecimals;
  gServices.fieldLength = fieldLength;
  gServices.areaOfAlias = areaOfAlias;
  gServices.reportError = reportError;
  gServices.relationEnd = zeroOfRelation;
  gServices.relationStart = zeroOfRelation;
  gServices.relationSync = zeroOfRelation;
  gServices.relationEvaluate = zeroOfRelation;
  gServices.childSynced = noteNumber;
  gServices.release = release;
  gServices.setFilter = zeroOfText;
  gServices.setHostMode = setHostMode;
  gServices.reportCode = reportCode;
}

void writeFile(const std::string& path, const std::string& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) std::abort();
  std::fclose(file);
}

// A DBF file: header, descriptors, records of fixed texts.
std::string tableBytes(const char* const* fields, int fieldCount, const char* const* records, int recordCount) {
  // Starts at 1 for the deletion flag. The STAFF fields add 10, 7, 4, 8, 1, 10 and 8, which makes
  // 49.
  int recordLength = 1;
  for (int i = 0; i < fieldCount; ++i) recordLength += std::atoi(fields[i] + 12);
  int headerLength = 32 + 32 * fieldCount + 1;
  std::string bytes(static_cast<std::size_t>(headerLength), '\0');
  bytes[0] = 0x03;
  bytes[1] = 124;
  bytes[2] = 1;
  bytes[3] = 2;
  bytes[4] = static_cast<char>(recordCount);
  // Low byte first: seven fields give 32 + 224 + 1 = 257, stored as 1 and 1.
  bytes[8] = static_cast<char>(headerLength);
  bytes[9] = static_cast<char>(headerLength >> 8);
  bytes[10] = static_cast<char>(recordLength);
  bytes[11] = static_cast<char>(recordLength >> 8);
  for (int i = 0; i < fieldCount; ++i) {
    // "NAME      T LL D": name, type letter, length, decimals
    char* d = &bytes[32 + 32 * i];
    for (int c = 0; c < 10 && fields[i][c] != ' '; ++c) d[c] = fields[i][c];
    d[11] = fields[i][11];
    // atoi skips the blank before the number and stops at the one after it, so these offsets may
    // point at the blanks.
    d[16] = static_cast<char>(std::atoi(fields[i] + 12));
    d[17] = static_cast<char>(std::atoi(fields[i] + 15));
  }
  bytes[static_cast<std::size_t>(headerLength) - 1] = 0x0D;
  for (int r = 0; r < recordCount; ++r) {
    std::string record = records[r];
    // Pads a short row with blanks and cuts a long one, since the records of a table are equally
    // long.
    record.resize(static_cast<std::size_t>(recordLength), ' ');
    bytes += record;
  }
  bytes += '\x1A';
  return bytes;
}

// The area is entered in the table and made current before the open, because the field callbacks
// find it through gTask.currentArea. Its memory is static, and the table stays open between
// inputs.
bool openArea(std::uint16_t number, const std::string& path, const char* alias) {
  WORKAREA* wa = &gWorkAreas[number];
  wa->task = &gTask;
  wa->methodTable = GetFuncTable();
  wa->areaNumber = number;
  wa->resultValue = &gResults[number];
  gAreas[number] = {1, wa};
  char aliasText[16];
  std::strncpy(aliasText, alias, sizeof aliasText);
  DBOPENINFO info{number, path.c_str(), aliasText, 0, 0};
  gTask.currentArea = number;
  return dbfOpen(wa, &info) == 1;
}

// The services are filled before the driver gets them, and the task before an area is opened.
// STAFF is opened last, which leaves it the current area.
bool setUp() {
  fillServices();
  gTask.workBuffer = gWorkBuffer;
  gTask.workAreaTable = gAreas;
  gTask.lockWait = 1;
  std::memcpy(gTask.dateFormat, "MM/DD/YY", 9);
  LoadFuncTable(&gServices);

  // mkdtemp writes the final name over the X's, so this must be a writable array.
  char directory[] = "/tmp/qorfox-expr-fuzz-XXXXXX";
  if (mkdtemp(directory) == nullptr) return false;
  const char* const fields[] = {
      "NAME       C 10 0", "PRICE      N 07 2", "QTY        N 04 0", "HIRED      D 08 0",
      "ACTIVE     L 01 0", "NOTES      M 10 0", "RATE       F 08 3",
  };
  // The rows include a comma in a price, a blank date, a lower-case y and a leading '*' that marks
  // a deleted record.
  const char* const records[] = {
      " Smith       12.50   320240115T         1   1.250",
      " jones       -3,25   0        y               .5",
      "*  Brown    1234567   1999912318           -99999",
  };
  writeFile(std::string(directory) + "/STAFF.DBF", tableBytes(fields, 7, records, 3));
  const char* const otherFields[] = {"CNAME      C 08 0"};
  const char* const otherRecords[] = {" Acme"};
  writeFile(std::string(directory) + "/CUST.DBF", tableBytes(otherFields, 1, otherRecords, 1));
  if (!openArea(kOtherArea, std::string(directory) + "/CUST.DBF", "CUST")) return false;
  if (!openArea(kTableArea, std::string(directory) + "/STAFF.DBF", "STAFF")) return false;
  // Puts CUST on its only record, so alias references have Acme to read.
  dbfGo(&gWorkAreas[kOtherArea], 1);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!setUp()) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the record (the phantom one included).
  std::uint32_t record = data[0] % 5;
  // A zero byte inside the input ends the expression there, as the text is passed on as a C
  // string.
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  text.push_back('\0');

  WORKAREA* wa = &gWorkAreas[kTableArea];
  gTask.currentArea = kTableArea;
  // Records 1 to 3 exist; 0 and 4 lie outside them. A first byte of 7 picks record 2.
  dbfGo(wa, record);
  const std::size_t blocksBefore = gBlocks->size();
  // A compiled block belongs to this function until the release below; after a failed compile, the
  // count check shows whether the driver gave back its partial blocks.
  if (dbfCompile(wa, text.c_str())) {
    auto* block = static_cast<std::uint8_t*>(wa->resultValue->payload.pointer);
    // The block ends with its end item, the spare bytes behind it.
    auto held = gBlocks->find(block);
    if (held == gBlocks->end()) std::abort();
    const std::size_t allocation = held->second;
    // The program size and the spare bytes must add up to the allocation exactly, neither short
    // nor over.
    if (expr::programSize(block, allocation) + expr::kProgramSpare != allocation) std::abort();
    for (const std::string& line : expr::listProgram(block, allocation)) {
      if (line.empty()) std::abort();
    }
    VALUE program{};
    program.payload.pointer = block;
    // The result length is tested only after a successful evaluation, and must fit the work
    // buffer.
    if (dbfEvalBlock(wa, &program) && gTask.resultLength > kWorkBufferSize) std::abort();
    // The results of these two calls are not compared; the calls look for crashes and unreturned
    // blocks.
    expr::EvaluateKeyExpression(gTask, block);
    expr::EvaluateBufferKeyValue(block, wa);
    release(block);
  }
  // Every block the driver took during one expression is given back.
  if (gBlocks->size() != blocksBefore) std::abort();
  // Task state lasts from one input to the next, so a switched area or an evaluation still marked
  // as running would distort later inputs.
  if (gTask.currentArea != kTableArea || gTask.evaluationRunning != 0) std::abort();
  return 0;
}
