// Errors carry the text the user sees; the window and the converter show
// Error::what() as it stands.
#pragma once

#include <stdexcept>
#include <string>

namespace ormel {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An input/output error with the run-time library's code: 2 "File not found",
// 3 "Invalid filename", 4 "Too many open files", 5 "File access denied",
// 100 "Read beyond end of file", 101 "Disk full", 106 "Invalid numeric input",
// otherwise "I/O error <code>".
class InOutError : public Error {
 public:
  explicit InOutError(int code);
  // The code with its text and a word on the cause: "File access denied (...)".
  InOutError(int code, const std::string& cause);
  int Code() const { return m_code; }

 private:
  int m_code;
};

std::string InOutErrorText(int code);

// Input/output codes used by name.
inline constexpr int kFileNotFound = 2;
inline constexpr int kInvalidFilename = 3;
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kFileAccessDenied = 5;
inline constexpr int kReadBeyondEnd = 100;
inline constexpr int kDiskFull = 101;
// A device or system failure (Windows' "general failure"); also stands for any
// system error number that would otherwise read as one of the codes above.
inline constexpr int kGeneralFailure = 31;

// Maps a system error number from an operation on `path` to an input/output
// code. A missing file is 2, but a missing folder on the way to it is 3; a
// number with no mapping of its own is shown as it is.
int InOutCodeFromErrno(int systemError, const std::string& path);

[[noreturn]] void ThrowInOutError(int systemError, const std::string& path);

// "Can only modify an image if it contains a bitmap"
[[noreturn]] void ThrowNotABitmap();

}  // namespace ormel
