// Files replaced together, with the writer killed between the steps that
// name its files. This program stands in for the system's rename() and
// linkat(): armed, it ends the process at the chosen call of either, before
// it is made, as a kill would.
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

#include "child_process.h"
#include "io/atomic_file.h"
#include "test_support.h"

namespace {

int g_dieAtCall = -1;  // the call that ends the process, from 0; -1: none
int g_calls = 0;

void DieWhenArmed() {
  if (g_dieAtCall >= 0 && g_calls++ == g_dieAtCall) ::_exit(9);
}

}  // namespace

extern "C" int rename(const char* from, const char* to) {
  DieWhenArmed();
  return static_cast<int>(::syscall(SYS_renameat, AT_FDCWD, from, AT_FDCWD, to));
}

extern "C" int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
  DieWhenArmed();
  return static_cast<int>(::syscall(SYS_linkat, fromFolder, from, toFolder, to, flags));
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
// that dies at call `dieAt` (-1: none); true when it was killed. The calls:
// the two temporary files get their names, the record its name, the two
// files are renamed into place.
bool ReplaceBoth(const TempFolder& dir, int dieAt) {
  const pid_t child = ::fork();
  if (child == 0) {
    g_dieAtCall = dieAt;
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

// Kills the writer between its two renames: cave.lev is new, cave.png not
// yet in place; the record and cave.png's temporary file are left.
void KillBetweenTheRenames(const TempFolder& dir) {
  for (int dieAt = 0; dieAt < 10; ++dieAt) {
    for (const std::string& file : FileNames(dir.Path())) fs::remove(dir / file);
    WriteBytes(dir / "cave.lev", kOld);
    if (ReplaceBoth(dir, dieAt) && ReadBytes(dir / "cave.lev") == kNewLevel) return;
  }
  ADD_FAILURE() << "no kill left cave.lev new and cave.png not yet in place";
}

// The temporary file of `name` a killed writer left, or "".
std::string LeftTemporaryFile(const TempFolder& dir, const std::string& name) {
  for (const std::string& file : FileNames(dir.Path())) {
    if (file.starts_with("." + name + ".ormel-")) return dir / file;
  }
  return "";
}

// Killed at any step that names a file, the writer leaves either both old
// files or, once the next writer has tidied up, both new ones: never one of
// each, and nothing else. Among the steps is the kill between the two
// renames, which leaves one of each until the tidying.
TEST(CommitTogether, AKillAtAnyStepLeavesBothOldOrBothNew) {
  bool finished = false;
  bool sawHalfDone = false;
  bool sawOld = false;
  for (int dieAt = 0; !finished; ++dieAt) {
    SCOPED_TRACE(dieAt);
    TempFolder dir;
    WriteBytes(dir / "cave.lev", kOld);
    finished = !ReplaceBoth(dir, dieAt);
    sawHalfDone |= ReadBytes(dir / "cave.lev") == kNewLevel && !fs::exists(dir / "cave.png");
    TidyBoth(dir);
    if (ReadBytes(dir / "cave.lev") == kOld) {
      sawOld = true;
      EXPECT_EQ(FileNames(dir.Path()), std::vector<std::string>{"cave.lev"});
      continue;
    }
    EXPECT_EQ(ReadBytes(dir / "cave.lev"), kNewLevel);
    EXPECT_EQ(ReadBytes(dir / "cave.png"), kNewPicture);
    EXPECT_EQ(FileNames(dir.Path()), (std::vector<std::string>{"cave.lev", "cave.png"}));
  }
  EXPECT_TRUE(sawHalfDone);
  EXPECT_TRUE(sawOld);
}

// The record of a killed writer is followed only where that is safe: while a
// writer holds its temporary files it is alive and nothing is touched; a
// record of another user's is not followed; a file someone else wrote since
// the kill is never replaced.
TEST(CommitTogether, AReplacementIsFinishedOnlyWhereThatIsSafe) {
  TempFolder dir;
  KillBetweenTheRenames(dir);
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

  // A record of another user's is not followed: it could name any file.
  std::string record;
  for (const std::string& file : FileNames(dir.Path())) {
    if (file.ends_with(".replacing")) record = dir / file;
  }
  ASSERT_NE(record, "");
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(record.c_str(), test::kNobody, test::kNobody), 0);
    TidyBoth(dir);
    EXPECT_FALSE(fs::exists(dir / "cave.png"));
    ASSERT_EQ(::chown(record.c_str(), 0, 0), 0);
  }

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
  KillBetweenTheRenames(dir);
  WriteFileReplacing(dir / "cave.lev", kOld, CreateFailure::kCannotCreate);
  EXPECT_EQ(ReadBytes(dir / "cave.png"), kNewPicture);
  EXPECT_EQ(ReadBytes(dir / "cave.lev"), kOld);
  EXPECT_EQ(FileNames(dir.Path()), (std::vector<std::string>{"cave.lev", "cave.png"}));
}

}  // namespace
}  // namespace ormel
