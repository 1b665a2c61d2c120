// Files replaced together, with the writer killed between its renames. This
// program stands in for the system's rename(): armed, it ends the process at
// the chosen call, before that rename is made, as a kill would.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "io/atomic_file.h"
#include "test_support.h"

namespace {

int g_dieAtRename = -1;  // the call that ends the process, from 0; -1: none
int g_renames = 0;

}  // namespace

extern "C" int rename(const char* from, const char* to) {
  if (g_dieAtRename >= 0 && g_renames++ == g_dieAtRename) ::_exit(9);
  return static_cast<int>(::syscall(SYS_renameat, AT_FDCWD, from, AT_FDCWD, to));
}

namespace ormel {
namespace {

namespace fs = std::filesystem;
using test::FileNames;
using test::ReadBytes;
using test::TempFolder;
using test::WriteBytes;

const std::vector<std::uint8_t> kOld{9, 9, 9, 9};
const std::vector<std::uint8_t> kNewLevel{1, 2, 3};
const std::vector<std::uint8_t> kNewPicture{4, 5};

// Replaces cave.lev (there before) and cave.png (new) together in a child
// that dies at rename `dieAt` (-1: none); true when it was killed.
bool ReplaceBoth(const TempFolder& dir, int dieAt) {
  const pid_t child = ::fork();
  if (child == 0) {
    g_dieAtRename = dieAt;
    std::vector<PreparedFile> files;
    files.emplace_back(dir / "cave.lev", kNewLevel, CreateFailure::kCannotCreate);
    files.emplace_back(dir / "cave.png", kNewPicture, CreateFailure::kCannotCreate);
    CommitTogether(files);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  return WEXITSTATUS(status) == 9;
}

// What the next writer of the level does first.
void TidyBoth(const TempFolder& dir) {
  RemoveStaleTemporaryFiles(dir / "cave.lev");
  RemoveStaleTemporaryFiles(dir / "cave.png");
}

// The temporary file of `name` a killed writer left, or "".
std::string LeftTemporaryFile(const TempFolder& dir, const std::string& name) {
  for (const std::string& file : FileNames(dir.Path())) {
    if (file.starts_with("." + name + ".ormel-")) return dir / file;
  }
  return "";
}

// Killed at any of its renames (the record's, then the two files'), the
// writer leaves either both old files or, once the next writer has tidied
// up, both new ones: never one of each, and nothing else.
TEST(CommitTogether, AKillAtAnyRenameLeavesBothOldOrBothNew) {
  bool finished = false;
  for (int dieAt = 0; !finished; ++dieAt) {
    SCOPED_TRACE(dieAt);
    TempFolder dir;
    WriteBytes(dir / "cave.lev", kOld);
    finished = !ReplaceBoth(dir, dieAt);
    TidyBoth(dir);
    if (dieAt == 0) {  // before the record was in place
      EXPECT_EQ(ReadBytes(dir / "cave.lev"), kOld);
      EXPECT_EQ(FileNames(dir.Path()), std::vector<std::string>{"cave.lev"});
      continue;
    }
    EXPECT_EQ(ReadBytes(dir / "cave.lev"), kNewLevel);
    EXPECT_EQ(ReadBytes(dir / "cave.png"), kNewPicture);
    EXPECT_EQ(FileNames(dir.Path()), (std::vector<std::string>{"cave.lev", "cave.png"}));
  }
}

// The record of a killed writer is followed only where that is safe: while a
// writer holds its temporary files it is alive and nothing is touched; a
// file someone else wrote since the kill is never replaced.
TEST(CommitTogether, AReplacementIsFinishedOnlyWhereThatIsSafe) {
  TempFolder dir;
  WriteBytes(dir / "cave.lev", kOld);
  ASSERT_TRUE(ReplaceBoth(dir, 2));  // cave.lev is in place, cave.png not
  const std::string picture = LeftTemporaryFile(dir, "cave.png");
  ASSERT_NE(picture, "");
  {
    const int holder = ::open(picture.c_str(), O_RDONLY);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);  // as its living writer holds it
    TidyBoth(dir);
    ::close(holder);
  }
  EXPECT_TRUE(fs::exists(picture));
  EXPECT_FALSE(fs::exists(dir / "cave.png"));

  WriteBytes(dir / "cave.png", kOld);  // the user's, made after the kill
  TidyBoth(dir);
  EXPECT_EQ(ReadBytes(dir / "cave.lev"), kNewLevel);
  EXPECT_EQ(ReadBytes(dir / "cave.png"), kOld);
  EXPECT_EQ(FileNames(dir.Path()), (std::vector<std::string>{"cave.lev", "cave.png"}));
}

// Writing one of the files again finishes the replacement as tidying does,
// before anything else.
TEST(CommitTogether, WritingOneOfTheFilesFinishesTheReplacementFirst) {
  TempFolder dir;
  WriteBytes(dir / "cave.lev", kOld);
  ASSERT_TRUE(ReplaceBoth(dir, 2));
  WriteFileReplacing(dir / "cave.lev", kOld, CreateFailure::kCannotCreate);
  EXPECT_EQ(ReadBytes(dir / "cave.png"), kNewPicture);
  EXPECT_EQ(ReadBytes(dir / "cave.lev"), kOld);
  EXPECT_EQ(FileNames(dir.Path()), (std::vector<std::string>{"cave.lev", "cave.png"}));
}

}  // namespace
}  // namespace ormel
