// Memory, profile, clock, message sinks, clipboard, modules and processes of
// the platform layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform_fixture.h"

namespace qf::platform {
namespace {

using fixture::kWindows;

// ---------------------------------------------------------------- memory

TEST(GlobalMemory, BlocksAreZeroFilledAndKeepTheirSize) {
  // 65539 is 3 more than 65536, so a size cut to 16 bits would come back as 3. Size 1 makes the
  // first and the last byte the same one.
  for (std::size_t size : {std::size_t{1}, std::size_t{100}, std::size_t{65539}}) {
    SCOPED_TRACE(size);
    GlobalHandle handle = globalAlloc(size);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(globalSize(handle), size);
    auto* bytes = static_cast<unsigned char*>(globalLock(handle));
    ASSERT_NE(bytes, nullptr);
    std::size_t nonZero = 0;
    for (std::size_t i = 0; i < size; ++i) nonZero += bytes[i] != 0;
    EXPECT_EQ(nonZero, 0u);
    // For size 1 both writes hit byte 0 and 0xCD stays, which is why the check for 0xAB below is
    // made only for larger blocks.
    bytes[0] = 0xAB;
    bytes[size - 1] = 0xCD;
    globalUnlock(handle);
    // Relocking a movable block gives the same contents.
    bytes = static_cast<unsigned char*>(globalLock(handle));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes[size - 1], 0xCD);
    if (size > 1) {
      EXPECT_EQ(bytes[0], 0xAB);
    }
    globalUnlock(handle);
    globalFree(handle);
  }
  EXPECT_EQ(globalLock(nullptr), nullptr);
  EXPECT_EQ(globalSize(nullptr), 0u);
  globalUnlock(nullptr);
  globalFree(nullptr);
}

TEST(ReadablePointer, NullStackHeapAndProtectedPages) {
  char stackBuffer[64] = {};
  std::vector<char> heap(10000);
  EXPECT_TRUE(isBadReadPtr(nullptr, 1));
  EXPECT_TRUE(isBadReadPtr(nullptr, 0)) << "null is bad whatever the size";
  EXPECT_FALSE(isBadReadPtr(stackBuffer, sizeof stackBuffer));
  EXPECT_FALSE(isBadReadPtr(heap.data(), heap.size()));
  EXPECT_FALSE(isBadReadPtr(stackBuffer, 0));

  fixture::GuardedPages pages;
  ASSERT_TRUE(pages.ok());
  const std::size_t page = pages.pageSize();
  EXPECT_FALSE(isBadReadPtr(pages.readable(), page));
  EXPECT_TRUE(isBadReadPtr(pages.unreadable(), 1));
  EXPECT_TRUE(isBadReadPtr(pages.unreadable() + page - 1, 1));
  EXPECT_TRUE(isBadReadPtr(pages.readable() + page - 1, 2))
      << "a range running into the guard page";
  EXPECT_TRUE(isBadReadPtr(pages.readable(), 2 * page));
  // Adding SIZE_MAX to an address gives the address before it, so an end computed by plain
  // addition would lie below the start and the range would look empty.
  EXPECT_TRUE(isBadReadPtr(pages.readable(), SIZE_MAX)) << "a range wrapping the address space";
}

// ---------------------------------------------------------------- profile

TEST(Profile, DefaultsAreCopiedWithinTheBuffer) {
  // The result is the number of characters stored, without the terminator. "fallback" gives 8 in
  // 16 bytes; in 4 bytes three characters and the zero fit, which gives "fal" and 3.
  char out[16];
  EXPECT_EQ(profileString("qorfoxNoSuchSection", "sNothing", "fallback", out, sizeof out), 8u);
  EXPECT_STREQ(out, "fallback");
  EXPECT_EQ(profileString("qorfoxNoSuchSection", "sNothing", "fallback", out, 4), 3u);
  EXPECT_STREQ(out, "fal");
  EXPECT_EQ(profileString("qorfoxNoSuchSection", "sNothing", nullptr, out, sizeof out), 0u);
  EXPECT_STREQ(out, "");
  // Ten bytes are the nine letters and the terminator. With a buffer size of 0 not even a
  // terminator may be written, so the old text has to survive.
  std::memcpy(out, "untouched", 10);
  EXPECT_EQ(profileString("qorfoxNoSuchSection", "sNothing", "x", out, 0), 0u);
  EXPECT_STREQ(out, "untouched");
  EXPECT_EQ(profileString("intl", "sNothing", "x", nullptr, 10), 0u);
}

// The variable belongs to the whole process, so it is removed again at the end. The checks in the
// loop are EXPECTs, which let a failing case carry on to that removal.
TEST(Profile, IntlValuesComeFromTheEnvironment) {
  if (kWindows) GTEST_SKIP() << "Windows reads the real user profile";
  ASSERT_TRUE(fixture::setEnvironment("QORFOX_INTL_SDECIMAL", ","));
  char out[8];
  const struct {
    const char* section;
    const char* key;
    const char* expected;
  } cases[] = {
      {"intl", "sDecimal", ","},   // set in the environment
      {"INTL", "SDECIMAL", ","},   // names ignore case
      {"intl", "sThousand", "."},  // not set: the default
      {"other", "sDecimal", "."},  // only "intl" reads the environment
      {"intl", "s-Decimal", "."},  // not a usable name
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(::testing::Message() << test.section << "/" << test.key);
    EXPECT_EQ(profileString(test.section, test.key, ".", out, sizeof out), 1u);
    EXPECT_STREQ(out, test.expected);
  }
  ASSERT_TRUE(fixture::setEnvironment("QORFOX_INTL_SDECIMAL", nullptr));
  // The same lookup gave "," in the loop; a value remembered from that call would fail here.
  profileString("intl", "sDecimal", ".", out, sizeof out);
  EXPECT_STREQ(out, ".");
}

// ---------------------------------------------------------------- time

TEST(Clock, TickCountFollowsSleeps) {
  const std::uint32_t before = tickCount();
  sleepMilliseconds(100);
  // With before at 0xFFFFFFF0 and a second reading of 0x54, the difference is 0x64, or 100.
  const std::uint32_t elapsed = tickCount() - before;  // unsigned: survives a wrap
  EXPECT_GE(elapsed, 70u) << "the Windows tick moves in steps of up to 16 ms";
  EXPECT_LT(elapsed, 5000u);
}

TEST(Clock, LocalTimeAgreesWithTheCLibrary) {
  const LocalTime now = localTime();
  const std::time_t seconds = std::time(nullptr);
  const std::tm* parts = std::localtime(&seconds);
  ASSERT_NE(parts, nullptr);
  EXPECT_GE(now.millisecond, 0);
  EXPECT_LT(now.millisecond, 1000);
  EXPECT_GE(now.second, 0);
  EXPECT_LT(now.second, 60);
  if (now.day != parts->tm_mday) GTEST_SKIP() << "midnight passed between the two readings";
  EXPECT_EQ(now.year, parts->tm_year + 1900);
  EXPECT_EQ(now.month, parts->tm_mon + 1);
  EXPECT_EQ(now.dayOfWeek, parts->tm_wday);
  // Minutes since midnight make an hour change harmless: 10:59 and 11:00 become 659 and 660, which
  // differ by the one minute allowed.
  const int minutes = now.hour * 60 + now.minute;
  const int expectedMinutes = parts->tm_hour * 60 + parts->tm_min;
  EXPECT_LE(std::abs(minutes - expectedMinutes), 1);
}

// ---------------------------------------------------------------- message sinks

struct Received {
  int calls = 0;
  unsigned message = 0;
  std::uintptr_t wParam = 0;
  std::intptr_t lParam = 0;
};

// Writes each accepted message into the Received passed as context at registration, so that object
// must stay alive until the sink is unregistered.
std::intptr_t recordingSink(void* context, unsigned message, std::uintptr_t wParam,
                            std::intptr_t lParam) {
  auto* received = static_cast<Received*>(context);
  // Messages below 0x0400, other than the key message, are dropped uncounted; otherwise a message
  // from the window system would upset the exact counts the tests expect. 0x0400 is where Windows
  // starts the numbers left to applications.
  if (message != kKeyDownMessage && message < 0x0400) return 0;  // system traffic
  ++received->calls;
  received->message = message;
  received->wParam = wParam;
  received->lParam = lParam;
  // The reply depends on wParam, so the sender can tell that it came from this call: 20 gives 41
  // and 3 gives 7. It is odd, so it cannot be confused with the 0 for a missing window.
  return static_cast<std::intptr_t>(wParam) * 2 + 1;
}

TEST(MessageSink, SentMessagesReachTheRightSink) {
  Received first;
  Received second;
  const WindowHandle a = registerMessageSink(recordingSink, &first);
  const WindowHandle b = registerMessageSink(recordingSink, &second);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_NE(a, b);
  EXPECT_TRUE(isWindow(a));
  EXPECT_TRUE(isWindow(b));

  EXPECT_EQ(sendMessage(a, kKeyDownMessage, 20, -7), 41);
  EXPECT_EQ(first.calls, 1);
  EXPECT_EQ(first.message, kKeyDownMessage);
  EXPECT_EQ(first.wParam, 20u);
  EXPECT_EQ(first.lParam, -7);
  EXPECT_EQ(second.calls, 0);

  EXPECT_EQ(sendMessage(b, 0x0401, 3, 0x12345678), 7);
  EXPECT_EQ(second.calls, 1);
  EXPECT_EQ(second.message, 0x0401u);
  EXPECT_EQ(second.lParam, 0x12345678);
  pumpMessages();

  unregisterMessageSink(a);
  EXPECT_FALSE(isWindow(a));
  EXPECT_EQ(sendMessage(a, kKeyDownMessage, 1, 1), 0);
  EXPECT_EQ(first.calls, 1) << "a removed sink was called";
  EXPECT_TRUE(isWindow(b));
  unregisterMessageSink(b);
  unregisterMessageSink(b);  // twice is harmless

  EXPECT_FALSE(isWindow(0));
  EXPECT_EQ(sendMessage(0, kKeyDownMessage, 1, 1), 0);
  EXPECT_EQ(registerMessageSink(nullptr, nullptr), 0u);
}

// ---------------------------------------------------------------- clipboard

// A 2 x 2, 24-bit device-independent bitmap: header, then two padded rows.
std::vector<unsigned char> smallBitmap(unsigned char shade) {
  // A row of two pixels takes 2 * 3 = 6 bytes and is padded to a multiple of 4, so 8; with the
  // 40-byte header the block is 56 bytes.
  std::vector<unsigned char> bytes(40 + 2 * 8, 0);
  const auto put32 = [&](std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<unsigned char>(value >> (8 * i));
  };
  put32(0, 40);      // header size
  put32(4, 2);       // width
  put32(8, 2);       // height
  bytes[12] = 1;     // planes
  bytes[14] = 24;    // bits per pixel
  put32(20, 2 * 8);  // image size
  // Padding bytes are filled too, so they take part in the comparison. The first byte is 0x38 for
  // shade 0x10 and 0x88 for 0x60, so one bitmap cannot pass for the other.
  for (std::size_t i = 40; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(shade + i);
  return bytes;
}

// The caller owns the returned handle and frees it. A failed allocation comes back as null,
// because locking null gives null and the copy is skipped.
GlobalHandle toGlobal(const std::vector<unsigned char>& bytes) {
  GlobalHandle handle = globalAlloc(bytes.size());
  if (void* data = globalLock(handle)) {
    std::memcpy(data, bytes.data(), bytes.size());
    globalUnlock(handle);
  }
  return handle;
}

std::vector<unsigned char> fromGlobal(GlobalHandle handle) {
  const auto* data = static_cast<const unsigned char*>(globalLock(handle));
  if (data == nullptr) return {};
  std::vector<unsigned char> bytes(data, data + globalSize(handle));
  globalUnlock(handle);
  return bytes;
}

TEST(Clipboard, BitmapRoundTripAndReplacement) {
  Received owner;
  const WindowHandle window = registerMessageSink(recordingSink, &owner);
  ASSERT_NE(window, 0u);
  // The second round puts a different bitmap over the first, so a clipboard that kept the old one
  // would fail. It also passes 0 instead of a window as the owner.
  for (unsigned char shade : {0x10, 0x60}) {
    SCOPED_TRACE(static_cast<int>(shade));
    const std::vector<unsigned char> bitmap = smallBitmap(shade);
    GlobalHandle handle = toGlobal(bitmap);
    ASSERT_NE(handle, nullptr);
    ASSERT_TRUE(clipboardPutBitmap(shade == 0x10 ? window : 0, handle));
    EXPECT_EQ(fromGlobal(handle), bitmap) << "the caller's copy changed";
    globalFree(handle);  // the clipboard holds its own copy

    GlobalHandle pasted = clipboardGetBitmap();
    ASSERT_NE(pasted, nullptr);
    const std::vector<unsigned char> back = fromGlobal(pasted);
    // The pasted block may be larger than the one put in, so just its leading bytes are compared.
    ASSERT_GE(back.size(), bitmap.size());
    EXPECT_TRUE(std::equal(bitmap.begin(), bitmap.end(), back.begin()));
    globalFree(pasted);
  }
  unregisterMessageSink(window);
  EXPECT_FALSE(clipboardPutBitmap(0, nullptr));
}

// ---------------------------------------------------------------- modules

TEST(Modules, LoadLookUpAndFree) {
  ModuleHandle library = loadLibrary(fixture::kSystemLibrary);
  ASSERT_NE(library, nullptr);
  EXPECT_NE(librarySymbol(library, fixture::kSystemSymbol), nullptr);
  EXPECT_EQ(librarySymbol(library, "qorfoxNoSuchSymbol"), nullptr);
  EXPECT_EQ(librarySymbol(library, nullptr), nullptr);

  // A module without message texts gives an empty string.
  char out[32] = "stale";
  // The buffer starts as "stale", so an empty result proves that the call wrote a terminator.
  EXPECT_EQ(loadModuleString(library, 65000, out, sizeof out), 0u);
  EXPECT_STREQ(out, "");
  freeLibrary(library);

  EXPECT_EQ(loadLibrary("qorfox-no-such-library.dll"), nullptr);
  EXPECT_EQ(loadLibrary(nullptr), nullptr);
  EXPECT_EQ(librarySymbol(nullptr, fixture::kSystemSymbol), nullptr);
  freeLibrary(nullptr);
}

// Message texts are string resources on Windows and the exported lookup
// elsewhere. The modules that may carry them: the driver library beside the
// test program (once built) and the test program itself.
TEST(Modules, ModuleStringsAreCopiedAndCut) {
  char directory[4096];
  ModuleHandle driver = nullptr;
  if (executableDirectory(directory, sizeof directory)) {
    driver = loadLibrary((std::string(directory) + fixture::kDriverLibrary).c_str());
  }
  const struct {
    const char* name;
    // Needed because a null module stands for the running program: without this flag a driver that
    // did not load would have the program checked under the wrong name.
    bool present;
    ModuleHandle module;  // null: the running program
  } candidates[] = {{"driver library", driver != nullptr, driver}, {"test program", true, nullptr}};
  int checked = 0;
  for (const auto& candidate : candidates) {
    if (!candidate.present) continue;
    SCOPED_TRACE(candidate.name);
    char text[512] = {};
    unsigned id = 0;
    std::size_t length = 0;
    // Searches for the first id whose text has at least 5 characters. The 5-byte buffer below
    // holds four and the terminator, so a shorter text would not be cut.
    for (unsigned probe = 1; probe < 20000 && length < 5; ++probe) {
      length = loadModuleString(candidate.module, probe, text, sizeof text);
      id = probe;
    }
    if (length < 5) continue;
    ++checked;
    EXPECT_EQ(length, std::strlen(text));
    char cut[5];
    EXPECT_EQ(loadModuleString(candidate.module, id, cut, sizeof cut), 4u) << "cut to the buffer";
    EXPECT_EQ(std::string(cut), std::string(text, 4));
    EXPECT_EQ(loadModuleString(candidate.module, id, nullptr, 10), 0u);
    EXPECT_EQ(loadModuleString(candidate.module, id, cut, 0), 0u);

    // Where the lookup function is what serves the texts, they are its own.
    void* symbol = candidate.module != nullptr
                       ? librarySymbol(candidate.module, "qorfoxMessageText")
                       : fixture::programSymbol("qorfoxMessageText");
    if (symbol != nullptr) {
      const auto lookup = reinterpret_cast<const char* (*)(unsigned)>(symbol);
      ASSERT_NE(lookup(id), nullptr);
      EXPECT_STREQ(text, lookup(id));
    }
  }
  freeLibrary(driver);
  // A run in which no candidate had a long enough text is reported as skipped, not as passed.
  if (checked == 0) GTEST_SKIP() << "no module with message texts beside the test program";
}

TEST(Modules, ExecutableDirectoryHoldsTheRunningProgram) {
  const std::string program = fixture::ownExecutable();
  ASSERT_FALSE(program.empty());
  char directory[4096];
  ASSERT_TRUE(executableDirectory(directory, sizeof directory));
  const std::string prefix(directory);
  ASSERT_FALSE(prefix.empty());
  EXPECT_TRUE(prefix.back() == '/' || prefix.back() == '\\') << prefix;
  // The path must start with the directory, and what follows must hold no separator: "/a/b/prog"
  // with "/a/b/" leaves "prog".
  ASSERT_EQ(program.compare(0, prefix.size(), prefix), 0) << program << " vs " << prefix;
  EXPECT_EQ(program.find_first_of("/\\", prefix.size()), std::string::npos);

  char tiny[2];
  EXPECT_FALSE(executableDirectory(tiny, sizeof tiny));
}

// ---------------------------------------------------------------- processes

// An argument with blanks, quotes and backslashes (two of them at the end),
// which the command line of a Windows process must carry unchanged.
constexpr const char* kChildOutputFlag = "xml:odd dir\\say \"hi\" to\\\"me\\ end\\\\";

// Run only as the child of ChildProcesses.ExitCodeAndArguments: the exit code
// tells whether the argument arrived intact.
TEST(ChildProcessHelper, DISABLED_ExitWithSeven) {
  // std::exit ends the child at once, so its code does not depend on GoogleTest's own result,
  // which is 0 or 1. A parent that sees 7 or 8 knows that this line was reached. The DISABLED_
  // prefix keeps the helper out of a normal run, which it would end early.
  std::exit(GTEST_FLAG_GET(output) == kChildOutputFlag ? 7 : 8);
}

TEST(ChildProcesses, ExitCodeAndArguments) {
  const std::string program = fixture::ownExecutable();
  ASSERT_FALSE(program.empty());
  const std::string output = std::string("--gtest_output=") + kChildOutputFlag;
  // The filter limits the child to the helper; without it the child would run this test as well
  // and start children of its own. The list ends with null and does not contain the program path.
  const char* arguments[] = {"--gtest_also_run_disabled_tests", "--gtest_brief=1",
                             "--gtest_filter=ChildProcessHelper.DISABLED_ExitWithSeven",
                             output.c_str(), nullptr};
  ChildProcess* child = startProcess(program.c_str(), arguments);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(waitProcess(child), 7) << "8: the child got its argument changed";

  fixture::ScratchDirectory scratch;
  ASSERT_TRUE(scratch.ok());
  EXPECT_EQ(startProcess(scratch.path("no-such-program").c_str(), arguments), nullptr);
  EXPECT_EQ(startProcess(nullptr, arguments), nullptr);
  EXPECT_EQ(waitProcess(nullptr), -1);
  EXPECT_GT(currentProcessId(), 0);
}

TEST(ChildProcesses, ShellExitStatus) {
  if (kWindows) GTEST_SKIP() << "no POSIX shell";
  // $$ is the shell's own process id, so the third script kills the shell itself with signal 9.
  // Such an end is reported as 128 plus the signal number, 137, as shells do.
  const struct {
    const char* script;
    int expected;
  } cases[] = {{"exit 3", 3}, {"exit 0", 0}, {"kill -KILL $$", 128 + 9}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.script);
    const char* arguments[] = {"-c", test.script, nullptr};
    ChildProcess* child = startProcess("/bin/sh", arguments);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(waitProcess(child), test.expected);
  }
}

}  // namespace
}  // namespace qf::platform
