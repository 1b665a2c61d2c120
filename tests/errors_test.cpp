// The texts of input/output errors and the codes that real file failures give.
#include "core/errors.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "core/file_io.h"
#include "run_as_user.h"
#include "test_support.h"

namespace ormel {
namespace {

using test::Bytes;
using test::TempFolder;

TEST(InOutErrorText, NamedCodesAndTheRest) {
  const struct {
    int code;
    const char* text;
  } cases[] = {
      {2, "File not found"},
      {3, "Invalid filename"},
      {4, "Too many open files"},
      {5, "File access denied"},
      {100, "Read beyond end of file"},
      {101, "Disk full"},
      {106, "Invalid numeric input"},
      {31, "I/O error 31"},
      {103, "I/O error 103"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(InOutErrorText(c.code), c.text) << c.code;
    const InOutError error(c.code);
    EXPECT_STREQ(error.what(), c.text);
    EXPECT_EQ(error.Code(), c.code);
  }
}

TEST(InOutCodeFromErrno, SystemErrorsMapToTheCodeShown) {
  TempFolder temp;
  const std::string inFolder = temp.Path("missing.act");
  const std::string underMissingFolder = temp.Path("nowhere/missing.act");
  const struct {
    int systemError;
    std::string path;
    int code;
  } cases[] = {
      {ENOENT, inFolder, kFileNotFound},
      {ENOENT, underMissingFolder, kInvalidFilename},
      {ENOENT, "bare-name.act", kFileNotFound},
      {ENOTDIR, inFolder, kInvalidFilename},
      {ELOOP, inFolder, kInvalidFilename},
      {ENAMETOOLONG, inFolder, kInvalidFilename},
      {EMFILE, inFolder, kTooManyOpenFiles},
      {ENFILE, inFolder, kTooManyOpenFiles},
      {EACCES, inFolder, kFileAccessDenied},
      {EPERM, inFolder, kFileAccessDenied},
      {EISDIR, inFolder, kFileAccessDenied},
      {EROFS, inFolder, kFileAccessDenied},
      {ENOSPC, inFolder, kDiskFull},
      {EDQUOT, inFolder, kDiskFull},
      {EMLINK, inFolder, kDiskFull},
      {EFBIG, inFolder, kDiskFull},
      // Numbers that equal a named code must not borrow its text.
      {EIO, inFolder, kGeneralFailure},
      {ENETUNREACH, inFolder, kGeneralFailure},
      {EINTR, inFolder, kGeneralFailure},
      // Anything else keeps its own number.
      {ENXIO, inFolder, ENXIO},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(InOutCodeFromErrno(c.systemError, c.path), c.code)
        << "errno " << c.systemError << " on " << c.path;
  }
}

// The code a real attempt to open `path` raises, or 0 when it opens.
int OpenFailureCode(const std::string& path) {
  try {
    InputFile file(path);
  } catch (const InOutError& e) {
    return e.Code();
  }
  return 0;
}

TEST(InputFile, OpenFailuresGiveTheirCodes) {
  TempFolder temp;
  const std::string file = temp.Write("level.lev", Bytes(10, 1));
  const struct {
    const char* what;
    std::string path;
    int code;
  } cases[] = {
      {"existing file", file, 0},
      {"missing file", temp.Path("missing.lev"), kFileNotFound},
      {"missing folder on the way", temp.Path("no-such-folder/level.lev"), kInvalidFilename},
      {"file used as a folder", file + "/level.lev", kInvalidFilename},
      {"folder opened as a file", temp.Folder(), kFileAccessDenied},
      {"name too long", temp.Path(std::string(300, 'n')), kInvalidFilename},
  };
  for (const auto& c : cases) EXPECT_EQ(OpenFailureCode(c.path), c.code) << c.what;
}

// The details say which file or folder it was and what is wrong with it.
TEST(InputFile, OpenFailuresNameTheFileAndTheCause) {
  TempFolder temp;
  const std::string file = temp.Write("level.lev", Bytes(10, 1));
  const std::string longName = temp.Path(std::string(300, 'n'));
  std::string folder = temp.Folder();
  folder.pop_back();
  const struct {
    std::string path;
    std::string details;
  } cases[] = {
      {temp.Path("missing.lev"), "There is no file missing.lev in " + folder + "."},
      {temp.Path("no/such/level.lev"), "The folder " + temp.Path("no") + " does not exist."},
      {file + "/level.lev", "A part of " + file + "/level.lev is a file, not a folder."},
      {temp.Folder(), temp.Folder() + " is a folder, not a file."},
      {longName, "The name " + longName + " is too long."},
  };
  for (const auto& c : cases) {
    try {
      InputFile opened(c.path);
      ADD_FAILURE() << c.path << " opened";
    } catch (const InOutError& e) {
      EXPECT_EQ(e.Details(), c.details);
    }
  }
}

TEST(ErrorDetails, SharedExplanations) {
  EXPECT_EQ(ByteCount(0), "0 bytes");
  EXPECT_EQ(ByteCount(1), "1 byte");
  EXPECT_EQ(ByteCount(2), "2 bytes");
  const std::string one[] = {"/opt/ormel/", ""};
  EXPECT_EQ(PaletteNotFoundDetails("Liero.act", one),
            "The palette Liero.act is not in the folder /opt/ormel/.");
  const std::string two[] = {"/opt/ormel/", "/usr/share/ormel/"};
  EXPECT_EQ(PaletteNotFoundDetails("Liero.act", two),
            "The palette Liero.act is in none of the folders it is looked for in: /opt/ormel/ and "
            "/usr/share/ormel/.");
  // The message keeps its own final punctuation; the details follow it.
  EXPECT_EQ(ErrorLine(InOutError(kDiskFull, "The disk that holds x is full.")),
            "Disk full. The disk that holds x is full.");
  EXPECT_EQ(ErrorLine(Error("Unknown picture file extension (.x)", "Why.")),
            "Unknown picture file extension (.x) Why.");
  EXPECT_EQ(ErrorLine(InOutError(kDiskFull)), "Disk full");
}

// Root may read every file, so as root the open runs in a child process that
// gives up root.
TEST(InputFile, NoPermissionIsAccessDenied) {
  TempFolder temp;
  const std::string file = temp.Write("locked.act", Bytes(768, 0));
  std::filesystem::permissions(file, std::filesystem::perms::none);
  const std::string code = test::RunAsUser([&] { return std::to_string(OpenFailureCode(file)); });
  if (code == test::kCannotBecomeNobody) {
    GTEST_SKIP() << "could not give up root to try a file without rights";
  }
  EXPECT_EQ(code, std::to_string(kFileAccessDenied));
}

TEST(InputFile, TooManyOpenFiles) {
#ifdef ORMEL_SANITIZE
  // The undefined-behaviour checks test memory through a pipe of their own,
  // which the limit below refuses, and then take the error for a bad object.
  GTEST_SKIP() << "the sanitizers need file descriptors of their own";
#endif
  TempFolder temp;
  const std::string file = temp.Write("level.lev", Bytes(10, 1));
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit none = saved;
  none.rlim_cur = 0;  // no descriptor number is below the limit, so every open fails
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
  const int code = OpenFailureCode(file);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_EQ(code, kTooManyOpenFiles);
}

TEST(InputFile, ShortReadKeepsTheBytesThatWereThereAndRaises100) {
  TempFolder temp;
  InputFile file(temp.Write("short.bin", {1, 2, 3}));
  Bytes out(5, 9);
  try {
    file.Read(out);
    FAIL() << "reading past the end succeeded";
  } catch (const InOutError& e) {
    EXPECT_EQ(e.Code(), kReadBeyondEnd);
    EXPECT_STREQ(e.what(), "Read beyond end of file");
  }
  EXPECT_EQ(out, (Bytes{1, 2, 3, 9, 9}));
}

}  // namespace
}  // namespace ormel
