#include "errors.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace ormel {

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

InOutError::InOutError(int code) : Error(InOutErrorText(code)), m_code(code) {}

InOutError::InOutError(int code, const std::string& cause)
    : Error(InOutErrorText(code) + " (" + cause + ")"), m_code(code) {}

static bool IsNamedCode(int code) { return InOutErrorText(code).rfind("I/O error", 0) != 0; }

static bool ParentFolderExists(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (parent.empty()) return true;
  return std::filesystem::is_directory(parent, ec);
}

int InOutCodeFromErrno(int systemError, const std::string& path) {
  switch (systemError) {
    case ENOENT:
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

void ThrowInOutError(int systemError, const std::string& path) {
  throw InOutError(InOutCodeFromErrno(systemError, path));
}

void ThrowNotABitmap() { throw Error("Can only modify an image if it contains a bitmap"); }

}  // namespace ormel
