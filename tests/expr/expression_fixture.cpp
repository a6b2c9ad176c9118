/*
 * Gives the expression tests a small staff table, short ways to compile and evaluate text against
 * it, and programs built by hand. Compiling leaves a block in the work area's result value; it is
 * then either copied out as bytes for comparison or run, with the result turned into text. Errors
 * gather in the task and are taken after a run. Hand-made programs grow by chained calls that
 * append items, and the end item is added only when the bytes are read out.
 */
#include "expr/expression_fixture.h"

#include <cstdio>
#include <cstring>

namespace qf::test {

// Tests refer to columns by position, NAME 1 to NOTES 6, and rely on their widths and decimals, so
// the order must stay. Record 2 stores true as y, record 3 has leading blanks and a decimal comma,
// and record 4 is blank.
DbfBuilder staffTable() {
  DbfBuilder b;
  b.field("NAME", 'C', 10).field("PRICE", 'N', 7, 2).field("QTY", 'N', 4).field("HIRED", 'D', 8);
  b.field("ACTIVE", 'L', 1).field("NOTES", 'M', 10);
  b.record({"Smith", "12.50", "3", "20240115", "T", "         1"});
  b.record({"jones", "-3.25", "0", "", "y", ""});
  b.record({"  Brown", "12,50", "12", "19991231", "F", ""});
  b.record({"", "", "", "", " ", ""});
  return b;
}

void ExpressionTest::SetUp() {
  DriverTest::SetUp();
  staffTable().write(path("STAFF.DBF"));
  staff_ = openTable("staff", "STAFF");
  ASSERT_NE(staff_, nullptr);
  ASSERT_EQ(m().dbfGo(staff_, 1), 1);
  task().clearErrors();
}

ExpressionTest::Evaluated ExpressionTest::evaluate(const std::string& expression, WORKAREA* wa) {
  if (wa == nullptr) wa = staff_;
  if (!m().dbfCompile(wa, expression.c_str())) {
    Evaluated out;
    out.errors = takeErrorCodes();
    return out;
  }
  // Kept apart because the evaluation puts its own result into the same resultValue. The program
  // is released only after the run has copied that result into a string.
  void* block = wa->resultValue->payload.pointer;
  Evaluated out = run(block, wa, expression);
  host::releaseBlock(block);
  return out;
}

ExpressionTest::Evaluated ExpressionTest::evaluateBlock(const std::vector<std::uint8_t>& block, WORKAREA* wa) {
  return run(block.data(), wa != nullptr ? wa : staff_, "a block");
}

ExpressionTest::Evaluated ExpressionTest::run(const void* program, WORKAREA* wa, const std::string& what) {
  Evaluated out;
  VALUE block{};
  block.payload.pointer = const_cast<void*>(program);
  out.ok = m().dbfEvalBlock(wa, &block) == 1;
  VALUE result = *wa->resultValue;
  out.errors = takeErrorCodes();
  if (!out.ok) return out;
  out.type = static_cast<char>(task().context().resultType);
  const char* data = static_cast<const char*>(result.payload.pointer);
  if (result.type == kValueDouble) {
    double number = 0;
    std::memcpy(&number, data, sizeof number);
    char text[64];
    std::snprintf(text, sizeof text, "%.10g", number);
    out.text = text;
  } else if (result.type == kValueLogical) {
    std::int32_t truth = 0;
    std::memcpy(&truth, data, sizeof truth);
    out.text = truth != 0 ? ".T." : ".F.";
  } else {
    out.text.assign(data, result.length);
    EXPECT_EQ(data[result.length], '\0') << "result of " << what << " is terminated";
  }
  return out;
}

std::vector<std::uint8_t> programBlock(const std::string& source, std::uint16_t area, const BodyBytes& body) {
  BodyBytes header;
  // The NUL is part of the text and counts in its length: source x gives length 2, the area word
  // at byte 6 and the body at byte 8.
  header.text(source + '\0');
  header.row(area);
  std::vector<std::uint8_t> block = header.bytes();
  block.resize(block.size() - 2);  // no end item after the header
  std::vector<std::uint8_t> items = body.bytes();
  block.insert(block.end(), items.begin(), items.end());
  // The size tests subtract kProgramSpare from the size of this block to find its end item, so 64
  // must equal that constant.
  block.resize(block.size() + 64, 0);
  return block;
}

// Returns the program through its end item, without the spare bytes. Empty means that the compile
// failed, and its errors are left for the caller to take.
std::vector<std::uint8_t> ExpressionTest::compile(const std::string& expression, WORKAREA* wa) {
  if (wa == nullptr) wa = staff_;
  if (!m().dbfCompile(wa, expression.c_str())) return {};
  const auto* block = static_cast<const std::uint8_t*>(wa->resultValue->payload.pointer);
  std::size_t length = 4 + (block[2] | (block[3] << 8)) + 2;
  // Steps item by item instead of searching for 0xFF 0xFF, since a literal may hold such bytes
  // itself. The walk relies on the compiler having written the end item.
  while (!(block[length] == 0xFF && block[length + 1] == 0xFF)) {
    std::uint16_t code = static_cast<std::uint16_t>(block[length] | (block[length + 1] << 8));
    if (code <= 5) {
      length += 6;
    } else if (code == 6) {
      length += 4 + (block[length + 2] | (block[length + 3] << 8));
    } else if (code == 7) {
      length += 10;
    } else {
      length += 2;
    }
  }
  std::vector<std::uint8_t> bytes(block, block + length + 2);
  host::releaseBlock(wa->resultValue->payload.pointer);
  wa->resultValue->payload.pointer = nullptr;
  return bytes;
}

std::uint16_t ExpressionTest::compileError(const std::string& expression) {
  std::vector<std::uint8_t> block = compile(expression);
  std::vector<std::uint16_t> codes = takeErrorCodes();
  if (!block.empty()) {
    EXPECT_TRUE(codes.empty()) << expression;
    return 0;
  }
  EXPECT_EQ(codes.size(), 1u) << expression << ": one report per failure";
  return codes.empty() ? 0 : codes[0];
}

void BodyBytes::word(std::uint16_t value) {
  // Low byte first: 0x0102 is stored as 02 01.
  bytes_.push_back(static_cast<std::uint8_t>(value));
  bytes_.push_back(static_cast<std::uint8_t>(value >> 8));
}

BodyBytes& BodyBytes::field(std::uint16_t kind, std::uint16_t number, std::uint16_t area) {
  word(kind);
  word(number);
  word(area);
  return *this;
}

BodyBytes& BodyBytes::row(std::uint16_t value) {
  word(value);
  return *this;
}

BodyBytes& BodyBytes::text(const std::string& literal) {
  word(6);
  word(static_cast<std::uint16_t>(literal.size()));
  bytes_.insert(bytes_.end(), literal.begin(), literal.end());
  return *this;
}

BodyBytes& BodyBytes::number(double literal) {
  word(7);
  std::uint8_t raw[8];
  std::memcpy(raw, &literal, sizeof raw);
  bytes_.insert(bytes_.end(), raw, raw + 8);
  return *this;
}

std::vector<std::uint8_t> BodyBytes::bytes() const {
  // Works on a copy, so a builder can be read and then extended without an end item in its middle.
  std::vector<std::uint8_t> out = bytes_;
  out.push_back(0xFF);
  out.push_back(0xFF);
  return out;
}

std::vector<std::uint8_t> bodyOf(const std::vector<std::uint8_t>& block) {
  // A failed compile gives an empty body, which cannot equal an expected one, since that holds at
  // least the end item.
  if (block.size() < 4) return {};
  std::size_t header = 4 + (block[2] | (block[3] << 8)) + 2;
  return std::vector<std::uint8_t>(block.begin() + static_cast<std::ptrdiff_t>(header), block.end());
}

}  // namespace qf::test
