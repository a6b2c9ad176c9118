// Tests that drive the driver as a host does: through the host stand-in, on
// the driver this test executable reaches (see driver_under_test.h).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/engine.h"

namespace qf::test {

// The process's engine, started on first use.
host::Engine& engine();

class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  host::Task& task() { return engine().mainTask(); }
  const DriverMethodTable& m() { return engine().methods(); }
  // Codes of the reports logged so far, and clearing them.
  std::vector<std::uint16_t> errorCodes() const;
  std::vector<std::uint16_t> takeErrorCodes();
  // A new work area entered in the task's table (the next free number).
  WORKAREA* newArea();
  // Opens a table in a new area; null when the open failed (errors stay logged).
  WORKAREA* openTable(const std::string& file, const char* alias = nullptr, bool shared = false,
                      bool readOnly = false);
  // Closes the area's table (the area stays in the table).
  bool closeTable(WORKAREA* wa);
  // Typed reads of the current record through the method table.
  std::int32_t recno(WORKAREA* wa);
  std::int32_t recCount(WORKAREA* wa);
  bool eof(WORKAREA* wa);
  bool bof(WORKAREA* wa);
  // dbfLock with `method` on `record`: the result word.
  std::int32_t lockCall(WORKAREA* wa, std::uint16_t method, std::int32_t record);
  // The current record's bytes (field 0 of the record buffer).
  std::string recordBytes(WORKAREA* wa);
  // Character field `field` of the current record read through the driver,
  // at most `width` characters; "" when the read fails.
  std::string readTextField(WORKAREA* wa, std::uint16_t field, std::size_t width);
  // Seeks `text` as a character value in the controlling order (the seek
  // must succeed as a call); the found flag after it.
  bool seekText(WORKAREA* wa, const std::string& text, bool soft = false);

  // A scratch directory for this test, removed afterwards.
  std::string dir_;
  std::string path(const std::string& name) const { return dir_ + name; }

 private:
  std::vector<std::uint16_t> areas_;
};

}  // namespace qf::test
