// Tables with a memo field, and memo values moved through the method table
// the way a host moves them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "support/driver_fixture.h"
#include "support/memo_builder.h"
#include "support/table_builder.h"

namespace qf::test {

class MemoTest : public DriverTest {
 protected:
  static constexpr std::uint16_t kNote = 2;  // the memo field of memoTable()

  // A table "ID" N 4, "NOTE" M 10 whose records hold the given block numbers
  // (0: none), written as MEMO.DBF beside `memo` as MEMO.FPT.
  void writeMemoTable(const std::vector<std::uint32_t>& blocks, const MemoBuilder& memo);
  WORKAREA* openMemoTable(bool shared = false);

  // The memo text of the current record (host type 3072), or nothing when
  // the driver gave none.
  std::optional<std::string> memoText(WORKAREA* wa, std::uint16_t field = kNote, std::uint16_t width = 0);
  // Writes a memo text (host type 3072); the method's result.
  std::uint16_t putMemoText(WORKAREA* wa, const std::string& text, std::uint16_t field = kNote);
  // The type answer (host type 0).
  VALUE typeOf(WORKAREA* wa, std::uint16_t field = kNote);
  // Blob contents (host type 8193): the bytes, or nothing when none came back.
  std::optional<std::string> blobContents(WORKAREA* wa, std::uint16_t field = kNote);
  std::uint16_t putBlobContents(WORKAREA* wa, const std::string& data, std::uint16_t field = kNote);

  // The memo file's bytes and the block numbers the table file's records hold.
  std::vector<std::uint8_t> memoBytes() { return readFileBytes(path("MEMO.FPT")); }
  std::vector<std::uint32_t> storedBlocks();

  // A bitmap file: the 14-byte file header, then a 2 by 2 24-bit bitmap whose
  // pixel bytes count up from `shade`.
  static std::string bitmapFile(char shade);
};

}  // namespace qf::test
