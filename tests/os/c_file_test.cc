// The C-level file layer of index and work files: creation flags, share
// modes shared with the table files' layer, I/O, names and temporary files.
#include "os/c_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "os/os_error.h"
#include "os/os_file.h"
#include "os/os_test_util.h"
#include "support/forked_child.h"
#include "support/temp_dir.h"

namespace tblkit {
namespace {

using testing_support::TempDir;

// Exercises the handle-based file calls against real files and checks both the return value and,
// for many failures, the code that FileLastResult gives. FileOpen takes the wanted access first
// and the access denied to others second, in the same bits, so kRW serves in both places: as the
// second argument it shuts everyone else out, and 0 there denies nothing. Several cases also open
// the same path through OsHandle, because the two layers must honour each other's locks.
constexpr unsigned kRW = kShareRead | kShareWrite;

// Follows one file through its life: missing, created, cut, refused by kCreateNew because it
// exists, and emptied by kCreateTruncate.
TEST(CFileTest, CreationFlags) {
  TempDir dir;
  const std::string path = dir.File("x.ndx");
  EXPECT_EQ(FileOpen(path.c_str(), kRW, 0, FileCreate::kOpenExisting), -1);
  EXPECT_EQ(FileLastResult(), kOsFileNotFound);
  int16_t h = FileOpen(path.c_str(), kRW, 0, FileCreate::kCreateNew);
  ASSERT_GE(h, 0);
  EXPECT_EQ(FileWrite(h, "abcdef", 6), 6);
  EXPECT_EQ(FileSeek(h, 2), 2);
  char buf[8] = {};
  // Four bytes remain after offset 2 of six. The zeroed buffer supplies the NUL for the string
  // comparison below.
  EXPECT_EQ(FileRead(h, buf, 8), 4);  // short at the end of the file
  EXPECT_EQ(std::string(buf), "cdef");
  EXPECT_EQ(FileTruncate(h, 3), 0);
  EXPECT_EQ(FileClose(h), 0);
  EXPECT_EQ(testing_support::ReadFileBytes(path).size(), 3u);
  EXPECT_EQ(FileOpen(path.c_str(), kRW, 0, FileCreate::kCreateNew), -1);
  h = FileOpen(path.c_str(), kRW, 0, FileCreate::kCreateTruncate);
  ASSERT_GE(h, 0);
  EXPECT_EQ(FileClose(h), 0);
  EXPECT_EQ(testing_support::ReadFileBytes(path).size(), 0u);
  EXPECT_EQ(FileSeek(h, 0), -1);  // closed
  ASSERT_EQ(mkdir(dir.File("d.ndx").c_str(), 0755), 0);
  // Opening a directory for reading can succeed at the system level, so the layer has to refuse it
  // itself and report access denied.
  EXPECT_EQ(FileOpen(dir.File("d.ndx").c_str(), kShareRead, 0, FileCreate::kOpenExisting), -1);
  EXPECT_EQ(FileLastResult(), kOsAccessDenied);
}

// Conflicts are checked in both directions: an open that denies everything blocks later opens of
// either layer, and an earlier writer blocks an open that would deny writing.
TEST(CFileTest, ShareModesHoldAgainstTableFileOpens) {
  TempDir dir;
  const std::string path = dir.File("x.ndx");
  testing_support::WriteFileBytes(path, std::vector<unsigned char>(10, 'k'));
  int16_t h = FileOpen(path.c_str(), kRW, kRW, FileCreate::kOpenExisting);
  ASSERT_GE(h, 0);
  EXPECT_EQ(OsHandle(path, kModeSharedRead).result(), kOsSharingViolation);
  EXPECT_EQ(FileOpen(path.c_str(), kShareRead, 0, FileCreate::kOpenExisting), -1);
  EXPECT_EQ(FileLastResult(), kOsSharingViolation);
  // A refused replace leaves the file whole.
  EXPECT_EQ(FileOpen(path.c_str(), kRW, 0, FileCreate::kCreateTruncate), -1);
  EXPECT_EQ(testing_support::ReadFileBytes(path).size(), 10u);
  FileClose(h);
  OsHandle shared(path, kModeSharedWrite);
  ASSERT_TRUE(shared.ok());
  // The handle above has write access, which this open would have to deny, so it fails. The next
  // open denies nothing and can live beside the writer.
  h = FileOpen(path.c_str(), kShareRead, kShareWrite, FileCreate::kOpenExisting);  // deny write
  EXPECT_EQ(h, -1);
  h = FileOpen(path.c_str(), kShareRead, 0, FileCreate::kOpenExisting);
  EXPECT_GE(h, 0);
  FileClose(h);
}

// A plain read-only open of a FIFO waits until a writer appears. The open runs in a child process
// with a limited wait, so a blocking open fails this test instead of hanging the whole run. The
// child reports through its exit code, 0 meaning refused with the right error.
TEST(CFileTest, FifoIsRefusedWithoutBlocking) {
  TempDir dir;
  const std::string fifo = dir.File("pipe.ndx");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  testing_support::ForkedChild child([&](testing_support::ParentEnd&) {
    return FileOpen(fifo.c_str(), kShareRead, 0, FileCreate::kOpenExisting) == -1 &&
                   FileLastResult() == kOsAccessDenied
               ? 0
               : 1;
  });
  EXPECT_EQ(child.Wait(10000), 0);
}

// Two files are open at once to show that their names differ. Others may read a temporary file
// while it is open but not write to it.
TEST(CFileTest, TemporaryFilesAreNewAndDenyWriting) {
  std::string a, b;
  int16_t ha = FileCreateTemp(&a);
  int16_t hb = FileCreateTemp(&b);
  ASSERT_GE(ha, 0);
  ASSERT_GE(hb, 0);
  EXPECT_NE(a, b);
  EXPECT_TRUE(FileExists(a.c_str()));
  EXPECT_EQ(OsHandle(a, kModeSharedWrite).result(), kOsSharingViolation);
  EXPECT_TRUE(OsHandle(a, kModeSharedRead).ok());
  FileClose(ha);
  FileClose(hb);
  // Both handles are closed by now, so the rename and the deletions act on the names alone.
  EXPECT_EQ(FileRename(a.c_str(), (a + ".moved").c_str()), 0);
  EXPECT_FALSE(FileExists(a.c_str()));
  EXPECT_EQ(FileDelete((a + ".moved").c_str()), 0);
  EXPECT_EQ(FileDelete(b.c_str()), 0);
  EXPECT_FALSE(FileExists(b.c_str()));
  EXPECT_EQ(FileDelete(b.c_str()), -1);
  EXPECT_EQ(FileLastResult(), kOsFileNotFound);
  EXPECT_FALSE(FileExists(nullptr));
}

// In each case the three parts joined give the original path. The directory keeps its trailing
// slash, and the extension keeps its dot.
TEST(CFileTest, SplitPathTakesDirectoryBaseAndLastExtension) {
  struct Case {
    const char* path;
    const char* directory;
    const char* base;
    const char* extension;
  };
  // The dot in "dir.d/name" belongs to the directory, so the name has no extension. In "a/b.c.d"
  // the last dot splits, which leaves "b.c" as the base.
  const Case cases[] = {
      {"/srv/data/NAME.NDX", "/srv/data/", "NAME", ".NDX"},
      {"name.ndx", "", "name", ".ndx"},
      {"dir.d/name", "dir.d/", "name", ""},
      {"a/b.c.d", "a/", "b.c", ".d"},
      {"/", "/", "", ""},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    PathParts p = SplitPath(c.path);
    EXPECT_EQ(p.directory, c.directory) << c.path;
    EXPECT_EQ(p.base, c.base) << c.path;
    EXPECT_EQ(p.extension, c.extension) << c.path;
  }
}

}  // namespace
}  // namespace tblkit
