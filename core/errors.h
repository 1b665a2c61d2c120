// Errors carry the text the user sees; the window and the converter show
// Error::what() as it stands, followed by the error's details when it has
// them.
#pragma once

#include <cstdint>
#include <exception>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace ormel {

// What kind of failure an error is, for the code that acts on it; its text
// is for the user alone and is never compared.
enum class ErrorKind {
  kOther,
  kEndOfData,  // the data ends before what it holds does
};

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  Error(const std::string& message, std::string details) : std::runtime_error(message) {
    SetDetails(std::move(details));
  }
  Error(ErrorKind kind, const std::string& message) : std::runtime_error(message), m_kind(kind) {}

  ErrorKind Kind() const { return m_kind; }

  // What went wrong and why, in one or two plain sentences that name the
  // file or folder, a line each; empty when no more is known than the
  // message says.
  std::string Details(const std::string& lineBreak = "\n") const;
  void SetDetails(std::string details);
  void AddDetailsLine(std::string line);
  // Takes the details of another error, as an error that rephrases it does.
  Error& TakeDetails(const std::exception& from);

 private:
  std::vector<std::string> m_details;
  ErrorKind m_kind = ErrorKind::kOther;
};

// The details of an exception: those of an Error, otherwise none.
std::string DetailsOf(const std::exception& error, const std::string& lineBreak = "\n");

// An error as one line: the message, with a "." after it unless it ends in
// punctuation, then the details, their lines parted by spaces. "Read beyond end of file. cave.lev
// is 26 bytes long; ..."
std::string ErrorLine(const std::exception& error);

// The message with "." appended when its last byte sorts above ".", as the
// common error box shows it.
std::string WithFinalPeriod(const std::string& message);

// An input/output error with the run-time library's code: 2 "File not found",
// 3 "Invalid filename", 4 "Too many open files", 5 "File access denied",
// 100 "Read beyond end of file", 101 "Disk full", 106 "Invalid numeric input",
// otherwise "I/O error <code>".
class InOutError : public Error {
 public:
  explicit InOutError(int code, std::string details = {});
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

// What a system error number means for `path`, as details: "There is no
// file cave.lev in /home/me/levels." Says nothing of reading or writing.
std::string ExplainSystemError(int systemError, const std::string& path);

// The input/output error of a system error number, with its explanation,
// or with `details` in its place when given.
[[noreturn]] void ThrowInOutError(int systemError, const std::string& path,
                                  const std::string& details = {});

// "N bytes", or "1 byte".
std::string ByteCount(std::uint64_t count);

// The details of the explanations the window and the converter share.
// "cave.lev is 26 bytes long; a Liero level is 176400 bytes, or 177178 with
// a palette."
std::string LevelSizeDetails(const std::string& name, std::uint64_t size);
// "pal.act is 700 bytes long; a palette file holds 768 (256 times red,
// green, blue)."
std::string PaletteSizeDetails(const std::string& name, std::uint64_t size);
// "NAME is not a regular file but a FIFO, a socket or a device."
std::string NotRegularFileDetails(const std::string& path);
// "The palette Liero.act is in none of the folders it is looked for in:
// /opt/ormel/ and /usr/share/ormel/."
std::string PaletteNotFoundDetails(const std::string& name, std::span<const std::string> folders);
// "NAME is read-only."
std::string ReadOnlyDetails(const std::string& path);

// "Can only modify an image if it contains a bitmap"
[[noreturn]] void ThrowNotABitmap();

}  // namespace ormel
