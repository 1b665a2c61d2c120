/*
 * Turns failures into the program's error texts: numbered in-out codes with short texts, system
 * errno values mapped to those codes, and one explaining sentence per errno that becomes an
 * error's details. ThrowInOutError joins the two. An Error's details are lines that Details,
 * DetailsOf and ErrorLine join for display, and the remaining functions build details sentences
 * about sizes, palettes and read-only files.
 */
#include "errors.h"

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

namespace ormel {

// Codes outside the named set get the generic text with their number, e.g. 7 gives "I/O error 7";
// IsNamedCode relies on that prefix.
std::string InOutErrorText(int code) {
  switch (code) {
    case 2:
      return "File not found";
    case 3:
      return "Invalid filename";
    case 4:
      return "Too many open files";
    case 5:
      return "File access denied";
    case 100:
      return "Read beyond end of file";
    case 101:
      return "Disk full";
    case 106:
      return "Invalid numeric input";
    default:
      return "I/O error " + std::to_string(code);
  }
}

InOutError::InOutError(int code, std::string details)
    : Error(InOutErrorText(code), std::move(details)), m_code(code) {}

// Puts `lineBreak` between lines; an error without detail lines gives an empty string.
std::string Error::Details(const std::string& lineBreak) const {
  std::string text;
  for (const std::string& line : m_details) {
    if (!text.empty()) text += lineBreak;
    text += line;
  }
  return text;
}

void Error::SetDetails(std::string details) {
  m_details.clear();
  // An empty text leaves no lines at all, as AddDetailsLine drops it.
  AddDetailsLine(std::move(details));
}

void Error::AddDetailsLine(std::string line) {
  if (!line.empty()) m_details.push_back(std::move(line));
}

Error& Error::TakeDetails(const std::exception& from) {
  // Only another Error has lines to copy; any other exception leaves these details as they were.
  // Returning *this lets the call sit inside a throw expression.
  if (const auto* ours = dynamic_cast<const Error*>(&from)) m_details = ours->m_details;
  return *this;
}

std::string DetailsOf(const std::exception& error, const std::string& lineBreak) {
  const auto* ours = dynamic_cast<const Error*>(&error);
  return ours ? ours->Details(lineBreak) : std::string();
}

std::string WithFinalPeriod(const std::string& message) {
  // Only a last byte above '.' gets a period: "Disk full" and "I/O error 7" gain one, while text
  // ending in '.', '!', ')' or a space is left; through the unsigned cast, bytes of 128 and up
  // count as above.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
  return message;
}

std::string ErrorLine(const std::exception& error) {
  const std::string details = DetailsOf(error, " ");
  if (details.empty()) return error.what();
  // E.g. "Disk full" with details "The disk that holds x is full." gives "Disk full. The disk that
  // holds x is full."; several detail lines are joined by spaces.
  return WithFinalPeriod(error.what()) + " " + details;
}

// True for 2, 3, 4, 5, 100, 101 and 106, the codes with texts of their own.
static bool IsNamedCode(int code) { return InOutErrorText(code).rfind("I/O error", 0) != 0; }

static bool ParentFolderExists(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  // A bare name lies in the current folder, which counts as existing; a failing check counts as no
  // folder.
  if (parent.empty()) return true;
  return std::filesystem::is_directory(parent, ec);
}

int InOutCodeFromErrno(int systemError, const std::string& path) {
  switch (systemError) {
    case ENOENT:
      // A missing file in an existing folder is not found; a missing folder on the way makes the
      // name itself invalid.
      return ParentFolderExists(path) ? kFileNotFound : kInvalidFilename;
    case ENOTDIR:
    case ELOOP:  // a path whose links go round in a circle leads nowhere
    case ENAMETOOLONG:
    case EINVAL:
    case EILSEQ:
      return kInvalidFilename;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
    case EEXIST:
      return kFileAccessDenied;
    case ENOSPC:
    case EDQUOT:
    case EMLINK:  // a folder that can hold no more folders
    case EFBIG:
      return kDiskFull;
    case EIO:
      return kGeneralFailure;
    default:
      // A system number that happens to equal one of the named codes (EIO is 5,
      // ENETUNREACH 101) must not be shown as that code's text.
      return IsNamedCode(systemError) ? kGeneralFailure : systemError;
  }
}

namespace {

// The folder a path lies in, as the user would name it.
std::string FolderPart(const std::string& path) {
  const std::string parent = std::filesystem::path(path).parent_path().string();
  // A bare name has no parent, so the text names the current folder instead.
  return parent.empty() ? std::string("the current folder") : parent;
}

std::string NamePart(const std::string& path) {
  const std::string name = std::filesystem::path(path).filename().string();
  // A path ending in a separator has no file name, so the whole path is shown.
  return name.empty() ? path : name;
}

// The first folder on the way to `path` that does not exist.
std::string FirstMissingFolder(const std::string& path) {
  std::filesystem::path missing = std::filesystem::path(path).parent_path();
  std::error_code ec;
  // Climbs while the folder above is missing too, so the highest missing folder is named: for
  // /a/b/c/f.lev with only /a present it starts at /a/b/c, moves to /a/b and stops; it also stops
  // at a root or at the first part of a relative path.
  while (missing.has_parent_path() && missing.parent_path() != missing &&
         !std::filesystem::exists(missing.parent_path(), ec)) {
    missing = missing.parent_path();
  }
  return missing.string();
}

}  // namespace

std::string ExplainSystemError(int systemError, const std::string& path) {
  switch (systemError) {
    case ENOENT:
      if (ParentFolderExists(path)) {
        return "There is no file " + NamePart(path) + " in " + FolderPart(path) + ".";
      }
      return "The folder " + FirstMissingFolder(path) + " does not exist.";
    case ENOTDIR:
      return "A part of " + path + " is a file, not a folder.";
    case ELOOP:
      return "The symbolic links of " + path + " lead round in a circle.";
    case ENAMETOOLONG:
      return "The name " + path + " is too long.";
    case EMFILE:
    case ENFILE:
      return "The system has too many files open to open " + path + ".";
    case EACCES:
    case EPERM:
      return "You have no permission to use " + path + ".";
    case EISDIR:
      return path + " is a folder, not a file.";
    case EROFS:
      return path + " is on a read-only disk.";
    case ETXTBSY:
      return path + " is a program that is running.";
    case ENOSPC:
      return "The disk that holds " + path + " is full.";
    case EDQUOT:
      return "Your disk quota is used up, so " + path + " cannot be written.";
    case EMLINK:
      return FolderPart(path) + " holds as many folders as it can.";
    case EFBIG:
      return path + " would grow larger than the system allows.";
    case EIO:
      return "The device that holds " + path + " failed.";
    default:
      return path + ": " + std::generic_category().message(systemError) + ".";
  }
}

void ThrowInOutError(int systemError, const std::string& path, const std::string& details) {
  // Given details take the place of the system's explanation; the code is mapped either way.
  throw InOutError(InOutCodeFromErrno(systemError, path),
                   details.empty() ? ExplainSystemError(systemError, path) : details);
}

std::string ByteCount(std::uint64_t count) {
  // Only a count of 1 is singular: "1 byte", "2 bytes".
  return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

std::string LevelSizeDetails(const std::string& name, std::uint64_t size) {
  return name + " is " + ByteCount(size) + " long; a Liero level is 176400 bytes, or 177178 with " +
         "a palette.";
}

std::string PaletteSizeDetails(const std::string& name, std::uint64_t size) {
  return name + " is " + ByteCount(size) +
         " long; a palette file holds 768 (256 times red, green, blue).";
}

std::string NotRegularFileDetails(const std::string& path) {
  return path + " is not a regular file but a FIFO, a socket or a device.";
}

std::string PaletteNotFoundDetails(const std::string& name, std::span<const std::string> folders) {
  // Empty folder names are left out; a single folder reads "is not in the folder A".
  std::vector<std::string> shown;
  for (const std::string& folder : folders) {
    if (!folder.empty()) shown.push_back(folder);
  }
  std::string text = "The palette " + name + " is in none of the folders it is looked for in: ";
  if (shown.size() == 1) text = "The palette " + name + " is not in the folder ";
  for (std::size_t i = 0; i < shown.size(); ++i) {
    // Each folder after the first is preceded by ", ", the last by " and ", giving "A, B and C".
    if (i > 0) text += i + 1 == shown.size() ? " and " : ", ";
    text += shown[i];
  }
  return text + ".";
}

std::string ReadOnlyDetails(const std::string& path) { return path + " is read-only."; }

void ThrowNotABitmap() { throw Error("Can only modify an image if it contains a bitmap"); }

}  // namespace ormel
