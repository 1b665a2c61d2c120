// The write in place of a file whose folder takes no new file, with the file
// swapped between the check and the opening. This program stands in for the
// system's open(): armed, it refuses the folder a new file, as a folder the
// user may not write does, and swaps the target just before it is opened for
// the write in place, so that each guard is seen doing its part alone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "io/atomic_file.h"
#include "test_support.h"

namespace {

struct Armed {
  std::string folder;          // refused a new file
  std::string target;          // swapped before its write in place opens it
  std::function<void()> swap;  // what is done then
  int inPlaceOpens = 0;
};
Armed* g_armed = nullptr;

int Open(const char* path, int flags, va_list args) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) mode = va_arg(args, mode_t);
  if (g_armed != nullptr) {
    if ((flags & O_TMPFILE) == O_TMPFILE && g_armed->folder == path) {
      errno = EACCES;
      return -1;
    }
    if (g_armed->target == path && (flags & O_ACCMODE) == O_WRONLY && (flags & O_CREAT) == 0) {
      ++g_armed->inPlaceOpens;
      if (g_armed->swap) g_armed->swap();
    }
  }
  return static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

}  // namespace

extern "C" int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int fd = Open(path, flags, args);
  va_end(args);
  return fd;
}

extern "C" int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int fd = Open(path, flags, args);
  va_end(args);
  return fd;
}

namespace ormel {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::TempFolder;
using test::WriteBytes;

const std::vector<std::uint8_t> kOld{9, 9, 9, 9};
const std::vector<std::uint8_t> kNew{1, 2, 3};
const std::vector<std::uint8_t> kOther{7, 7};

// The file checked is replaced, when it is opened, by: nothing (written in
// place); a link to that very file under another name (a link is never
// followed, wherever it leads); another file (only the file checked is
// written).
TEST(WriteInPlace, GoesOnlyToTheFileChecked) {
  const struct {
    const char* what;
    bool link;
    bool other;
  } cases[] = {{"kept", false, false}, {"link", true, false}, {"other", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder dir;
    const std::string target = dir / "cave.lev";
    const std::string keep = dir / "keep";
    WriteBytes(target, kOld);
    fs::create_hard_link(target, keep);  // the file checked, under a second name
    Armed armed{dir.Path(), target, nullptr};
    if (c.link) {
      armed.swap = [&] {
        fs::create_symlink(keep, dir / "link");
        fs::rename(dir / "link", target);
      };
    } else if (c.other) {
      armed.swap = [&] {
        WriteBytes(dir / "other", kOther);
        fs::rename(dir / "other", target);
      };
    }
    g_armed = &armed;
    std::string error;
    try {
      WriteFileReplacing(target, kNew, CreateFailure::kInOutError);
    } catch (const std::exception& e) {
      error = e.what();
    }
    g_armed = nullptr;
    EXPECT_EQ(armed.inPlaceOpens, 1);
    if (!c.link && !c.other) {
      EXPECT_EQ(error, "");
      EXPECT_EQ(ReadBytes(target), kNew);
      continue;
    }
    EXPECT_EQ(error, "File access denied");
    EXPECT_EQ(ReadBytes(keep), kOld);
    if (c.other) {
      EXPECT_EQ(ReadBytes(target), kOther);
    }
  }
}

}  // namespace
}  // namespace ormel
