#include "atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/errors.h"

namespace ormel {

namespace {

// How much of the target's name the temporary file's name repeats: with the
// rest of that name it must stay within the 255 bytes a name may have.
constexpr std::size_t kMaxTempStem = 64;
// What follows the target's name in a temporary file's name, before the
// random digits.
constexpr std::string_view kTempMark = "ormel-";
constexpr std::size_t kRandomDigits = 16;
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
  void Set(std::string path) {
    if (!m_path.empty()) ::unlink(m_path.c_str());
    m_path = std::move(path);
  }
  void Release() { m_path.clear(); }

 private:
  std::string m_path;
};

// ".<name>." for the temporary files of `target`, in its folder.
std::string TempNameStart(const std::filesystem::path& target) {
  std::string name(".");
  return name.append(target.filename().string().substr(0, kMaxTempStem)).append(".");
}

// 16 hex digits no other name is likely to have.
std::string RandomDigits() {
  std::uint64_t value = 0;
  if (::getrandom(&value, sizeof value, GRND_NONBLOCK) != sizeof value) {
    // No random source yet: the time, the process and a counter.
    static std::atomic<std::uint64_t> counter{0};
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    value = (static_cast<std::uint64_t>(now.tv_sec) * 1000000007u) ^
            static_cast<std::uint64_t>(now.tv_nsec) ^
            (static_cast<std::uint64_t>(::getpid()) << 40) ^ (counter++ * 0x9E3779B97F4A7C15u);
  }
  char digits[kRandomDigits + 1];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(value));
  return digits;
}

// A fresh temporary name for `target`, as a path.
std::string TempPath(const std::filesystem::path& target) {
  return (target.parent_path() / TempNameStart(target)).string() + std::string(kTempMark) +
         RandomDigits();
}

// Whether `name` is one this writer gives the temporary files of a target
// whose names start with `start`.
bool IsTempName(std::string_view name, const std::string& start) {
  if (name.size() != start.size() + kTempMark.size() + kRandomDigits ||
      name.substr(0, start.size()) != start ||
      name.substr(start.size(), kTempMark.size()) != kTempMark) {
    return false;
  }
  for (const char c : name.substr(start.size() + kTempMark.size())) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Takes the lock a temporary file's writer holds while it lives; false when
// another holds it (or, without `wait`, when it cannot be known).
bool Lock(int fd, bool wait) {
  for (;;) {
    if (::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) == 0) return true;
    if (errno != EINTR) return false;
  }
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Flushes a file's contents to the disk.
bool Sync(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// Flushes a folder, so that a name given in it survives a power loss. File
// systems that cannot flush a folder are left as they are.
bool SyncFolder(const std::string& folder) {
  Descriptor dir;
  dir.Reset(
      ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY));
  if (dir.Get() < 0) return true;  // nothing more to do for it
  return Sync(dir.Get()) || errno == EINVAL || errno == EROFS || errno == EBADF;
}

// ---- Replacing several files together ---------------------------------------
//
// Files replaced together are first all written aside; then a record of
// which temporary file goes where (".ormel-<16 hex digits>.replacing") is
// put beside each of them, the temporary files are renamed onto their
// targets one by one, and the records are removed. A writer killed between
// two renames leaves its records behind, and the next writer of any of those
// files finishes the replacement before it does anything else.

constexpr std::string_view kRecordEnd = ".replacing";
constexpr std::string_view kRecordHeader = "ormel replacing 1\n";
// A record lists a few files; anything far larger is not one.
constexpr std::size_t kMaxRecordBytes = 64 * 1024;

bool IsHexDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Whether `name` is the name of a record: ".ormel-<16 hex digits>.replacing".
bool IsRecordName(std::string_view name) {
  const std::size_t digitsAt = 1 + kTempMark.size();
  return name.size() == digitsAt + kRandomDigits + kRecordEnd.size() && name.front() == '.' &&
         name.substr(1, kTempMark.size()) == kTempMark &&
         IsHexDigits(name.substr(digitsAt, kRandomDigits)) && name.ends_with(kRecordEnd);
}

// A fresh name for a record.
std::string RecordName() {
  std::string name(".");
  name.append(kTempMark).append(RandomDigits()).append(kRecordEnd);
  return name;
}

// Whether `name` is the temporary file of a record being written.
bool IsRecordTempName(std::string_view name) {
  const std::size_t recordSize = 1 + kTempMark.size() + kRandomDigits + kRecordEnd.size();
  if (name.size() < 1 + recordSize || !IsRecordName(name.substr(1, recordSize))) return false;
  std::string start(name.substr(0, 1 + recordSize));
  return IsTempName(name, start.append("."));
}

// Device, inode, size and time of change of a file, or "-" for none: what
// stood at a target when its replacement was made ready.
std::string IdentityOf(bool exists, const struct stat& st) {
  if (!exists) return "-";
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" +
         std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec);
}

std::string IdentityAt(const std::string& path) {
  struct stat st {};
  const bool exists = ::lstat(path.c_str(), &st) == 0;
  return exists || errno != ENOENT ? IdentityOf(exists, st) : "-";
}

// One file of a replacement: the temporary file, the file it replaces (both
// full paths) and that file's identity when the replacement began.
struct Replacement {
  std::string temp;
  std::string target;
  std::string identity;
};

std::vector<std::uint8_t> RecordBytes(const std::vector<Replacement>& files) {
  std::string text(kRecordHeader);
  for (const Replacement& file : files) {
    for (const std::string* part : {&file.temp, &file.target, &file.identity}) {
      text.append(*part).push_back('\0');
    }
  }
  return {text.begin(), text.end()};
}

// The files of a record; none when it is not one this writer wrote: every
// temporary file must lie beside its target and be named as its own.
std::vector<Replacement> ParseRecord(std::string_view text) {
  if (!text.starts_with(kRecordHeader)) return {};
  text.remove_prefix(kRecordHeader.size());
  std::vector<std::string> parts;
  while (!text.empty()) {
    const std::size_t end = text.find('\0');
    if (end == std::string_view::npos) return {};
    parts.emplace_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  if (parts.empty() || parts.size() % 3 != 0) return {};
  std::vector<Replacement> files;
  for (std::size_t i = 0; i < parts.size(); i += 3) {
    const std::filesystem::path temp(parts[i]);
    const std::filesystem::path target(parts[i + 1]);
    if (!temp.is_absolute() || temp.parent_path() != target.parent_path() ||
        !IsTempName(temp.filename().string(), TempNameStart(target))) {
      return {};
    }
    files.push_back({parts[i], parts[i + 1], parts[i + 2]});
  }
  return files;
}

// Finishes the replacement of a killed writer that the record `recordName`
// describes: every temporary file still there goes onto its target, unless
// the target was replaced since by someone else (then that newer file
// stays), and the records go. Nothing is done while the writer lives (it
// holds its temporary files locked).
void FinishReplacement(const std::vector<Replacement>& files, const std::string& recordName) {
  std::vector<Descriptor> held(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    held[i].Reset(
        ::open(files[i].temp.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (held[i].Get() < 0) {
      if (errno == ENOENT) continue;  // put in place already
      return;
    }
    struct stat st {};
    if (::fstat(held[i].Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        !Lock(held[i].Get(), false)) {
      return;  // a living writer's, or not ours to judge
    }
  }
  std::vector<std::string> folders;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string folder = std::filesystem::path(files[i].target).parent_path().string();
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
      folders.push_back(folder);
    }
    if (held[i].Get() < 0) continue;
    if (IdentityAt(files[i].target) != files[i].identity ||
        ::rename(files[i].temp.c_str(), files[i].target.c_str()) != 0) {
      ::unlink(files[i].temp.c_str());
    }
  }
  for (const std::string& folder : folders) SyncFolder(folder);
  for (const std::string& folder : folders) {
    const std::string record = folder + "/" + recordName;
    struct stat st {};
    if (::lstat(record.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) {
      ::unlink(record.c_str());
    }
  }
}

// Finishes the replacement the record `name` in `folder` describes (see
// above), when it is one of this writer's.
void FinishReplacementOf(const std::string& folder, const std::string& name) {
  Descriptor record;
  record.Reset(::open((folder.empty() ? name : folder + "/" + name).c_str(),
                      O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat st {};
  if (record.Get() < 0 || ::fstat(record.Get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      st.st_uid != ::geteuid() || st.st_size <= 0 ||
      static_cast<std::uint64_t>(st.st_size) > kMaxRecordBytes) {
    return;
  }
  std::string text(static_cast<std::size_t>(st.st_size), '\0');
  if (::pread(record.Get(), text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
    return;
  }
  const std::vector<Replacement> files = ParseRecord(text);
  if (!files.empty()) FinishReplacement(files, name);
}

// Removes the temporary file `name` in `folder` when no living writer holds it.
void RemoveWhenStale(const std::string& folder, const std::string& name) {
  const std::string path = folder.empty() ? name : folder + "/" + name;
  Descriptor file;
  file.Reset(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat opened {};
  if (file.Get() < 0 || ::fstat(file.Get(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
      !Lock(file.Get(), false)) {
    return;  // not a file, or alive, or not ours to judge
  }
  // Still the file that was locked under that name: it is debris.
  struct stat named {};
  if (::lstat(path.c_str(), &named) == 0 && SameFile(named, opened)) ::unlink(path.c_str());
}

// Tidies the folder of `target` before it is written, in one look at the
// folder: finishes what killed writers of several files together left half
// done there, then removes the temporary files they left for `target`, and
// those of their records: the files of this writer's names that no living
// writer holds locked, in any process, in any pid namespace. Other files,
// whatever their names, are not touched.
void RemoveStaleTempFiles(const std::filesystem::path& target) {
  const std::string folder = target.parent_path().string();
  const std::string start = TempNameStart(target);
  std::vector<std::string> records;
  std::vector<std::string> temps;
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;
    if (IsRecordName(entry->d_name)) {
      records.emplace_back(entry->d_name);
    } else if (IsTempName(entry->d_name, start) || IsRecordTempName(entry->d_name)) {
      temps.emplace_back(entry->d_name);
    }
  }
  ::closedir(dir);
  for (const std::string& name : records) FinishReplacementOf(folder, name);
  for (const std::string& name : temps) RemoveWhenStale(folder, name);
}

// Creates a temporary file for `target` with `mode` less the umask, locked,
// and returns its descriptor (-1 with errno set on failure). The umask itself
// is never changed: other threads may be creating files meanwhile.
int CreateLockedFile(const std::filesystem::path& target, mode_t mode, std::string& path) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    path = TempPath(target);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    // Between the creation and the lock, another writer's clean-up may have
    // taken it for debris: then it has another name, or none. (Where the
    // file system has no locks, no clean-up can judge it either.)
    struct stat opened {};
    struct stat named {};
    if (!Lock(fd, true) || (::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 &&
                            SameFile(opened, named))) {
      return fd;
    }
    ::close(fd);
  }
  errno = EEXIST;
  return -1;
}

// Gives a file made with O_TMPFILE a temporary name; false when the system
// cannot.
bool LinkUnnamedFile(int fd, const std::filesystem::path& target, TemporaryName& temp) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string path = TempPath(target);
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

// The file `path` names when only the writing user's links (and root's) are
// followed; false for a link of another user's on the way.
bool FollowOwnLinks(const std::string& path, std::string& end) {
  std::filesystem::path current(path);
  const uid_t self = ::geteuid();
  for (int hop = 0; hop < kMaxLinks; ++hop) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    if (st.st_uid != self && st.st_uid != 0) return false;
    char target[PATH_MAX];
    const ssize_t n = ::readlink(current.c_str(), target, sizeof target);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof target) break;
    const std::filesystem::path next(std::string(target, static_cast<std::size_t>(n)));
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
  end = current.string();  // still a link after the last hop: a loop, refused
  return true;
}

}  // namespace

// Everything a prepared replacement holds until it is committed.
struct PreparedFile::State {
  std::string asNamed;  // the path as the caller gave it, for messages
  std::string path;     // the file written: the end of its symbolic links
  CreateFailure onCreateFailure = CreateFailure::kInOutError;
  Flush flush = Flush::kNow;
  bool exists = false;
  struct stat st {};
  Descriptor file;  // the locked temporary file
  TemporaryName temp;
  bool committed = false;

  // `details` says why; without them, what the system error means for a
  // file about to be created in its folder.
  [[noreturn]] void CannotCreate(int systemError, std::string details = {}) const {
    if (details.empty()) details = CreateFailureDetails(systemError);
    if (onCreateFailure == CreateFailure::kCannotCreate) {
      throw Error("Cannot create file " + asNamed, details);
    }
    ThrowInOutError(systemError, asNamed, details);
  }

  std::string CreateFailureDetails(int systemError) const {
    const std::string folder =
        std::filesystem::path(path.empty() ? asNamed : path).parent_path().string();
    const std::string shownFolder = folder.empty() ? std::string(".") : folder;
    if ((systemError == EACCES || systemError == EPERM) && exists) {
      // Writing the file itself in place is no way out: a kill or a power
      // loss halfway would leave it half old, half new.
      return "The folder " + shownFolder + " takes no new file from you, and " + asNamed +
             " is only ever replaced whole, never written in place. Make the folder writable, " +
             "or write into another folder.";
    }
    if (systemError == EACCES || systemError == EPERM) {
      return "You have no permission to write into the folder " + shownFolder + ".";
    }
    if (systemError == ENOENT && path != asNamed) {
      return asNamed + " is a symbolic link to " + path + ", in a folder that does not exist.";
    }
    return ExplainSystemError(systemError, asNamed);
  }

  // Refuses what must not be replaced.
  void CheckTarget(ReadOnlyTarget readOnly) {
    if (!FollowOwnLinks(asNamed, path)) {
      CannotCreate(EACCES, "A symbolic link on the way to " + asNamed +
                               " belongs to another user and is not followed.");
    }
    if (::lstat(path.c_str(), &st) == 0) {
      exists = true;
      // A symbolic link still here is one that ends nowhere.
      if (S_ISLNK(st.st_mode)) {
        CannotCreate(ELOOP, "The symbolic link " + asNamed + " leads to no file.");
      }
      if (S_ISDIR(st.st_mode)) CannotCreate(EISDIR);
      if (!S_ISREG(st.st_mode)) CannotCreate(EACCES, NotRegularFileDetails(asNamed));
      if (readOnly == ReadOnlyTarget::kRefuse && IsReadOnlyFile(path)) {
        CannotCreate(EACCES, ReadOnlyDetails(asNamed));
      }
    } else if (errno != ENOENT) {
      CannotCreate(errno);
    }
  }

  // Writes the bytes to a locked temporary file beside the target, flushed.
  void Prepare(std::span<const std::uint8_t> bytes) {
    const std::filesystem::path target(path);
    const std::string folder = target.parent_path().string();
    RemoveStaleTempFiles(target);

    // A new file gets the permissions any new file gets; one that replaces a
    // file starts private and then takes the old file's owner and permissions.
    const mode_t mode = exists ? 0600 : 0666;
    bool named = false;
    file.Reset(
        ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
    // Locked before it has a name, so no clean-up can take it for debris.
    if (file.Get() >= 0) Lock(file.Get(), true);
    if (file.Get() < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
      // The file system has no unnamed files: a named one it is.
      std::string name;
      file.Reset(CreateLockedFile(target, mode, name));
      if (file.Get() >= 0) temp.Set(name);
      named = true;
    }
    if (file.Get() < 0) CannotCreate(errno);
    TakeOverAttributes(file.Get());
    if (!WriteAll(file.Get(), bytes) || !SyncNow(file.Get())) ThrowInOutError(errno, asNamed);
    if (!named && !LinkUnnamedFile(file.Get(), target, temp)) {
      // The unnamed file cannot be given a name: write a named one instead.
      const int err = errno;
      std::string name;
      file.Reset(CreateLockedFile(target, mode, name));
      if (file.Get() < 0) CannotCreate(err);
      temp.Set(name);
      TakeOverAttributes(file.Get());
      if (!WriteAll(file.Get(), bytes) || !SyncNow(file.Get())) ThrowInOutError(errno, asNamed);
    }
  }

  void Commit() {
    if (committed) return;
    committed = true;
    if (::rename(temp.Path().c_str(), path.c_str()) != 0) ThrowInOutError(errno, asNamed);
    temp.Release();
    if (flush == Flush::kNow && !SyncFolder(std::filesystem::path(path).parent_path().string())) {
      ThrowInOutError(errno, asNamed);
    }
    file.Close();  // the lock goes with it; the bytes are on the disk already
  }

 private:
  // Flushes the file now, unless the caller flushes later.
  bool SyncNow(int fd) const { return flush == Flush::kLater || Sync(fd); }

  // A file that replaces another takes its owner, as far as we may give it,
  // and its permissions.
  void TakeOverAttributes(int fd) const {
    if (!exists) return;
    if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
      // Another user's file becomes ours; its group stays when we are in it.
      if (::fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0) {
      }
    }
    ::fchmod(fd, st.st_mode & 07777);
  }
};

PreparedFile::PreparedFile(const std::string& path, std::span<const std::uint8_t> bytes,
                           CreateFailure onCreateFailure, ReadOnlyTarget readOnly, Flush flush)
    : m_state(std::make_unique<State>()) {
  m_state->asNamed = path;
  m_state->onCreateFailure = onCreateFailure;
  m_state->flush = flush;
  m_state->CheckTarget(readOnly);
  m_state->Prepare(bytes);
}

PreparedFile::~PreparedFile() = default;
PreparedFile::PreparedFile(PreparedFile&&) noexcept = default;
PreparedFile& PreparedFile::operator=(PreparedFile&&) noexcept = default;

const std::string& PreparedFile::Target() const { return m_state->path; }

void PreparedFile::Commit() { m_state->Commit(); }

namespace {

// Records of a replacement, removed when it goes.
class Records {
 public:
  Records() = default;
  ~Records() {
    for (const std::string& record : m_paths) ::unlink(record.c_str());
  }
  Records(const Records&) = delete;
  Records& operator=(const Records&) = delete;

  void Add(std::string path) { m_paths.push_back(std::move(path)); }

 private:
  std::vector<std::string> m_paths;
};

// Puts a record in place whole: written unnamed, then given its name, so
// that no one reads a part of it (where the file system has no unnamed
// files, it is written as any file is).
void WriteRecord(const std::string& path, std::span<const std::uint8_t> bytes, Flush flush) {
  const std::string folder = std::filesystem::path(path).parent_path().string();
  Descriptor file;
  file.Reset(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  if (file.Get() >= 0) {
    if (!WriteAll(file.Get(), bytes) || (flush == Flush::kNow && !Sync(file.Get()))) {
      ThrowInOutError(errno, path);
    }
    const std::string self = "/proc/self/fd/" + std::to_string(file.Get());
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      if (flush == Flush::kNow && !SyncFolder(folder)) ThrowInOutError(errno, path);
      return;
    }
  }
  WriteFileReplacing(path, bytes, CreateFailure::kInOutError, ReadOnlyTarget::kRefuse, flush);
}

std::string FullPath(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(path, ec);
  return (ec ? std::filesystem::path(path) : full).lexically_normal().string();
}

}  // namespace

void CommitTogether(std::span<PreparedFile> files) {
  std::vector<Replacement> replacements;
  std::vector<std::string> folders;
  Flush flush = Flush::kLater;
  for (PreparedFile& file : files) {
    const PreparedFile::State& state = *file.m_state;
    if (state.committed) continue;
    const std::string target = FullPath(state.path);
    replacements.push_back(
        {FullPath(state.temp.Path()), target, IdentityOf(state.exists, state.st)});
    const std::string folder = std::filesystem::path(target).parent_path().string();
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
      folders.push_back(folder);
    }
    if (state.flush == Flush::kNow) flush = Flush::kNow;
  }
  Records records;
  if (replacements.size() > 1) {
    const std::string name = RecordName();
    const std::vector<std::uint8_t> bytes = RecordBytes(replacements);
    for (const std::string& folder : folders) {
      const std::string record = folder + "/" + name;
      WriteRecord(record, bytes, flush);
      records.Add(record);
    }
  }
  for (PreparedFile& file : files) file.Commit();
}

void RemoveStaleTemporaryFiles(const std::string& path) {
  std::string end;
  if (FollowOwnLinks(path, end)) RemoveStaleTempFiles(end);
}

bool FollowsOnlyOwnLinks(const std::string& path) {
  std::string end;
  return FollowOwnLinks(path, end);
}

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
                        CreateFailure onCreateFailure, ReadOnlyTarget readOnly, Flush flush) {
  PreparedFile file(path, bytes, onCreateFailure, readOnly, flush);
  file.Commit();
}

void FlushFolder(const std::string& folder) {
  if (!SyncFolder(folder)) ThrowInOutError(errno, folder);
}

void FlushFileSystemOf(const std::string& folder) {
  Descriptor dir;
  dir.Reset(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY));
  if (dir.Get() < 0 || ::syncfs(dir.Get()) != 0) ThrowInOutError(errno, folder);
}

}  // namespace ormel
