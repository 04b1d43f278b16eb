// The boot program: its two lines, its exit code, and the failure path.
#include "boot_drive.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace {

// The letter is upper case in the first line and lower case in the second, so the two lines can't
// be swapped unnoticed.
const char kDriveC[] =
    "\n\tGetSysInfo for QSV_BOOT_DRIVE reports number 3 letter C:\n"
    "\n\tQueryBootDrive reports 3 letter c:\n";

struct ProgramRun {
  // Stays -1 when the spawn fails, the deadline passes or a signal ends the child. A normal exit
  // gives 0 to 255, so -1 never passes for one.
  int exitCode = -1;
  std::string output;
};

// Runs the built program with its standard output in a file; every wait is
// bounded.
ProgramRun RunProgram(const std::vector<std::string>& args) {
  testing_support::TempDir dir;
  const std::string out = dir.File("stdout");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  // posix_spawn finds the end of the arguments by this null. The other pointers borrow from args,
  // which outlives the call.
  argv.push_back(nullptr);
  pid_t pid;
  ProgramRun run;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // A failed spawn leaves no child to wait for, and pid can't be relied on.
  if (spawned != 0) return run;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int status = 0;
  // With WNOHANG the call returns 0 while the child still runs, so the loop polls every 2 ms until
  // the deadline.
  while (waitpid(pid, &status, WNOHANG) != pid) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      // Reaps the killed child so that no zombie stays behind; SIGKILL can't be ignored, so this
      // wait needs no deadline.
      waitpid(pid, nullptr, 0);
      return run;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  std::vector<unsigned char> bytes = testing_support::ReadFileBytes(out);
  run.output.assign(bytes.begin(), bytes.end());
  return run;
}

TEST(BootTest, ProgramReportsDriveCTwiceAndExitsWithThree) {
  for (const auto& args : {std::vector<std::string>{TBLKIT_BOOT_FILE},
                           std::vector<std::string>{TBLKIT_BOOT_FILE, "ignored", "-x"}}) {
    ProgramRun run = RunProgram(args);
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.output, kDriveC);
  }
}

// The report printed into memory, for queries the test controls.
std::string Report(boot::SysInfoQuery query, int* exitCode) {
  char* text = nullptr;
  size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  *exitCode = boot::RunBoot(query, out);
  // Closing flushes the stream and brings text and size up to date, so it must come before they
  // are read. The buffer then belongs to the caller, who copies and frees it.
  std::fclose(out);
  std::string result(text, size);
  std::free(text);
  return result;
}

// Counts calls from a lambda that captures nothing; the test resets it first.
int g_queries = 0;

TEST(BootTest, FailedQueryReportsDriveZero) {
  g_queries = 0;
  int code = -1;
  // The query fails and leaves the values alone: they stay zero.
  std::string text = Report(
      [](uint32_t, uint32_t, uint32_t*) -> uint32_t {
        ++g_queries;
        return 87;
      },
      &code);
  // The letter is the number added to 0x40 or 0x60: 0 gives these two characters, 3 gives 0x43 'C'
  // and 0x63 'c'.
  EXPECT_EQ(text,
            "\n\tGetSysInfo for QSV_BOOT_DRIVE reports number 0 letter \x40:\n"
            "\n\tQueryBootDrive reports 0 letter \x60:\n");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(g_queries, 2);  // two separate queries
}

TEST(BootTest, LettersFollowTheDriveNumber) {
  int code = -1;
  std::string text = Report(
      [](uint32_t first, uint32_t last, uint32_t* values) -> uint32_t {
        // Any other index range fails, which would show up as drive 0 in the text.
        if (first != boot::kSysBootDrive || last != boot::kSysBootDrive) return 87;
        values[0] = 1;
        return 0;
      },
      &code);
  EXPECT_EQ(text,
            "\n\tGetSysInfo for QSV_BOOT_DRIVE reports number 1 letter A:\n"
            "\n\tQueryBootDrive reports 1 letter a:\n");
  EXPECT_EQ(code, 1);
  EXPECT_EQ(Report(boot::QuerySystemValues, &code), kDriveC);
  EXPECT_EQ(code, 3);
}

TEST(BootTest, GetSysInfoGivesOneZeroFilledValuePerIndex) {
  // Both ends are included, so 4 to 6 gives three values, with the drive number at index 5.
  std::vector<uint32_t> values = boot::GetSysInfo(boot::QuerySystemValues, 4, 6);
  EXPECT_EQ(values, (std::vector<uint32_t>{0, 3, 0}));
  values = boot::GetSysInfo([](uint32_t, uint32_t, uint32_t*) -> uint32_t { return 1; }, 1, 3);
  EXPECT_EQ(values, (std::vector<uint32_t>{0, 0, 0}));
}

}  // namespace
