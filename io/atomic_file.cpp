#include "atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/errors.h"

namespace ormel {

namespace {

// How much of the target's name the temporary file's name repeats: with the
// rest of that name it must stay within the 255 bytes a name may have.
constexpr std::size_t kMaxTempStem = 64;
// Temporary names tried before giving up when each one is taken already.
constexpr int kNameAttempts = 100;

// Removes the temporary file unless released.
class TemporaryFile {
 public:
  TemporaryFile() = default;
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

// Creates a file named `prefix` and a number that no file has yet, with
// `mode` less the umask, and returns its descriptor (-1 with errno set on
// failure). The umask itself is never changed: other threads may be creating
// files meanwhile.
int CreateUniqueFile(const std::string& prefix, mode_t mode, std::string& path) {
  static std::atomic<std::uint64_t> counter{0};
  const std::string processPrefix = prefix + std::to_string(::getpid()) + "-";
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    path = processPrefix + std::to_string(counter++);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

void WriteFileReplacing(const std::string& path, std::span<const std::uint8_t> bytes,
                        CreateFailure onCreateFailure) {
  const std::filesystem::path target(path);
  std::string tempName(".");
  tempName.append(target.filename().string().substr(0, kMaxTempStem)).append(".");
  const std::string prefix = (target.parent_path() / tempName).string();

  struct stat existing {};
  const bool targetExists = ::stat(path.c_str(), &existing) == 0;
  // A folder of that name cannot be replaced by a file.
  const bool targetIsFolder = targetExists && S_ISDIR(existing.st_mode);

  TemporaryFile temp;
  // A new file gets the permissions any new file gets; one that replaces a
  // file starts private and then takes the old file's permissions.
  temp.Fd() =
      targetIsFolder ? -1 : CreateUniqueFile(prefix, targetExists ? 0600 : 0666, temp.Path());
  if (temp.Fd() < 0) {
    const int err = targetIsFolder ? EISDIR : errno;
    temp.Release();  // nothing was created
    if (onCreateFailure == CreateFailure::kCannotCreate) throw Error("Cannot create file " + path);
    ThrowInOutError(err, path);
  }
  if (targetExists) ::fchmod(temp.Fd(), existing.st_mode & 07777);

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
