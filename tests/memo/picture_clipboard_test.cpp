// Showing a picture memo hands its bitmap to the clipboard. Where the system
// has no clipboard it is a store inside the driver's platform layer, so this
// runs where the test and the driver share that layer: in the unit tests.
#include "memo/memo_fixture.h"
#include "platform/platform.h"

namespace qf::test {
namespace {

using PictureClipboardTest = MemoTest;

// The clipboard's bitmap; empty when it holds none.
std::string clipboardBitmap() {
  platform::GlobalHandle handle = platform::clipboardGetBitmap();
  if (handle == nullptr) return "";
  const char* bytes = static_cast<const char*>(platform::globalLock(handle));
  std::string copy = bytes != nullptr ? std::string(bytes, platform::globalSize(handle)) : "";
  platform::globalUnlock(handle);
  platform::globalFree(handle);
  return copy;
}

TEST_F(PictureClipboardTest, ShowingAPictureHandsItsBitmapWithoutTheFileHeader) {
  writeMemoTable({0, 0}, MemoBuilder());
  for (char shade : {'\x40', '\x10'}) {
    std::string picture = bitmapFile(shade);
    writeFileBytes(path("PIC.BMP"), std::vector<std::uint8_t>(picture.begin(), picture.end()));
    WORKAREA* wa = openMemoTable();
    ASSERT_NE(wa, nullptr);
    ASSERT_EQ(m().dbfGo(wa, 1), 1);
    std::string file = path("PIC.BMP");
    VALUE put{};
    put.type = kValuePicture;
    put.payload.pointer = file.data();
    ASSERT_EQ(m().dbfPutValue(wa, kNote, &put), 1);

    VALUE show{};
    show.type = kValuePicture;
    EXPECT_EQ(m().dbfGetValue(wa, kNote, &show), 1);
    // The system may round the clipboard's copy up.
    std::string pasted = clipboardBitmap();
    ASSERT_GE(pasted.size(), picture.size() - 14) << +shade;
    EXPECT_EQ(pasted.substr(0, picture.size() - 14), picture.substr(14)) << +shade;
    EXPECT_TRUE(errorCodes().empty()) << ::testing::PrintToString(errorCodes());
    ASSERT_TRUE(closeTable(wa));
  }
}

}  // namespace
}  // namespace qf::test
