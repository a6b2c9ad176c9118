// Files, share modes and byte-range locks of the platform layer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/platform.h"
#include "platform_fixture.h"

namespace qf::platform {
namespace {

using fixture::ScratchDirectory;

// An open handle closed at scope end.
class File {
 public:
  // A default File holds no handle and reports OpenError::other, so it never looks like a
  // successful open.
  File() = default;
  // Takes over the handle of the result and closes it later. The error is kept beside it, so a
  // test can ask why an open failed after the OpenResult is gone.
  explicit File(OpenResult opened) : handle_(opened.handle), error_(opened.error) {}
  File(const std::string& path, FileAccess access, FileShare share, FileCreate create)
      : File(openFile(path.c_str(), access, share, create)) {}
  ~File() { close(); }
  // The source is set to kInvalidFile so that its destructor closes nothing; otherwise two objects
  // would close the same handle. The error is copied and stays readable in both.
  File(File&& other) noexcept : handle_(other.handle_), error_(other.error_) {
    other.handle_ = kInvalidFile;
  }
  // Whatever this object held is closed first, which also drops its locks and share mode; the
  // result of that close is not reported.
  File& operator=(File&& other) noexcept {
    close();
    handle_ = other.handle_;
    error_ = other.error_;
    other.handle_ = kInvalidFile;
    return *this;
  }

  // Closing when nothing is open counts as success, so an explicit close followed by the
  // destructor is fine. The handle is forgotten even if closeFile fails, so it is never tried a
  // second time.
  bool close() {
    if (handle_ == kInvalidFile) return true;
    const bool closed = closeFile(handle_);
    handle_ = kInvalidFile;
    return closed;
  }
  FileHandle handle() const { return handle_; }
  OpenError error() const { return error_; }
  bool isOpen() const { return handle_ != kInvalidFile; }

 private:
  FileHandle handle_ = kInvalidFile;
  OpenError error_ = OpenError::other;
};

// Opens only a file that already exists, in shared mode, so that a test can hold several handles
// to one file at once. A missing file gives a File that is not open, which the caller has to
// check.
File openShared(const std::string& path, FileAccess access = FileAccess::readWrite) {
  return File(path, access, FileShare::shared, FileCreate::openExisting);
}

// Creates the file or empties an existing one. The exclusive share mode means no other handle may
// be open on it, and the handle is closed on return so that the test's own opens meet no conflict.
// A failed ASSERT leaves only this helper; the calling test carries on.
void writeWholeFile(const std::string& path, const std::string& content) {
  File file(path, FileAccess::readWrite, FileShare::exclusive, FileCreate::createAlways);
  ASSERT_TRUE(file.isOpen());
  ASSERT_EQ(writeAt(file.handle(), 0, content.data(), content.size()),
            static_cast<std::int64_t>(content.size()));
}

// Failures come back as marker texts instead of test failures, so the caller's EXPECT_EQ prints
// what went wrong. The negative size has to be caught before the cast, which would turn -1 into an
// enormous length.
std::string readWholeFile(FileHandle file) {
  const std::int64_t size = fileSize(file);
  if (size < 0) return "<no size>";
  std::string content(static_cast<std::size_t>(size), '\0');
  if (readAt(file, 0, content.data(), content.size()) != size) return "<short read>";
  return content;
}

// googletest builds a new fixture for each test, so each one gets its own scratch_. File objects
// local to a test body are destroyed before the fixture, so their handles are closed by the time
// the directory object goes.
class FileTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps googletest from running the test body, so the tests need not
  // check the directory themselves.
  void SetUp() override { ASSERT_TRUE(scratch_.ok()); }
  std::string path(const std::string& name) const { return scratch_.path(name); }
  ScratchDirectory scratch_;
};

// ---------------------------------------------------------------- opening

TEST_F(FileTest, CreateModesFollowTheFileState) {
  // One row gives the state before, the mode used and the state after. In contentAfter an empty
  // string differs from null: the file must exist and hold nothing.
  struct Case {
    const char* name;
    bool existsBefore;
    FileCreate create;
    OpenError expectedError;
    const char* contentAfter;  // null: the file must not exist afterwards
  };
  const Case cases[] = {
      {"openExisting, missing", false, FileCreate::openExisting, OpenError::notFound, nullptr},
      {"openExisting, present", true, FileCreate::openExisting, OpenError::none, "old content"},
      {"createNew, missing", false, FileCreate::createNew, OpenError::none, ""},
      {"createNew, present", true, FileCreate::createNew, OpenError::exists, "old content"},
      {"createAlways, missing", false, FileCreate::createAlways, OpenError::none, ""},
      {"createAlways, present", true, FileCreate::createAlways, OpenError::none, ""},
  };
  int index = 0;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // Each case gets a name of its own, so no file left by an earlier case can change whether this
    // one exists beforehand.
    const std::string name = path("mode" + std::to_string(index++) + ".dbf");
    if (test.existsBefore) writeWholeFile(name, "old content");
    {
      // The block closes this exclusive handle before the content is checked; the shared open
      // below would otherwise be refused.
      File file(name, FileAccess::readWrite, FileShare::exclusive, test.create);
      EXPECT_EQ(file.error(), test.expectedError);
      EXPECT_EQ(file.isOpen(), test.expectedError == OpenError::none);
    }
    // A refused open must leave the disk as it was: "openExisting, missing" may not create the
    // file, and "createNew, present" must still read "old content".
    ASSERT_EQ(fileExists(name.c_str()), test.contentAfter != nullptr);
    if (test.contentAfter != nullptr) {
      File check = openShared(name, FileAccess::readOnly);
      ASSERT_TRUE(check.isOpen());
      EXPECT_EQ(readWholeFile(check.handle()), test.contentAfter);
    }
  }
}

// The errors for a missing directory and for a directory opened as a file are fixed exactly, since
// callers can tell them apart. For a null or empty name only the failure itself is required.
TEST_F(FileTest, OpenRejectsDirectoriesAndBadNames) {
  // createAlways makes a missing file but not a missing directory, so even this mode reports
  // notFound.
  File inMissingDirectory(path("no-such-dir/table.dbf"), FileAccess::readWrite, FileShare::shared,
                          FileCreate::createAlways);
  EXPECT_FALSE(inMissingDirectory.isOpen());
  EXPECT_EQ(inMissingDirectory.error(), OpenError::notFound);

  File directory(scratch_.root().string(), FileAccess::readOnly, FileShare::shared,
                 FileCreate::openExisting);
  EXPECT_FALSE(directory.isOpen()) << "a directory opened as a file";
  EXPECT_EQ(directory.error(), OpenError::accessDenied);

  // The cast gives both list elements the type const char*; a bare nullptr beside a string literal
  // would not let the loop's list type be deduced.
  for (const char* bad : {static_cast<const char*>(nullptr), ""}) {
    const OpenResult result =
        openFile(bad, FileAccess::readOnly, FileShare::shared, FileCreate::openExisting);
    EXPECT_EQ(result.handle, kInvalidFile);
    EXPECT_NE(result.error, OpenError::none);
  }
}

// The link points to a name that does not exist. An open that followed it would find nothing there
// and create the target; createNew must instead see that the link's own name is taken.
TEST_F(FileTest, CreateNewNeverFollowsAPlantedLink) {
  const std::string target = path("target.dbf");
  const std::string link = path("link.dbf");
  std::error_code error;
  std::filesystem::create_symlink(target, link, error);
  // Making symbolic links can need a privilege or a file system that supports them, so a failure
  // here skips the test instead of failing it.
  if (error) GTEST_SKIP() << "cannot make a symbolic link here: " << error.message();

  File file(link, FileAccess::readWrite, FileShare::exclusive, FileCreate::createNew);
  EXPECT_FALSE(file.isOpen());
  EXPECT_EQ(file.error(), OpenError::exists);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(target)))
      << "the link's target was created";
}

// ---------------------------------------------------------------- data

TEST_F(FileTest, PositionedReadsAndWritesRoundTrip) {
  File file(path("data.bin"), FileAccess::readWrite, FileShare::exclusive, FileCreate::createNew);
  ASSERT_TRUE(file.isOpen());
  const FileHandle h = file.handle();

  // The three writes give bytes 0-5 "HEADER", 6-9 zeros and 10-13 "tail", 14 in all. They do not
  // go in file order, which shows that each write obeys its own offset and not a running position.
  EXPECT_EQ(writeAt(h, 0, "HEADER", 6), 6);
  EXPECT_EQ(writeAt(h, 10, "tail", 4), 4);  // leaves a gap that must read as zeros
  EXPECT_EQ(writeAt(h, 2, "AD", 2), 2);     // overwrite inside
  EXPECT_EQ(fileSize(h), 14);
  // The length is passed explicitly because the text contains zero bytes, at which a plain string
  // literal would be cut to "HEADER".
  EXPECT_EQ(readWholeFile(h), std::string("HEADER\0\0\0\0tail", 14));

  char buffer[8] = {};
  // Of the 14 bytes only those at 12 and 13 remain, so a request for 8 returns 2. A short count
  // marks the end of the file; -1 is kept for errors.
  EXPECT_EQ(readAt(h, 12, buffer, sizeof buffer), 2) << "a read past the end is short";
  EXPECT_EQ(std::string(buffer, 2), "il");
  EXPECT_EQ(readAt(h, 14, buffer, sizeof buffer), 0) << "a read at the end moves nothing";
  EXPECT_EQ(readAt(h, 1000, buffer, sizeof buffer), 0);
  EXPECT_EQ(readAt(h, 0, buffer, 0), 0);

  // A large buffer goes through in one call as far as the caller sees.
  std::vector<unsigned char> large(300000);
  // Since 7 is odd, the pattern runs through all 256 byte values before repeating, so a piece of
  // the buffer that landed a few bytes off would show in the comparison.
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<unsigned char>(i * 7);
  ASSERT_EQ(writeAt(h, 14, large.data(), large.size()), static_cast<std::int64_t>(large.size()));
  std::vector<unsigned char> back(large.size());
  ASSERT_EQ(readAt(h, 14, back.data(), back.size()), static_cast<std::int64_t>(back.size()));
  EXPECT_EQ(back, large);
  EXPECT_TRUE(flushFile(h));
}

// Writes three bytes just past 4 GB and reads them back. Offsets are 64 bits wide, and a loss of
// the upper 32 would put the data near the start of the file.
TEST_F(FileTest, OffsetsBeyondFourGigabytes) {
  File file(path("sparse.bin"), FileAccess::readWrite, FileShare::exclusive, FileCreate::createNew);
  ASSERT_TRUE(file.isOpen());
  const std::int64_t beyond = (std::int64_t{1} << 32) + 16;  // the high half of the offset matters
  // Not every file system takes files of this size, so a short write skips the test. On those that
  // support sparse files the gap takes up little space.
  if (writeAt(file.handle(), beyond, "far", 3) != 3)
    GTEST_SKIP() << "file system refuses 4 GB files";
  EXPECT_EQ(fileSize(file.handle()), beyond + 3);
  char buffer[4] = {};
  EXPECT_EQ(readAt(file.handle(), beyond, buffer, 3), 3);
  EXPECT_STREQ(buffer, "far");
  // This offset is 16, the low half of `beyond`. If write and read both dropped the high half, the
  // read above would still find "far"; only the zeros here show that the data did not land at 16.
  EXPECT_EQ(readAt(file.handle(), beyond - (std::int64_t{1} << 32), buffer, 3), 3);
  EXPECT_EQ(std::string(buffer, 3), std::string(3, '\0')) << "the offset lost its high half";
  // Gives back the space at once, in case the file system really stored the 4 GB gap.
  EXPECT_TRUE(truncateFile(file.handle(), 0));
}

// Cuts ten bytes to 4, grows them to 6 and empties the file. The bytes gained by growing must be
// zeros and not the old "45" that stood there before the cut.
TEST_F(FileTest, TruncateSetsTheSizeExactly) {
  File file(path("cut.bin"), FileAccess::readWrite, FileShare::exclusive, FileCreate::createNew);
  ASSERT_TRUE(file.isOpen());
  ASSERT_EQ(writeAt(file.handle(), 0, "0123456789", 10), 10);

  EXPECT_TRUE(truncateFile(file.handle(), 4));
  EXPECT_EQ(readWholeFile(file.handle()), "0123");
  EXPECT_TRUE(truncateFile(file.handle(), 6));  // grows with zeros
  EXPECT_EQ(readWholeFile(file.handle()), std::string("0123\0\0", 6));
  EXPECT_TRUE(truncateFile(file.handle(), 0));
  EXPECT_EQ(fileSize(file.handle()), 0);
  EXPECT_FALSE(truncateFile(file.handle(), -1));
}

// Each refused call has to return its failure value and leave the file alone: -1 for reads, writes
// and sizes, false for the others. Zero would be wrong for a failed read, because it means the end
// of the file.
TEST_F(FileTest, BadHandlesAndArgumentsFailCleanly) {
  writeWholeFile(path("ro.bin"), "read only");
  File readOnly = openShared(path("ro.bin"), FileAccess::readOnly);
  ASSERT_TRUE(readOnly.isOpen());
  char buffer[16] = {};
  EXPECT_EQ(writeAt(readOnly.handle(), 0, "x", 1), -1) << "a read-only handle wrote";
  EXPECT_EQ(readAt(readOnly.handle(), 0, buffer, 4), 4);
  EXPECT_EQ(readAt(readOnly.handle(), -1, buffer, 4), -1);
  EXPECT_EQ(writeAt(readOnly.handle(), -1, "x", 1), -1);
  EXPECT_EQ(readAt(readOnly.handle(), 0, nullptr, 4), -1);
  EXPECT_FALSE(truncateFile(readOnly.handle(), 0));
  // "read only" is 9 bytes long, so this also shows that none of the refused writes extended the
  // file.
  EXPECT_EQ(fileSize(readOnly.handle()), 9) << "a failed truncate changed the file";

  EXPECT_EQ(readAt(kInvalidFile, 0, buffer, 4), -1);
  EXPECT_EQ(writeAt(kInvalidFile, 0, "x", 1), -1);
  EXPECT_EQ(fileSize(kInvalidFile), -1);
  EXPECT_FALSE(truncateFile(kInvalidFile, 0));
  EXPECT_FALSE(flushFile(kInvalidFile));
  EXPECT_FALSE(closeFile(kInvalidFile));

  File closed = openShared(path("ro.bin"));
  ASSERT_TRUE(closed.isOpen());
  // The raw value is copied first because close() resets the member. Nothing may be opened between
  // the two closes: the system could hand out the same handle value again, and the second close
  // would then succeed on another file.
  const FileHandle stale = closed.handle();
  EXPECT_TRUE(closed.close());
  EXPECT_FALSE(closeFile(stale)) << "a handle closed twice";
}

// ---------------------------------------------------------------- names

TEST_F(FileTest, ExistsDeleteAndRename) {
  // The two files have different contents, so after the rename the text under b tells which of
  // them survived.
  const std::string a = path("a.dbf");
  const std::string b = path("b.dbf");
  writeWholeFile(a, "first");
  writeWholeFile(b, "second");

  EXPECT_TRUE(fileExists(a.c_str()));
  EXPECT_FALSE(fileExists(path("missing.dbf").c_str()));
  EXPECT_FALSE(fileExists(scratch_.root().string().c_str())) << "a directory is not a file";
  EXPECT_FALSE(fileExists(nullptr));

  EXPECT_TRUE(renameFile(a.c_str(), b.c_str())) << "rename must replace the target";
  EXPECT_FALSE(fileExists(a.c_str()));
  {
    File moved = openShared(b, FileAccess::readOnly);
    ASSERT_TRUE(moved.isOpen());
    EXPECT_EQ(readWholeFile(moved.handle()), "first");
  }
  // The source vanished with the first rename, so a second one has nothing to move and must fail.
  EXPECT_FALSE(renameFile(a.c_str(), path("c.dbf").c_str()));

  EXPECT_TRUE(deleteFile(b.c_str()));
  EXPECT_FALSE(fileExists(b.c_str()));
  EXPECT_FALSE(deleteFile(b.c_str()));
  EXPECT_FALSE(deleteFile(nullptr));
}

// The upper and lower spellings differ from the real one in the directory as well as in the file
// name, so each part of the path has to match without regard to case, even where the file system
// itself distinguishes it.
TEST_F(FileTest, NamesIgnoreCase) {
  std::error_code error;
  // The standard library is used here so that the directory's real spelling is certain and does
  // not depend on the platform layer under test.
  std::filesystem::create_directory(scratch_.root() / "Sub", error);
  ASSERT_FALSE(error);
  const std::string actual = path("Sub/Mixed.dbf");
  writeWholeFile(actual, "original");
  const std::string upper = path("SUB/MIXED.DBF");
  const std::string lower = path("sub/mixed.dbf");

  EXPECT_TRUE(fileExists(upper.c_str()));
  {
    File byUpper = openShared(upper, FileAccess::readOnly);
    ASSERT_TRUE(byUpper.isOpen()) << static_cast<int>(byUpper.error());
    EXPECT_EQ(readWholeFile(byUpper.handle()), "original");
    // Another spelling is the same file, so its share lock conflicts.
    File exclusive(lower, FileAccess::readWrite, FileShare::exclusive, FileCreate::openExisting);
    // byUpper is still open in shared mode here, so the conflict proves that both spellings
    // reached the same file. A separate file would have given notFound.
    EXPECT_EQ(exclusive.error(), OpenError::sharingViolation);
  }
  {
    File again(lower, FileAccess::readWrite, FileShare::exclusive, FileCreate::createNew);
    // createNew has to compare without case too; on a case-sensitive file system a plain create
    // would succeed and leave two files differing only in spelling.
    EXPECT_EQ(again.error(), OpenError::exists);
  }
  {
    // Replacing by another spelling replaces that file instead of adding one.
    File replaced(upper, FileAccess::readWrite, FileShare::exclusive, FileCreate::createAlways);
    ASSERT_TRUE(replaced.isOpen());
    ASSERT_EQ(writeAt(replaced.handle(), 0, "new", 3), 3);
  }
  // Counts what is really in the directory, past the platform layer. A second spelling created by
  // mistake would make this 2 even if every open through the layer still seemed right.
  const auto entries = [&] {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator(scratch_.root() / "Sub"))
      ++count;
    return count;
  };
  EXPECT_EQ(entries(), 1u);
  {
    File check = openShared(actual, FileAccess::readOnly);
    EXPECT_EQ(readWholeFile(check.handle()), "new");
  }

  // A new name keeps the caller's spelling; renaming onto another spelling
  // of an existing file replaces it.
  writeWholeFile(path("SUB/Other.dbf"), "other");
  // Asked through the standard library with the exact spelling: the file must have gone into the
  // existing "Sub", not into a new "SUB" beside it.
  EXPECT_TRUE(std::filesystem::exists(scratch_.root() / "Sub" / "Other.dbf"));
  // Both names are given in spellings other than the stored ones. Afterwards one entry is left,
  // and it still answers to the name Mixed.dbf.
  EXPECT_TRUE(renameFile(path("sub/OTHER.DBF").c_str(), upper.c_str()));
  EXPECT_EQ(entries(), 1u);
  {
    File check = openShared(actual, FileAccess::readOnly);
    EXPECT_EQ(readWholeFile(check.handle()), "other");
  }
  EXPECT_TRUE(deleteFile(upper.c_str()));
  EXPECT_EQ(entries(), 0u);
}

// A failure becomes a marker text that no real path equals, and the buffer is read only after
// success.
std::string full(const std::string& path) {
  char out[4096];
  return fullPath(path.c_str(), out, sizeof out) ? std::string(out) : std::string("<failed>");
}

// The paths need not exist: resolving works on the text alone. Making a result absolute a second
// time must change nothing.
TEST_F(FileTest, FullPathIsAbsoluteAndLexicallyNormal) {
  const std::string base = full(path("x.dbf"));
  ASSERT_NE(base, "<failed>");
  EXPECT_EQ(full(base), base) << "an absolute normal path must come back unchanged";
  const std::string relative = "qorfox-name.dbf";
  const std::string absolute = full(relative);
  // Fatal on purpose: with a shorter result the unsigned subtraction in the next check would wrap
  // and substr would throw.
  ASSERT_GT(absolute.size(), relative.size());
  EXPECT_EQ(absolute.substr(absolute.size() - relative.size()), relative);
  EXPECT_EQ(full(absolute), absolute);

  const struct {
    const char* messy;
    const char* clean;
  } same[] = {
      {"a/./b/../c.dbf", "a/c.dbf"},
      {"./a/b/c/../../d.dbf", "a/d.dbf"},
      {"a//b.dbf", "a/b.dbf"},
      {"a/b/..", "a"},
  };
  // Both sides go through full(), so the current directory cancels out. In "./a/b/c/../../d.dbf"
  // the two ".." remove c and then b, leaving a/d.dbf; "a/b/.." must come out as "a" without a
  // trailing separator.
  for (const auto& pair : same) {
    SCOPED_TRACE(pair.messy);
    EXPECT_EQ(full(pair.messy), full(pair.clean));
  }

  // Four bytes cannot hold even the 15 characters of the relative name. The function must fail
  // instead of returning a shortened path, which could name another file.
  char tiny[4];
  EXPECT_FALSE(fullPath(relative.c_str(), tiny, sizeof tiny)) << "a cut path was reported whole";
  EXPECT_FALSE(fullPath("", tiny, sizeof tiny));
  EXPECT_FALSE(fullPath(nullptr, tiny, sizeof tiny));
}

// Only a positive number can be expected, as the free space differs by machine. The path of a file
// must work as well as that of a directory.
TEST_F(FileTest, FreeDiskSpaceOfDirectoryAndFile) {
  writeWholeFile(path("f.dbf"), "x");
  EXPECT_GT(freeDiskSpace(scratch_.root().string().c_str()), 0);
  EXPECT_GT(freeDiskSpace(path("f.dbf").c_str()), 0);
}

// ---------------------------------------------------------------- share modes

TEST_F(FileTest, ShareModesDecideASecondOpen) {
  // Two opens get along only when both are shared; one exclusive side, first or second, is enough
  // to refuse the later one.
  struct Case {
    FileShare first;
    FileShare second;
    OpenError expected;
  };
  const Case cases[] = {
      {FileShare::exclusive, FileShare::exclusive, OpenError::sharingViolation},
      {FileShare::exclusive, FileShare::shared, OpenError::sharingViolation},
      {FileShare::shared, FileShare::exclusive, OpenError::sharingViolation},
      {FileShare::shared, FileShare::shared, OpenError::none},
  };
  const std::string name = path("shared.dbf");
  writeWholeFile(name, "content");
  for (const Case& test : cases) {
    SCOPED_TRACE(::testing::Message() << "first " << static_cast<int>(test.first) << ", second "
                                      << static_cast<int>(test.second));
    // Closed at the end of each round; a handle left over would decide the next case in place of
    // its own first open.
    File first(name, FileAccess::readWrite, test.first, FileCreate::openExisting);
    ASSERT_TRUE(first.isOpen());
    // The access asked for must make no difference: a read-only open is refused by the share mode
    // just like a read-write one.
    for (FileAccess access : {FileAccess::readOnly, FileAccess::readWrite}) {
      File second(name, access, test.second, FileCreate::openExisting);
      EXPECT_EQ(second.error(), test.expected);
      EXPECT_EQ(second.isOpen(), test.expected == OpenError::none);
    }
  }
  // Once every holder has closed, an exclusive open goes through.
  File again(name, FileAccess::readWrite, FileShare::exclusive, FileCreate::openExisting);
  EXPECT_TRUE(again.isOpen());
}

// createAlways empties a file, so the share check has to come before the truncation. Were the file
// emptied on opening and the conflict noticed afterwards, the holder would already have lost its
// data.
TEST_F(FileTest, CreateAlwaysAgainstAnExclusiveHolderLeavesTheFileAlone) {
  const std::string name = path("held.dbf");
  writeWholeFile(name, "precious");
  File holder(name, FileAccess::readWrite, FileShare::exclusive, FileCreate::openExisting);
  ASSERT_TRUE(holder.isOpen());
  for (FileShare share : {FileShare::shared, FileShare::exclusive}) {
    File intruder(name, FileAccess::readWrite, share, FileCreate::createAlways);
    EXPECT_EQ(intruder.error(), OpenError::sharingViolation);
  }
  // Read through the holder's own handle, since any other open would be refused while it is held.
  EXPECT_EQ(readWholeFile(holder.handle()), "precious") << "a refused create truncated the file";
}

// ---------------------------------------------------------------- locks

constexpr std::uint64_t kIndexLockByte = 0x7FFFFFFE;
// This offset, like the one above, lies far past the ten bytes of the locked test file: a byte
// range can be locked without any data under it.
constexpr std::uint64_t kMemoLockByte = 0x40000000;

// Adds one small file that every handle opens in shared mode, so that a refusal in these tests
// comes from the byte-range locks and not from the share modes.
class LockTest : public FileTest {
 protected:
  void SetUp() override {
    // Has to run first, because path() depends on the scratch directory it checks.
    FileTest::SetUp();
    name_ = path("locked.dbf");
    writeWholeFile(name_, "0123456789");
  }
  File open(FileAccess access = FileAccess::readWrite) { return openShared(name_, access); }
  std::string name_;
};

// Covers offset up to offset + length - 1, so {95, 6} is bytes 95 to 100.
struct Range {
  std::uint64_t offset;
  std::uint64_t length;
};

// A request is refused as soon as it shares one byte with a range held through another handle.
// Against bytes 100-109, {95, 6} reaches 100 and is refused, while {90, 10} stops at 99 and is
// granted.
TEST_F(LockTest, AnotherHandleIsRefusedOverlapsAndGrantedTheRest) {
  struct Case {
    const char* name;
    Range held;
    Range asked;
    LockResult expected;
  };
  using enum LockResult;
  constexpr std::uint64_t kIndex = kIndexLockByte;
  // Still below 2^63, the limit for a lock. The held 0x100 bytes end at kFar + 0xFF, so the
  // request touches exactly their last byte.
  constexpr std::uint64_t kFar = 0x7FFFFFFF00000000;
  // In the index rows one byte decides: 0x40000000 + 0x3FFFFFFE ends at 0x7FFFFFFD, just below the
  // index byte, and a length one greater ends on it.
  const Case cases[] = {
      {"same byte", {100, 1}, {100, 1}, refused},
      {"overlap at the start", {100, 10}, {95, 6}, refused},
      {"overlap at the end", {100, 10}, {109, 5}, refused},
      {"inside", {100, 10}, {103, 2}, refused},
      {"covering", {100, 10}, {50, 100}, refused},
      {"adjacent before", {100, 10}, {90, 10}, granted},
      {"adjacent after", {100, 10}, {110, 10}, granted},
      {"index lock byte", {kIndex, 1}, {kIndex, 1}, refused},
      {"beside the index lock byte", {kIndex, 1}, {kIndex + 1, 1}, granted},
      {"range ending below the index byte", {kIndex, 1}, {0x40000000, 0x3FFFFFFE}, granted},
      {"range ending on the index byte", {kIndex, 1}, {0x40000000, 0x3FFFFFFF}, refused},
      {"range reaching past the index byte", {0x40000000, 0x3FFFFFFF}, {kIndex, 2}, refused},
      {"memo lock byte", {kMemoLockByte, 1}, {kMemoLockByte, 1}, refused},
      {"far beyond the end of the file", {kFar, 0x100}, {kFar + 0xFF, 1}, refused},
  };
  for (FileAccess secondAccess : {FileAccess::readWrite, FileAccess::readOnly}) {
    for (const Case& test : cases) {
      SCOPED_TRACE(::testing::Message()
                   << test.name
                   << (secondAccess == FileAccess::readOnly ? " (read-only second handle)" : ""));
      // New handles for each case: their destructors release what the case before left locked,
      // including after a failed check.
      File first = open();
      File second = open(secondAccess);
      ASSERT_TRUE(first.isOpen() && second.isOpen());
      ASSERT_EQ(lockRegion(first.handle(), test.held.offset, test.held.length),
                LockResult::granted);
      EXPECT_EQ(lockRegion(second.handle(), test.asked.offset, test.asked.length), test.expected);
      if (test.expected == LockResult::granted) {
        // And the other way round: the second handle, read-only or not,
        // keeps a third one out.
        File third = open();
        EXPECT_TRUE(unlockRegion(second.handle(), test.asked.offset, test.asked.length));
        // The first handle must let go before the second can take the same range. The third then
        // meets a lock whose only holder is the second handle.
        ASSERT_TRUE(unlockRegion(first.handle(), test.held.offset, test.held.length));
        ASSERT_EQ(lockRegion(second.handle(), test.held.offset, test.held.length),
                  LockResult::granted);
        EXPECT_EQ(lockRegion(third.handle(), test.held.offset, test.held.length),
                  LockResult::refused);
      }
    }
  }
}

// Readers of an index share its lock byte; a writer holds it alone. Shared
// holders keep an exclusive one out until the last of them lets go, and an
// exclusive holder keeps shared ones out.
TEST_F(LockTest, SharedLocksKeepOnlyExclusiveOnesOut) {
  using enum LockResult;
  constexpr std::uint64_t kIndex = kIndexLockByte;
  // Only the readers change their access. The writer is opened read-write both times, and its
  // calls name no kind, which asks for an exclusive lock.
  for (FileAccess access : {FileAccess::readWrite, FileAccess::readOnly}) {
    SCOPED_TRACE(access == FileAccess::readOnly ? "read-only handles" : "read-write handles");
    File first = open(access);
    File second = open(access);
    File writer = open();
    ASSERT_TRUE(first.isOpen() && second.isOpen() && writer.isOpen());
    ASSERT_EQ(lockRegion(first.handle(), kIndex, 1, LockKind::shared), granted);
    EXPECT_EQ(lockRegion(second.handle(), kIndex, 1, LockKind::shared), granted);
    EXPECT_EQ(lockRegion(writer.handle(), kIndex, 1), refused);
    ASSERT_TRUE(unlockRegion(first.handle(), kIndex, 1));
    EXPECT_EQ(lockRegion(writer.handle(), kIndex, 1), refused) << "one reader is left";
    ASSERT_TRUE(unlockRegion(second.handle(), kIndex, 1));
    ASSERT_EQ(lockRegion(writer.handle(), kIndex, 1), granted);
    EXPECT_EQ(lockRegion(first.handle(), kIndex, 1, LockKind::shared), refused);
    ASSERT_TRUE(unlockRegion(writer.handle(), kIndex, 1));
    // The refusal just above must leave nothing behind: once the writer is gone, the same handle
    // gets its shared lock.
    EXPECT_EQ(lockRegion(first.handle(), kIndex, 1, LockKind::shared), granted);
    EXPECT_TRUE(unlockRegion(first.handle(), kIndex, 1));
  }
}

// Locks do not nest or merge within a handle. With 100-109 held, {90, 11} touches byte 100 and is
// refused, while the neighbours 99 and 110 are granted as separate locks.
TEST_F(LockTest, TheSameHandleIsRefusedOverlapsWithItsOwnLocks) {
  File file = open();
  ASSERT_TRUE(file.isOpen());
  const FileHandle h = file.handle();
  ASSERT_EQ(lockRegion(h, 100, 10), LockResult::granted);
  EXPECT_EQ(lockRegion(h, 100, 10), LockResult::refused) << "the same range twice";
  EXPECT_EQ(lockRegion(h, 105, 1), LockResult::refused);
  EXPECT_EQ(lockRegion(h, 90, 11), LockResult::refused);
  EXPECT_EQ(lockRegion(h, 110, 1), LockResult::granted);
  EXPECT_EQ(lockRegion(h, 99, 1), LockResult::granted);
  EXPECT_EQ(lockRegion(h, kIndexLockByte, 1), LockResult::granted);

  // The refusals must not have disturbed what is held: a second handle still
  // finds every held byte taken, and the free ones free.
  File other = open();
  // The cast gives all list elements one type, since std::uint64_t need not be unsigned long long
  // on every platform.
  for (std::uint64_t byte :
       {99ull, 100ull, 109ull, 110ull, static_cast<unsigned long long>(kIndexLockByte)}) {
    EXPECT_EQ(lockRegion(other.handle(), byte, 1), LockResult::refused) << "byte " << byte;
  }
  EXPECT_EQ(lockRegion(other.handle(), 111, 1), LockResult::granted);
}

// A range is released only as it was locked: same handle, same offset, same length. Code that
// locks in pieces has to unlock in the same pieces.
TEST_F(LockTest, UnlockMustMatchAHeldRangeExactly) {
  File file = open();
  File other = open();
  const FileHandle h = file.handle();
  ASSERT_EQ(lockRegion(h, 100, 10), LockResult::granted);

  EXPECT_FALSE(unlockRegion(h, 200, 1)) << "never held";
  EXPECT_FALSE(unlockRegion(h, 100, 5)) << "part of a held range";
  EXPECT_FALSE(unlockRegion(h, 100, 11)) << "more than a held range";
  EXPECT_FALSE(unlockRegion(other.handle(), 100, 10)) << "held by another handle";
  EXPECT_FALSE(unlockRegion(h, 100, 0));
  EXPECT_EQ(lockRegion(other.handle(), 100, 1), LockResult::refused) << "a failed unlock released";

  EXPECT_TRUE(unlockRegion(h, 100, 10));
  EXPECT_FALSE(unlockRegion(h, 100, 10)) << "unlocked twice";
  EXPECT_EQ(lockRegion(other.handle(), 100, 10), LockResult::granted);
  // The range now belongs to the other handle, so its former owner is refused like anyone else.
  EXPECT_EQ(lockRegion(h, 100, 10), LockResult::refused);
}

// Covers a holder that goes away without unlocking: both of its ranges must be free as soon as its
// handle is closed at the end of the block.
TEST_F(LockTest, ClosingAHandleReleasesItsLocks) {
  File other = open();
  {
    File holder = open();
    ASSERT_EQ(lockRegion(holder.handle(), kIndexLockByte, 1), LockResult::granted);
    ASSERT_EQ(lockRegion(holder.handle(), 0, 10), LockResult::granted);
    EXPECT_EQ(lockRegion(other.handle(), kIndexLockByte, 1), LockResult::refused);
  }
  EXPECT_EQ(lockRegion(other.handle(), kIndexLockByte, 1), LockResult::granted);
  EXPECT_EQ(lockRegion(other.handle(), 0, 10), LockResult::granted);

  // A new handle that happens to reuse the number starts with no locks.
  File reopened = open();
  EXPECT_EQ(lockRegion(reopened.handle(), 20, 1), LockResult::granted);
}

TEST_F(LockTest, InvalidRangesAndHandles) {
  File file = open();
  const FileHandle h = file.handle();
  // Lockable bytes run from 0 to 2^63 - 1, so kTop is the first offset that is out of range.
  constexpr std::uint64_t kTop = std::uint64_t{1} << 63;
  // The end must be checked without overflow: for {~0, 2} the sum wraps round to 1 and looks
  // small. {1, kTop} is too long by one byte, since its last byte would be 2^63 itself.
  const struct {
    const char* name;
    Range range;
    LockResult expected;
  } cases[] = {
      {"empty range", {100, 0}, LockResult::invalidArgument},
      {"starts at 2^63", {kTop, 1}, LockResult::invalidArgument},
      {"runs past 2^63", {kTop - 1, 2}, LockResult::invalidArgument},
      {"wraps around", {~std::uint64_t{0}, 2}, LockResult::invalidArgument},
      {"huge length", {1, kTop}, LockResult::invalidArgument},
      {"last byte below 2^63", {kTop - 1, 1}, LockResult::granted},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(lockRegion(h, test.range.offset, test.range.length), test.expected);
  }

  // The largest range there is: all of it, and nothing else fits beside it.
  ASSERT_TRUE(unlockRegion(h, kTop - 1, 1));
  // Works only because the lock on the last byte was just released; this handle would be refused
  // an overlap with its own lock. From offset 0 a length of 2^63 ends exactly on the last valid
  // byte.
  ASSERT_EQ(lockRegion(h, 0, kTop), LockResult::granted);
  File other = open();
  EXPECT_EQ(lockRegion(other.handle(), kTop - 1, 1), LockResult::refused);
  EXPECT_EQ(lockRegion(other.handle(), 0x12345678, 1), LockResult::refused);
  EXPECT_TRUE(unlockRegion(h, 0, kTop));
  EXPECT_EQ(lockRegion(other.handle(), kTop - 1, 1), LockResult::granted);

  EXPECT_EQ(lockRegion(kInvalidFile, 0, 1), LockResult::badHandle);
  File closed = open();
  // Copied before the close, as close() resets the member. A stale handle must give badHandle, not
  // refused, which a caller could take for a lock worth waiting for.
  const FileHandle stale = closed.handle();
  closed.close();
  EXPECT_EQ(lockRegion(stale, 0, 1), LockResult::badHandle);
  EXPECT_FALSE(unlockRegion(stale, 0, 1));
}

}  // namespace
}  // namespace qf::platform
