// The file layer on its own: names, object sharing, the page cache and
// temporary files. These run on the test executable's own copy of the layer.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform_fixture.h"
#include "support/table_builder.h"
#include "file/file_names.h"
#include "file/file_object.h"

namespace qf::file {
namespace {

// Emptied on every call, so files left by an earlier run cannot satisfy or break a test. Tests
// that use the same name would delete each other's files. The result ends in a slash, so callers
// append a file name directly.
std::string scratchDirectory(const char* name) {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "qorfox-tests" / ("file-layer-" + std::string(name));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string() + "/";
}

TEST(FileNames, DefaultExtension) {
  // Where names keep their case (Linux) an extension follows the name's
  // case; elsewhere (Windows) every name is upper case.
  bool keep = platform::fileNamesKeepCase();
  struct Case {
    const char* name;
    const char* kept;
    const char* upper;
  };
  // A dot in a folder name is no extension, a bare trailing dot counts as none, and trailing
  // spaces are dropped. Where case is kept, the added extension turns lower case for people and
  // t1, but stays as passed for People, WALL and 123: one capital, or no letter at all, is enough
  // to leave it alone.
  const Case cases[] = {
      {"people", "people.dbf", "PEOPLE.DBF"},
      {"people.", "people.dbf", "PEOPLE.DBF"},
      {"people.tab", "people.tab", "PEOPLE.TAB"},
      {"dir.x/people", "dir.x/people.dbf", "DIR.X/PEOPLE.DBF"},
      {"dir.x\\people", "dir.x\\people.dbf", "DIR.X\\PEOPLE.DBF"},
      {"people  ", "people.dbf", "PEOPLE.DBF"},
      {"a/b.c/d.e", "a/b.c/d.e", "A/B.C/D.E"},
      {"People", "People.DBF", "PEOPLE.DBF"},
      {"WALL", "WALL.DBF", "WALL.DBF"},
      {"t1", "t1.dbf", "T1.DBF"},
      {"123", "123.DBF", "123.DBF"},
  };
  for (const Case& c : cases) {
    char result[kPathCapacity];
    defaultExtension(result, c.name, ".DBF");
    EXPECT_STREQ(result, keep ? c.kept : c.upper) << c.name;
  }
  char result[kPathCapacity];
  // An extension passed without its dot gets one.
  defaultExtension(result, "x", "fpt");
  EXPECT_STREQ(result, keep ? "x.fpt" : "X.FPT");
  std::string longName(300, 'a');
  defaultExtension(result, longName.c_str(), ".DBF");
  EXPECT_EQ(std::string(result), std::string(255, keep ? 'a' : 'A')) << "cut to 255 characters, no room for the extension";
}

TEST(FileNames, NamePartAndSamePath) {
  struct Case {
    const char* name;
    bool keepDirectory, keepExtension;
    const char* result;
  };
  // Results are upper case on every system. A base name is cut to eight characters, and the cut
  // takes the extension with it even when it was asked for: averylongname.dbf gives AVERYLON,
  // while people.dbf keeps .DBF. A drive prefix goes with the directory, and the dot in /da.ta
  // does not start an extension.
  const Case cases[] = {
      {"c:\\data\\people.dbf", false, false, "PEOPLE"},
      {"c:\\data\\people.dbf", false, true, "PEOPLE.DBF"},
      {"/data/averylongname.dbf", false, false, "AVERYLON"},
      {"/data/averylongname.dbf", false, true, "AVERYLON"},
      {"/data/people.dbf", true, false, "/DATA/PEOPLE"},
      {"/da.ta/people", true, false, "/DA.TA/PEOPLE"},
      {"x:name  ", false, false, "NAME"},
  };
  for (const Case& c : cases) {
    char result[kPathCapacity];
    namePart(result, c.name, c.keepDirectory, c.keepExtension);
    EXPECT_STREQ(result, c.result) << c.name << " " << c.keepDirectory << c.keepExtension;
  }
  EXPECT_TRUE(samePath("C:\\Data\\x.dbf", "c:\\DATA\\X.DBF"));
  // Two edge cases of the comparison: a backslash matches a space, yet a trailing space still
  // makes a different path.
  EXPECT_TRUE(samePath("a\\b", "A B"));
  EXPECT_FALSE(samePath("a.dbf", "a.dbf "));
  EXPECT_TRUE(isNameCharacter('_'));
  EXPECT_FALSE(isNameCharacter('-'));
  EXPECT_TRUE(isPathCharacter(':'));
}

// Names on a system whose file names are UTF-8: only ASCII letters fold, so
// the bytes of other characters reach the file system as given, and paths
// that differ in them are different files.
// The files that go with a table take the case of its extension.
TEST(FileNames, SiblingsFollowTheTablesExtension) {
  bool keep = platform::fileNamesKeepCase();
  struct Case {
    const char* table;
    const char* kept;
    const char* upper;
  };
  // The case of the extension decides, not that of the name: t.DBF gives t.FPT. A mixed one such
  // as Dbf leads to upper case, and wall, which has no extension, gets a lower-case one.
  const Case cases[] = {
      {"/d/t.dbf", "/d/t.fpt", "/d/T.FPT"},  {"/d/T.DBF", "/d/T.FPT", "/d/T.FPT"},
      {"/d/t.DBF", "/d/t.FPT", "/d/T.FPT"},  {"/d.x/wall", "/d.x/wall.fpt", "/d.x/WALL.FPT"},
      {"c:wall.Dbf", "c:wall.FPT", "C:WALL.FPT"},
  };
  for (const Case& c : cases) {
    char result[kPathCapacity];
    siblingPath(result, c.table, ".FPT");
    if (keep) {
      EXPECT_STREQ(result, c.kept) << c.table;
    } else {
      // Here the folder may come back in either case, so the comparison ignores case; the branch
      // above compares byte for byte.
      EXPECT_TRUE(samePath(result, c.upper)) << c.table << " -> " << result;
    }
  }
}

TEST(FileNames, Utf8NamesKeepTheirBytes) {
  if (platform::fixture::kWindows) GTEST_SKIP() << "file names are in the ANSI set there";
  char result[kPathCapacity];
  // E2 82 AC is the euro sign; as code page 1252, E2 would be a lower-case letter.
  defaultExtension(result, "\xC3\xBCtf8/\xE2\x82\xAC/t", ".dbf");
  EXPECT_STREQ(result, "\xC3\xBCtf8/\xE2\x82\xAC/t.dbf");
  // E2 and C2 differ by 0x20, just as a and A do, so a fold that went beyond ASCII would take
  // these two paths for one.
  EXPECT_FALSE(samePath("/a/\xE2\x82\xAC", "/a/\xC2\x82\xAC"));
  EXPECT_TRUE(samePath("/a/\xE2\x82\xACx", "/A/\xE2\x82\xACX"));
}

// The path a file object keeps is the one on disk: folders and names found
// ignoring ASCII case are spelt as they exist, and UTF-8 bytes are unchanged.
TEST(FileLayer, TheKeptPathIsTheOneThatExists) {
  if (platform::fixture::kWindows) GTEST_SKIP() << "names there ignore case; the system spells the path";
  std::string dir = scratchDirectory("names");
  struct Case {
    const char* onDisk;
    const char* asked;
  };
  // Both paths need a folder part: the code below takes the last slash of each without checking
  // that there is one. In the second case only ASCII letters differ in case, since the other bytes
  // have to match exactly.
  const Case cases[] = {
      {"Mixed/Case.dat", "MIXED/CASE.DAT"},
      {"\xC3\xBCtf8/\xC3\xA4/\xE2\x82\xAC.dat", "\xC3\xBCTF8/\xC3\xA4/\xE2\x82\xAC.DAT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.onDisk);
    std::filesystem::path real = std::filesystem::u8path(dir + c.onDisk);
    std::filesystem::create_directories(real.parent_path());
    test::writeFileBytes(dir + c.onDisk, {1, 2, 3});
    char kept[kPathCapacity] = {};
    // The last argument receives the path the file layer settled on, which is what this test
    // compares.
    FileObject* file = openFile((dir + c.asked).c_str(), kOpenShared | kOpenSilent, kept);
    ASSERT_TRUE(isOpenFile(file));
    EXPECT_EQ(std::filesystem::u8path(kept), std::filesystem::u8path(dir + c.onDisk).lexically_normal());
    EXPECT_EQ(fileSizeOf(file), 3);
    fileClose(file);
    // A new file in an existing folder: the folder as on disk, the name as given.
    std::string made = std::string(c.asked) + ".NEW";
    // MIXED/CASE.DAT.NEW does not exist yet, so the folder is found as Mixed while the name has no
    // spelling on disk to follow: the kept path must end in Mixed/CASE.DAT.NEW.
    file = openFile((dir + made).c_str(), kOpenCreateReplace | kOpenSilent, kept);
    ASSERT_TRUE(isOpenFile(file));
    fileClose(file);
    std::string folderOnDisk(c.onDisk, static_cast<std::size_t>(std::strrchr(c.onDisk, '/') - c.onDisk));
    EXPECT_EQ(std::filesystem::u8path(kept),
              std::filesystem::u8path(dir + folderOnDisk + std::strrchr(c.asked, '/') + ".NEW").lexically_normal());
  }
}

// Opens with the same path and flags return one object and add to its use count, so each open
// needs its own close. The first close only lowers the count, the second ends the object, and a
// third is refused.
TEST(FileLayer, SamePathTaskAndFlagsShareOneObject) {
  std::string dir = scratchDirectory("share");
  test::writeFileBytes(dir + "T.DAT", std::vector<std::uint8_t>(10, 'x'));
  FileObject* a = openFile((dir + "T.DAT").c_str(), kOpenShared | kOpenSilent);
  FileObject* b = openFile((dir + "T.DAT").c_str(), kOpenShared | kOpenSilent);
  ASSERT_TRUE(isOpenFile(a));
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->useCount, 2);
  EXPECT_EQ(fileClose(b), 0);
  char byte = 0;
  EXPECT_EQ(readAt(a, 3, &byte, 1), 1) << "still open after one close";
  EXPECT_EQ(fileClose(a), 0);
  EXPECT_EQ(fileClose(a), -1) << "no longer in the list";
}

TEST(FileLayer, DirectWriteOfZeroBytesTruncates) {
  std::string dir = scratchDirectory("truncate");
  test::writeFileBytes(dir + "T.DAT", std::vector<std::uint8_t>(100, 'x'));
  FileObject* file = openFile((dir + "T.DAT").c_str(), kOpenShared | kOpenSilent);
  ASSERT_TRUE(isOpenFile(file));
  EXPECT_EQ(file->mode, kDirectMode);
  // A write of no bytes sets the file's length to the current position, so the seek to 40 chooses
  // the new size. The null buffer is fine because nothing is read from it.
  fileSeek(file, 40, 0);
  EXPECT_EQ(fileWrite(file, nullptr, 0), 0);
  EXPECT_EQ(fileSizeOf(file), 40);
  fileClose(file);
  EXPECT_EQ(std::filesystem::file_size(dir + "T.DAT"), 40u);
}

// Creating a file gives cached mode, where the shared opens in the tests above are direct. The
// test writes more than the cache can hold, reads it back through evicted pages, then shrinks the
// file and checks what the close leaves on disk.
TEST(FileLayer, CachedFileSurvivesEvictionAndShrinks) {
  std::string dir = scratchDirectory("cache");
  FileObject* file = openFile((dir + "C.DAT").c_str(), kOpenCreateReplace | kOpenSilent);
  ASSERT_TRUE(isOpenFile(file));
  EXPECT_EQ(file->mode, kCachedMode);
  // 100 pages of distinct bytes: far more than the cache holds.
  std::vector<std::uint8_t> data(100 * kPageSize + 17);
  // i * 7 alone repeats every 256 bytes and would make all 1024-byte blocks equal. Adding i / 1024
  // shifts each block by one: byte 0 is 0 and byte 1024 is 1, so a page returned in place of its
  // neighbour shows up.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + i / 1024);
  EXPECT_EQ(writeAt(file, 0, data.data(), data.size()), static_cast<std::int64_t>(data.size()));
  EXPECT_LE(file->cache->pagesInUse, kCachePages);
  std::vector<std::uint8_t> back(data.size());
  EXPECT_EQ(readAt(file, 0, back.data(), back.size()), static_cast<std::int64_t>(back.size()));
  EXPECT_EQ(back, data);
  // Reading past the logical end stops there.
  EXPECT_EQ(readAt(file, static_cast<std::int64_t>(data.size()) - 5, back.data(), 100), 5);
  // Shrinking: only the bytes below the new size reach the disk.
  fileSeek(file, 2500, 0);
  EXPECT_EQ(fileWrite(file, nullptr, 0), 0);
  EXPECT_EQ(fileSizeOf(file), 2500);
  // Writes 1, 2, 3 at 2400 to 2402, inside the shortened file, to show that it still takes writes.
  // That is why the comparison with the original data stops at 2400 and byte 2401 must be 2.
  std::uint8_t tail[3] = {1, 2, 3};
  writeAt(file, 2400, tail, 3);
  EXPECT_EQ(fileClose(file), 0);
  std::vector<std::uint8_t> onDisk = test::readFileBytes(dir + "C.DAT");
  ASSERT_EQ(onDisk.size(), 2500u);
  EXPECT_TRUE(std::equal(onDisk.begin(), onDisk.begin() + 2400, data.begin()));
  EXPECT_EQ(onDisk[2401], 2);
}

TEST(FileLayer, CachedWritesInAnyOrderReachTheDisk) {
  std::string dir = scratchDirectory("order");
  FileObject* file = openFile((dir + "R.DAT").c_str(), kOpenCreateReplace | kOpenSilent);
  ASSERT_TRUE(isOpenFile(file));
  // Pages written out of order, some twice, with runs of neighbours among them:
  // evictions write runs of dirty pages together.
  std::vector<std::uint8_t> expected(90 * kPageSize, 0);
  // A fixed seed gives the same order of writes in every run, so a failure can be repeated.
  std::uint32_t seed = 12345;
  for (int step = 0; step < 400; ++step) {
    seed = seed * 1103515245u + 12345u;
    // The low bits of such a generator repeat in short cycles, so the page is taken from higher
    // ones.
    std::size_t page = (seed >> 8) % 90;
    std::size_t offset = page * kPageSize + (seed >> 20) % 900;
    std::uint8_t bytes[200];
    // The step number marks the bytes, so where writes overlap the disk shows whether the later
    // one won.
    for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(step);
    ASSERT_EQ(writeAt(file, static_cast<std::int64_t>(offset), bytes, sizeof bytes), 200);
    std::copy(bytes, bytes + 200, expected.begin() + static_cast<std::ptrdiff_t>(offset));
  }
  // Taken before the close, because the file ends at its highest written byte and may be shorter
  // than expected. Only that length is compared, and gaps no step touched must read as zeros.
  std::int64_t size = fileSizeOf(file);
  EXPECT_EQ(fileClose(file), 0);
  std::vector<std::uint8_t> onDisk = test::readFileBytes(dir + "R.DAT");
  ASSERT_EQ(static_cast<std::int64_t>(onDisk.size()), size);
  EXPECT_TRUE(std::equal(onDisk.begin(), onDisk.end(), expected.begin()));
}

TEST(FileLayer, OpenModesAndTheirErrors) {
  std::string dir = scratchDirectory("modes");
  std::string name = dir + "M.DAT";
  // A plain shared open does not create a missing file.
  EXPECT_FALSE(isOpenFile(openFile(name.c_str(), kOpenShared | kOpenSilent)));
  FileObject* created = openFile(name.c_str(), kOpenCreateNew | kOpenSilent);
  ASSERT_TRUE(isOpenFile(created));
  EXPECT_FALSE(isOpenFile(openFile(name.c_str(), kOpenCreateNew | kOpenSilent))) << "create-new never replaces";
  fileClose(created);
  FileObject* exclusive = openFile(name.c_str(), kOpenExclusive | kOpenSilent);
  ASSERT_TRUE(isOpenFile(exclusive));
  // Differing flags rule out sharing the object already open, so this is a second open of the file
  // and the exclusive one blocks it.
  EXPECT_FALSE(isOpenFile(openFile(name.c_str(), kOpenShared | kOpenSilent))) << "sharing violation";
  fileClose(exclusive);
  FileObject* readOnly = openFile(name.c_str(), kOpenShared | kOpenReadOnly | kOpenSilent);
  ASSERT_TRUE(isOpenFile(readOnly));
  EXPECT_EQ(fileWrite(readOnly, "x", 1), -1);
  fileClose(readOnly);
}

TEST(FileLayer, TemporaryFilesAreAlwaysNew) {
  std::string dir = scratchDirectory("temp");
  char name[kPathCapacity];
  // The buffer works both ways: it goes in as folder and prefix and comes back as the full name,
  // eight characters after the folder. It must therefore be filled again before the second call.
  std::snprintf(name, sizeof name, "%sQT", dir.c_str());
  FileObject* first = createTemporaryFile(name);
  ASSERT_TRUE(isOpenFile(first));
  std::string firstName = name;
  EXPECT_EQ(firstName.size(), dir.size() + 8);
  std::snprintf(name, sizeof name, "%sQT", dir.c_str());
  // The first file is still open here, so its name is taken and another has to be found.
  FileObject* second = createTemporaryFile(name);
  ASSERT_TRUE(isOpenFile(second));
  EXPECT_NE(firstName, std::string(name)) << "a name in use is skipped";
  fileClose(first);
  fileClose(second);
}

TEST(FileLayer, SequentialReaderStartsAnywhere) {
  std::string dir = scratchDirectory("seq");
  std::vector<std::uint8_t> data(5000);
  // 251 is prime, so the pattern does not line up with blocks of a power of two: bytes 2048 apart
  // differ, and a block skipped or read twice would be noticed.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i % 251);
  test::writeFileBytes(dir + "S.DAT", data);
  FileObject* file = openFile((dir + "S.DAT").c_str(), kOpenShared | kOpenSilent);
  ASSERT_TRUE(isOpenFile(file));
  SequentialReader reader(file, 1500, 2048);
  std::vector<std::uint8_t> out(4000);
  EXPECT_EQ(reader.read(out.data(), 700), 700u);
  // Starting at 1500, the first read ends at 2200, which leaves 2800 of the 5000 bytes. Asking for
  // more returns just those, 3500 in all.
  EXPECT_EQ(reader.read(out.data() + 700, 4000), 2800u);
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 3500, data.begin() + 1500));
  fileClose(file);
}

}  // namespace
}  // namespace qf::file
