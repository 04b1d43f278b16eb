// Share modes between two opens of one file: in one process, across
// processes, and under racing opens.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "os/os_error.h"
#include "os/os_file.h"
#include "os/share_mode.h"
#include "os/os_test_util.h"
#include "support/forked_child.h"
#include "support/temp_dir.h"

namespace tblkit {
namespace {

using testing_support::ForkedChild;
using testing_support::ParentEnd;
using testing_support::TempDir;

constexpr uint16_t kDenyWriteRW = kModeReadWrite | kModeDenyWrite | kModeNoInherit;  // 0x00A2
constexpr uint16_t kDenyWriteRO = kModeReadOnly | kModeDenyWrite | kModeNoInherit;   // 0x00A0

std::string MakeFile(const TempDir& dir, const std::string& content = "0123456789") {
  std::string path = dir.File("t.dbf");
  testing_support::WriteFileBytes(path, std::vector<unsigned char>(content.begin(), content.end()));
  return path;
}

struct Pair {
  uint16_t first, second;
  bool secondOpens;
};

// Every combination of the modes the library uses (exclusive, shared
// read-only, shared read-write) and the deny-write modes.
const Pair kPairs[] = {
    {kModeExclusive, kModeExclusive, false},  {kModeExclusive, kModeSharedRead, false},
    {kModeExclusive, kModeSharedWrite, false}, {kModeExclusive, kDenyWriteRW, false},
    {kModeExclusive, kDenyWriteRO, false},     {kModeSharedRead, kModeExclusive, false},
    {kModeSharedRead, kModeSharedRead, true},  {kModeSharedRead, kModeSharedWrite, true},
    {kModeSharedRead, kDenyWriteRW, true},     {kModeSharedRead, kDenyWriteRO, true},
    {kModeSharedWrite, kModeExclusive, false}, {kModeSharedWrite, kModeSharedRead, true},
    {kModeSharedWrite, kModeSharedWrite, true}, {kModeSharedWrite, kDenyWriteRW, false},
    {kModeSharedWrite, kDenyWriteRO, false},   {kDenyWriteRW, kModeExclusive, false},
    {kDenyWriteRW, kModeSharedRead, true},     {kDenyWriteRW, kModeSharedWrite, false},
    {kDenyWriteRW, kDenyWriteRW, false},       {kDenyWriteRW, kDenyWriteRO, false},
    {kDenyWriteRO, kModeExclusive, false},     {kDenyWriteRO, kModeSharedRead, true},
    {kDenyWriteRO, kModeSharedWrite, false},   {kDenyWriteRO, kDenyWriteRW, false},
    {kDenyWriteRO, kDenyWriteRO, true},
};

TEST(ShareModeTest, SecondOpenInTheSameProcessFollowsTheFirstOpensShareMode) {
  TempDir dir;
  std::string path = MakeFile(dir);
  for (const Pair& p : kPairs) {
    OsHandle first(path, p.first);
    ASSERT_TRUE(first.ok());
    OsHandle second(path, p.second);
    EXPECT_EQ(second.result(), p.secondOpens ? kOsOk : kOsSharingViolation)
        << std::hex << "first 0x" << p.first << " second 0x" << p.second;
  }
}

TEST(ShareModeTest, SecondOpenInAnotherProcessFollowsTheFirstOpensShareMode) {
  TempDir dir;
  std::string path = MakeFile(dir);
  for (const Pair& p : kPairs) {
    if (p.first == kDenyWriteRO || p.first == kDenyWriteRW) continue;  // the library's modes suffice
    ForkedChild child([&](ParentEnd& link) {
      OsHandle held(path, p.first);
      if (!held.ok()) return 1;
      link.Send('O');
      char c;
      link.Receive(&c, 10000);  // hold until the parent has tried
      return 0;
    });
    ASSERT_TRUE(child.Expect('O', 10000));
    {
      OsHandle second(path, p.second);
      EXPECT_EQ(second.result(), p.secondOpens ? kOsOk : kOsSharingViolation)
          << std::hex << "first 0x" << p.first << " second 0x" << p.second;
    }
    child.Send('X');
    ASSERT_EQ(child.Wait(10000), 0);
    // The child's exit closed its open, which ends its share mode.
    OsHandle after(path, p.second);
    EXPECT_TRUE(after.ok());
  }
}

TEST(ShareModeTest, ClosingOneOpenEndsOnlyItsOwnShareMode) {
  TempDir dir;
  std::string path = MakeFile(dir);
  OsHandle a(path, kModeSharedWrite);
  OsHandle b(path, kModeSharedWrite);
  ASSERT_TRUE(a.ok() && b.ok());
  a.Close();
  EXPECT_EQ(OsHandle(path, kModeExclusive).result(), kOsSharingViolation);
  b.Close();
  OsHandle exclusive(path, kModeExclusive);
  ASSERT_TRUE(exclusive.ok());
  EXPECT_EQ(OsHandle(path, kModeSharedRead).result(), kOsSharingViolation);
  exclusive.Close();
  EXPECT_TRUE(OsHandle(path, kModeSharedRead).ok());
}

TEST(ShareModeTest, DeniedReplaceLeavesTheFileWhole) {
  TempDir dir;
  std::string path = MakeFile(dir, "keep these bytes");
  {
    OsHandle holder(path, kModeExclusive);
    ASSERT_TRUE(holder.ok());
    OsHandle replace(path, kModeSharedWrite, kCreateOrReplace);
    EXPECT_EQ(replace.result(), kOsSharingViolation);
    EXPECT_EQ(testing_support::ReadFileBytes(path).size(), 16u);
  }
  OsHandle replace(path, kModeExclusive, kCreateOrReplace);
  ASSERT_TRUE(replace.ok());
  EXPECT_EQ(testing_support::ReadFileBytes(path).size(), 0u);
}

// An open that denies nothing turns into one that denies every other open
// only while it is the file's one open, and keeps that through a rename.
TEST(ShareModeTest, DenyOthersSucceedsOnlyForTheOneOpenAndHoldsThroughRename) {
  TempDir dir;
  std::string path = MakeFile(dir);
  OsHandle mine(path, kModeSharedWrite);
  ASSERT_TRUE(mine.ok());
  {
    OsHandle other(path, kModeSharedRead);
    ASSERT_TRUE(other.ok());
    EXPECT_EQ(OsDenyOthers(mine.handle()), kOsSharingViolation);
  }
  // The refusal changed nothing: a shared open still opens.
  EXPECT_TRUE(OsHandle(path, kModeSharedRead).ok());
  ForkedChild child([&](ParentEnd& parent) {
    OsHandle held(path, kModeSharedRead);
    if (!held.ok()) return 1;
    parent.Send('O');
    return testing_support::AwaitParent(parent, 'Q') ? 0 : 2;
  });
  ASSERT_TRUE(child.Expect('O', testing_support::kChildWaitMs));
  EXPECT_EQ(OsDenyOthers(mine.handle()), kOsSharingViolation);
  child.Send('Q');
  ASSERT_EQ(child.Wait(testing_support::kChildWaitMs), 0);

  ASSERT_EQ(OsDenyOthers(mine.handle()), kOsOk);
  for (uint16_t mode : {kModeSharedRead, kModeSharedWrite, kModeExclusive}) {
    EXPECT_EQ(OsHandle(path, mode).result(), kOsSharingViolation) << mode;
  }
  const std::string moved = dir.File("moved.dbf");
  ASSERT_EQ(std::rename(path.c_str(), moved.c_str()), 0);
  EXPECT_EQ(OsHandle(moved, kModeSharedRead).result(), kOsSharingViolation);
  char byte = 0;
  EXPECT_TRUE(OsReadAt(mine.handle(), 3, &byte, 1));
  EXPECT_EQ(byte, '3');
  mine.Close();
  EXPECT_TRUE(OsHandle(moved, kModeSharedRead).ok());
}

// An open that is refused takes no share of the file, so opens that fail
// over and over never make a compatible open fail.
TEST(ShareModeTest, RefusedOpensNeverDisturbCompatibleOnes) {
  TempDir dir;
  std::string path = MakeFile(dir);
  OsHandle holder(path, kModeSharedRead);
  ASSERT_TRUE(holder.ok());
  ForkedChild child([&](ParentEnd& link) {
    link.Send('S');
    char c;
    int refused = 0;
    while (!link.Receive(&c, 0)) {
      OsHandle h(path, kModeExclusive);
      if (h.result() == kOsSharingViolation) ++refused;
      if (h.ok()) return 2;
    }
    return refused > 0 ? 0 : 3;
  });
  ASSERT_TRUE(child.Expect('S', 10000));
  int failures = 0;
  for (int i = 0; i < 3000; ++i) {
    OsHandle h(path, kModeSharedWrite);
    if (!h.ok()) ++failures;
  }
  child.Send('X');
  EXPECT_EQ(child.Wait(10000), 0);
  EXPECT_EQ(failures, 0);
}

// Two processes that open at the same moment with conflicting modes: never
// both succeed.
TEST(ShareModeTest, RacingConflictingOpensNeverBothSucceed) {
  TempDir dir;
  std::string path = MakeFile(dir);
  for (int round = 0; round < 40; ++round) {
    auto racer = [&](uint16_t mode) {
      return [&path, mode](ParentEnd& link) {
        char c;
        if (!link.Receive(&c, 10000)) return 9;
        OsHandle h(path, mode);
        link.Send(h.ok() ? 'Y' : 'N');
        link.Receive(&c, 10000);  // hold the open until both have answered
        return 0;
      };
    };
    ForkedChild exclusive(racer(kModeExclusive));
    ForkedChild shared(racer(kModeSharedWrite));
    exclusive.Send('G');
    shared.Send('G');
    char a = 0, b = 0;
    ASSERT_TRUE(exclusive.Receive(&a, 10000));
    ASSERT_TRUE(shared.Receive(&b, 10000));
    EXPECT_FALSE(a == 'Y' && b == 'Y') << "round " << round;
    exclusive.Send('X');
    shared.Send('X');
    EXPECT_EQ(exclusive.Wait(10000), 0);
    EXPECT_EQ(shared.Wait(10000), 0);
  }
}

}  // namespace
}  // namespace tblkit
