#include "atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "core/errors.h"

namespace ormel {

namespace {

// Removes the temporary file unless released.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string path) : m_path(std::move(path)) {}
  ~TemporaryFile() {
    if (m_fd >= 0) ::close(m_fd);
    if (!m_released) ::unlink(m_path.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  std::string& Path() { return m_path; }
  int& Fd() { return m_fd; }
  void Release() { m_released = true; }

 private:
  std::string m_path;
  int m_fd = -1;
  bool m_released = false;
};

// Permissions for a new file, as an ordinary open() with the umask would give.
mode_t NewFileMode(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return st.st_mode & 07777;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

void WriteFileReplacing(const std::string& path, std::span<const std::uint8_t> bytes,
                        CreateFailure onCreateFailure) {
  const std::filesystem::path target(path);
  std::string tempName(".");
  tempName.append(target.filename().string()).append(".XXXXXX");
  const std::string pattern = (target.parent_path() / tempName).string();

  // A folder of that name cannot be replaced by a file.
  struct stat existing {};
  const bool targetIsFolder = ::stat(path.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode);

  TemporaryFile temp(pattern);
  temp.Fd() = targetIsFolder ? -1 : ::mkstemp(temp.Path().data());
  if (temp.Fd() < 0) {
    const int err = targetIsFolder ? EISDIR : errno;
    temp.Release();  // nothing was created
    if (onCreateFailure == CreateFailure::kCannotCreate) throw Error("Cannot create file " + path);
    ThrowInOutError(err, path);
  }
  ::fchmod(temp.Fd(), NewFileMode(path));

  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(temp.Fd(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowInOutError(errno, path);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(temp.Fd()) != 0) {
    temp.Fd() = -1;
    ThrowInOutError(errno, path);
  }
  temp.Fd() = -1;
  if (::rename(temp.Path().c_str(), path.c_str()) != 0) ThrowInOutError(errno, path);
  temp.Release();
}

}  // namespace ormel
