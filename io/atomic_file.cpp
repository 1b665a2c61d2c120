#include "atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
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
// Symbolic links followed before a chain counts as a loop, as the system does.
constexpr int kMaxLinks = 40;

// A descriptor closed when it goes.
class Descriptor {
 public:
  Descriptor() = default;
  ~Descriptor() { Close(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int Get() const { return m_fd; }
  void Reset(int fd) {
    Close();
    m_fd = fd;
  }
  // Closes it; false with errno set when the close reports a failure.
  bool Close() {
    const int fd = m_fd;
    m_fd = -1;
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int m_fd = -1;
};

// A named temporary file, removed unless released.
class TemporaryName {
 public:
  TemporaryName() = default;
  ~TemporaryName() {
    if (!m_path.empty()) ::unlink(m_path.c_str());
  }
  TemporaryName(const TemporaryName&) = delete;
  TemporaryName& operator=(const TemporaryName&) = delete;

  const std::string& Path() const { return m_path; }
  void Set(std::string path) { m_path = std::move(path); }
  void Release() { m_path.clear(); }

 private:
  std::string m_path;
};

std::atomic<std::uint64_t> g_tempCounter{0};

// The names of this program's temporary files: ".<name>.<pid>-<n>".
std::string TempPrefix(const std::filesystem::path& target) {
  std::string name(".");
  name.append(target.filename().string().substr(0, kMaxTempStem)).append(".");
  return (target.parent_path() / name).string() + std::to_string(::getpid()) + "-";
}

// The process id in the name of a temporary file that began with
// `prefix` and the process id (".<name>.<pid>-<n>"), or 0 for another name.
pid_t TempFileOwner(const std::string& name, const std::string& prefix) {
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return 0;
  const std::size_t dash = name.find('-', prefix.size());
  const auto digits = [&](std::size_t from, std::size_t to) {
    if (from >= to || to - from > 9) return false;
    for (std::size_t i = from; i < to; ++i) {
      if (name[i] < '0' || name[i] > '9') return false;
    }
    return true;
  };
  if (dash == std::string::npos || !digits(prefix.size(), dash) || !digits(dash + 1, name.size())) {
    return 0;
  }
  return static_cast<pid_t>(std::stol(name.substr(prefix.size(), dash - prefix.size())));
}

// Removes the temporary files for `target` that processes of this program
// left in its folder when they were killed: those whose process is gone.
// Other files, whatever their names, are not touched.
void RemoveStaleTempFiles(const std::filesystem::path& target) {
  const std::string folder = target.parent_path().string();
  std::string prefix(".");
  prefix.append(target.filename().string().substr(0, kMaxTempStem)).append(".");
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;
    const pid_t owner = TempFileOwner(entry->d_name, prefix);
    if (owner <= 0 || owner == ::getpid()) continue;
    if (::kill(owner, 0) == 0 || errno != ESRCH) continue;  // alive, or not ours to know
    struct stat st {};
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(st.st_mode)) {
      ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
  }
  ::closedir(dir);
}

// Creates a file named `prefix` and a number that no file has yet, with
// `mode` less the umask, and returns its descriptor (-1 with errno set on
// failure). The umask itself is never changed: other threads may be creating
// files meanwhile.
int CreateUniqueFile(const std::string& prefix, mode_t mode, std::string& path) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    path = prefix + std::to_string(g_tempCounter++);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Gives a file made with O_TMPFILE a temporary name; false when the system
// cannot.
bool LinkUnnamedFile(int fd, const std::string& prefix, TemporaryName& temp) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string path = prefix + std::to_string(g_tempCounter++);
    int result = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW);
    if (result != 0 && errno == ENOENT) {
      // No /proc: linking the descriptor itself needs a privilege, but try.
      result = ::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH);
    }
    if (result == 0) {
      temp.Set(path);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

bool WriteAll(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Everything a write needs to know about its target.
struct Target {
  std::string asNamed;  // the path as the caller gave it, for messages
  std::string path;     // the file written: the end of its symbolic links
  bool exists = false;
  struct stat st {};
};

class Writer {
 public:
  Writer(const std::string& path, CreateFailure onCreateFailure)
      : m_onCreateFailure(onCreateFailure) {
    m_target.asNamed = path;
    m_target.path = FollowLinks(path);
  }

  [[noreturn]] void CannotCreate(int systemError) const {
    if (m_onCreateFailure == CreateFailure::kCannotCreate) {
      throw Error("Cannot create file " + m_target.asNamed);
    }
    ThrowInOutError(systemError, m_target.asNamed);
  }

  // Refuses what must not be replaced.
  void CheckTarget(ReadOnlyTarget readOnly) {
    if (::lstat(m_target.path.c_str(), &m_target.st) == 0) {
      m_target.exists = true;
      // A symbolic link still here is one that ends nowhere.
      if (S_ISLNK(m_target.st.st_mode)) CannotCreate(ELOOP);
      if (S_ISDIR(m_target.st.st_mode)) CannotCreate(EISDIR);
      if (!S_ISREG(m_target.st.st_mode)) CannotCreate(EACCES);
      if (readOnly == ReadOnlyTarget::kRefuse && IsReadOnlyFile(m_target.path)) {
        CannotCreate(EACCES);
      }
    } else if (errno != ENOENT) {
      CannotCreate(errno);
    }
  }

  void Write(std::span<const std::uint8_t> bytes) {
    const std::filesystem::path target(m_target.path);
    const std::string folder = target.parent_path().string();
    RemoveStaleTempFiles(target);

    // A new file gets the permissions any new file gets; one that replaces a
    // file starts private and then takes the old file's owner and permissions.
    const mode_t mode = m_target.exists ? 0600 : 0666;
    const std::string prefix = TempPrefix(target);
    Descriptor file;
    TemporaryName temp;
    bool named = false;
    file.Reset(
        ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
    if (file.Get() < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
      // The file system has no unnamed files: a named one it is.
      std::string path;
      file.Reset(CreateUniqueFile(prefix, mode, path));
      if (file.Get() >= 0) temp.Set(path);
      named = true;
    }
    if (file.Get() < 0) {
      const int err = errno;
      // The folder takes no new file from this user, but the target itself
      // may be writable. (Not when the disk is full: a write in place could
      // then cost the old file.)
      if ((err == EACCES || err == EPERM) && m_target.exists && WriteInPlace(bytes)) return;
      CannotCreate(err);
    }
    TakeOverAttributes(file.Get());
    if (!WriteAll(file.Get(), bytes)) ThrowInOutError(errno, m_target.asNamed);
    if (!named && !LinkUnnamedFile(file.Get(), prefix, temp)) {
      // The unnamed file cannot be given a name: write a named one instead.
      const int err = errno;
      std::string path;
      Descriptor again;
      again.Reset(CreateUniqueFile(prefix, mode, path));
      if (again.Get() < 0) CannotCreate(err);
      temp.Set(path);
      TakeOverAttributes(again.Get());
      if (!WriteAll(again.Get(), bytes)) ThrowInOutError(errno, m_target.asNamed);
      if (!again.Close()) ThrowInOutError(errno, m_target.asNamed);
    }
    if (!file.Close()) ThrowInOutError(errno, m_target.asNamed);
    if (::rename(temp.Path().c_str(), m_target.path.c_str()) != 0) {
      ThrowInOutError(errno, m_target.asNamed);
    }
    temp.Release();
  }

 private:
  // A file that replaces another takes its owner, as far as we may give it,
  // and its permissions.
  void TakeOverAttributes(int fd) const {
    if (!m_target.exists) return;
    if (::fchown(fd, m_target.st.st_uid, m_target.st.st_gid) != 0) {
      // Another user's file becomes ours; its group stays when we are in it.
      if (::fchown(fd, static_cast<uid_t>(-1), m_target.st.st_gid) != 0) {
      }
    }
    ::fchmod(fd, m_target.st.st_mode & 07777);
  }

  // Overwrites the existing target; false when it cannot be opened for
  // writing. Not atomic, but the one way left when the folder takes no file.
  bool WriteInPlace(std::span<const std::uint8_t> bytes) {
    Descriptor file;
    // Not waiting, in case a FIFO took the file's place meanwhile.
    file.Reset(::open(m_target.path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat st {};
    if (file.Get() < 0 || ::fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // The room is taken before a byte changes, and the file is cut to its new
    // length only after the last byte is in, so a full disk leaves the old
    // contents whole.
    const auto size = static_cast<off_t>(bytes.size());
    if (const int err = size > 0 ? ::posix_fallocate(file.Get(), 0, size) : 0;
        err != 0 && err != EOPNOTSUPP && err != EINVAL) {
      ThrowInOutError(err, m_target.asNamed);
    }
    if (!WriteAll(file.Get(), bytes) || ::ftruncate(file.Get(), size) != 0) {
      ThrowInOutError(errno, m_target.asNamed);
    }
    if (!file.Close()) ThrowInOutError(errno, m_target.asNamed);
    return true;
  }

  CreateFailure m_onCreateFailure;
  Target m_target;
};

}  // namespace

std::string FollowLinks(const std::string& path) {
  std::filesystem::path current(path);
  for (int hop = 0; hop < kMaxLinks; ++hop) {
    char target[PATH_MAX];
    const ssize_t n = ::readlink(current.c_str(), target, sizeof target);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof target) return current.string();
    const std::filesystem::path next(std::string(target, static_cast<std::size_t>(n)));
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
  return current.string();  // still a link: a loop, refused when written
}

bool IsReadOnlyFile(const std::string& path) {
  if (::geteuid() == 0) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && (st.st_mode & 0222) == 0;
  }
  return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 &&
         (errno == EACCES || errno == EPERM || errno == EROFS);
}

void WriteFileReplacing(const std::string& path, std::span<const std::uint8_t> bytes,
                        CreateFailure onCreateFailure, ReadOnlyTarget readOnly) {
  Writer writer(path, onCreateFailure);
  writer.CheckTarget(readOnly);
  writer.Write(bytes);
}

}  // namespace ormel
