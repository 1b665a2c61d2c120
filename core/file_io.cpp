/*
 * Opens, sizes and reads files through the system's descriptors, and finds the folders and files
 * the program uses. Every failure is turned into an InOutError by ThrowInOutError, which maps the
 * system error number for the path to the code the user sees, with its explanation as details.
 * InputFile refuses anything but a regular file when it is opened, so Read and ReadSome only ever
 * block on ordinary file reads. ResolveFileIgnoringCase and FindFileInFolders look for a name
 * exactly first, and only then by listing folders.
 */
#include "file_io.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "ascii.h"
#include "errors.h"

namespace ormel {

InputFile::InputFile(const std::string& path) : m_path(path) {
  // Opened without waiting: a FIFO would block here until something wrote
  // to it, and some devices block too. Only a regular file is then read.
  m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  // A socket, or a device with nothing behind it, cannot be opened at all.
  if (m_fd < 0 && (errno == ENXIO || errno == EOPNOTSUPP)) {
    // A socket or a device with nothing behind it is reported as code 5 with the
    // not-a-regular-file details, not as its system error.
    throw InOutError(kFileAccessDenied, NotRegularFileDetails(path));
  }
  // Permission failures keep the code mapped from errno, but their details are replaced by a
  // sentence about reading.
  if (m_fd < 0 && (errno == EACCES || errno == EPERM)) {
    ThrowInOutError(errno, path, "You have no permission to read " + path + ".");
  }
  if (m_fd < 0) ThrowInOutError(errno, path);
  struct stat st {};
  const bool statted = ::fstat(m_fd, &st) == 0;
  // Saved before close() below, which may change errno.
  const int statError = errno;
  if (statted && S_ISREG(st.st_mode)) {
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) & ~O_NONBLOCK);
    return;
  }
  ::close(m_fd);
  m_fd = -1;
  if (!statted) ThrowInOutError(statError, path);
  // A folder is reported through EISDIR's mapping, not as a device.
  if (S_ISDIR(st.st_mode)) ThrowInOutError(EISDIR, path);
  throw InOutError(kFileAccessDenied, NotRegularFileDetails(path));
}

InputFile::~InputFile() {
  if (m_fd >= 0) ::close(m_fd);
}

void InputFile::Close() {
  // m_fd is cleared before close(), so a close that throws leaves no descriptor for the destructor
  // to close again.
  const int fd = m_fd;
  m_fd = -1;
  if (fd >= 0 && ::close(fd) != 0) ThrowInOutError(errno, m_path);
}

std::uint64_t InputFile::Size() const {
  struct stat st {};
  if (::fstat(m_fd, &st) != 0) ThrowInOutError(errno, m_path);
  return static_cast<std::uint64_t>(st.st_size);
}

void InputFile::Seek(std::uint64_t offset) {
  if (::lseek(m_fd, static_cast<off_t>(offset), SEEK_SET) < 0) ThrowInOutError(errno, m_path);
}

std::size_t InputFile::ReadSome(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  // read() may return fewer bytes than asked, so it is repeated until the span is full or the file
  // ends. Interrupted calls are retried, and 0 means end of file.
  while (done < out.size()) {
    const ssize_t n = ::read(m_fd, out.data() + done, out.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowInOutError(errno, m_path);
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

void InputFile::Read(std::span<std::uint8_t> out) {
  // With a 26-byte file and a 100-byte span, the 26 bytes are stored and the error reads "... ends
  // after 26 bytes.".
  if (ReadSome(out) != out.size()) {
    throw InOutError(kReadBeyondEnd, m_path + " ends after " + ByteCount(Size()) + ".");
  }
}

std::vector<std::uint8_t> ReadWholeFile(const std::string& path, std::uint64_t maxBytes) {
  InputFile file(path);
  const std::uint64_t size = file.Size();
  // This is a plain Error, not an InOutError, so it carries no input/output code.
  if (size > maxBytes) throw Error("File too large: " + path);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  // Shrinks the vector to what was read, in case the file got shorter after it was sized.
  bytes.resize(file.ReadSome(bytes));
  return bytes;
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  // The error_code overload makes a path that cannot be examined count as absent instead of
  // throwing.
  return std::filesystem::is_regular_file(path, ec);
}

bool FolderExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

int FolderWriteError(const std::string& path) {
  // Creating an entry needs both write and search permission on the folder. AT_EACCESS checks them
  // against the effective IDs.
  return ::faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) == 0 ? 0 : errno;
}

std::string UserDatabaseHome() {
  // The reentrant lookup: worker threads make options too, and getpwuid()
  // hands every caller the same buffer.
  const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 4096);
  passwd entry{};
  passwd* found = nullptr;
  int err = 0;
  // On ERANGE the buffer doubles (4096, 8192, ...) until it reaches 1 MiB. Any other failure, or
  // no entry, yields an empty string.
  while ((err = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
         buffer.size() < (std::size_t{1} << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  return err == 0 && found && found->pw_dir ? std::string(found->pw_dir) : std::string();
}

std::string HomeFolder() {
  std::string home;
  // A relative or empty HOME is ignored.
  if (const char* env = std::getenv("HOME"); env && env[0] == '/') {
    home = env;
  } else if (home = UserDatabaseHome(); home.empty() || home[0] != '/') {
    return "/";
  }
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  return home;
}

std::string ProgramFolder() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // When the link cannot be read, the current folder is used.
  if (ec) return "./";
  std::string folder = exe.parent_path().string();
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

std::string ResolveFileIgnoringCase(const std::string& folder, const std::string& name) {
  const std::string path = folder + name;
  std::error_code ec;
  if (std::filesystem::exists(path, ec)) return path;
  const std::filesystem::path wanted(path);
  const std::string wantedName = wanted.filename().string();
  // A name that ends in a separator has no file part to match.
  if (wantedName.empty()) return path;
  // Step with error codes: a folder that cannot be listed means no match.
  const std::filesystem::directory_iterator end;
  // Listing order decides which entry wins when several differ only in case.
  for (std::filesystem::directory_iterator it(wanted.parent_path(), ec); !ec && it != end;
       it.increment(ec)) {
    if (EqualIgnoringAsciiCase(it->path().filename().string(), wantedName)) {
      return (wanted.parent_path() / it->path().filename()).string();
    }
  }
  return path;
}

std::string InstalledDataFolder() {
  std::string folder = ORMEL_DATA_DIR;
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

std::string FindFileInFolders(std::span<const std::string> folders, const std::string& name) {
  std::optional<std::string> first;
  for (const std::string& folder : folders) {
    if (folder.empty()) continue;
    std::string path = ResolveFileIgnoringCase(folder, name);
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) return path;
    // Only the first non-empty folder's path is kept for the fallback. When every folder is empty,
    // the bare name is returned.
    if (!first) first = std::move(path);
  }
  return first ? *first : name;
}

void OpenStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    // Only a descriptor that fcntl reports as closed (EBADF) is replaced.
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free number is taken: this one.
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      // Cannot happen while the lower ones are open; never leave a stray one.
      ::dup2(opened, fd);
      ::close(opened);
    }
    // Without /dev/null no file written later is safe from stray text.
    if (opened < 0) std::_Exit(2);
  }
}

}  // namespace ormel
