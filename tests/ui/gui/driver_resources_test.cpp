// The driver library itself carries the Filter Builder's templates and
// exports the two window procedures (the GUI tests run on the templates
// linked into their own executable).
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "res/filter_builder_ids.h"

namespace qf::test::gui {
namespace {

std::string besideThisProgram(const char* name) {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, sizeof path);
  std::string folder(path);
  return folder.substr(0, folder.find_last_of("\\/") + 1) + name;
}

TEST(DriverResources, TheLibraryHoldsBothTemplatesAndExportsTheWindowProcedures) {
  HMODULE library = LoadLibraryA(besideThisProgram("qorfox.dll").c_str());
  ASSERT_NE(library, nullptr);
  for (int layout : {QF_DLG_FILTER_WITH_ORDERS, QF_DLG_FILTER_PLAIN}) {
    HRSRC found = FindResourceA(library, MAKEINTRESOURCEA(layout), MAKEINTRESOURCEA(5) /* RT_DIALOG */);
    HRSRC own = FindResourceA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(layout), MAKEINTRESOURCEA(5));
    ASSERT_NE(found, nullptr) << layout;
    ASSERT_NE(own, nullptr) << layout;
    // The same template as the one the tests run on.
    DWORD size = SizeofResource(library, found);
    ASSERT_EQ(size, SizeofResource(GetModuleHandleA(nullptr), own)) << layout;
    const void* bytes = LockResource(LoadResource(library, found));
    const void* ownBytes = LockResource(LoadResource(GetModuleHandleA(nullptr), own));
    EXPECT_EQ(std::memcmp(bytes, ownBytes, size), 0) << layout;
  }
  EXPECT_NE(GetProcAddress(library, "BuildFilterDialog"), nullptr);
  EXPECT_NE(GetProcAddress(library, "StatusBarWndProc"), nullptr);
  EXPECT_NE(GetProcAddress(library, "dbfFilterDlg"), nullptr);
  EXPECT_NE(GetProcAddress(library, "dbfFilterAlias"), nullptr);
  FreeLibrary(library);
}

}  // namespace
}  // namespace qf::test::gui
