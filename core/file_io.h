// Checked file access: every failure raises an InOutError with the code the
// user is shown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace ormel {

// A regular file opened for reading; closed when the object goes. Opening
// never waits: a FIFO, a socket or a device is refused with "File access
// denied", its details saying it is not a regular file.
class InputFile {
 public:
  explicit InputFile(const std::string& path);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Size in bytes.
  std::uint64_t Size() const;
  void Seek(std::uint64_t offset);
  // Reads exactly out.size() bytes; a file that ends first raises 100 after
  // the bytes that were there have been stored.
  void Read(std::span<std::uint8_t> out);
  // Reads up to out.size() bytes and returns how many there were.
  std::size_t ReadSome(std::span<std::uint8_t> out);
  // Closes the file now, raising the error the system reports for it.
  void Close();

 private:
  std::string m_path;
  int m_fd = -1;
};

// The whole file. A file larger than maxBytes raises "File too large: <path>".
std::vector<std::uint8_t> ReadWholeFile(const std::string& path, std::uint64_t maxBytes);

bool FileExists(const std::string& path);  // a file, not a folder
bool FolderExists(const std::string& path);
// Why new files cannot be made in the existing folder `path` by this
// process (EACCES, EROFS, ...), or 0 when they can.
int FolderWriteError(const std::string& path);

// The home folder the user database gives the running user; empty when it
// gives none. Safe to ask from several threads at once.
std::string UserDatabaseHome();

// The user's home folder, without a trailing separator: $HOME when it is an
// absolute path, else the one the user database gives, else "/".
std::string HomeFolder();

// The folder of the running executable, with a trailing separator.
std::string ProgramFolder();

// `folder` (with its trailing separator) followed by `name`. When that file
// does not exist, a file in the same folder whose name equals the last part
// of it ignoring ASCII case is taken instead; otherwise the name is returned
// as formed.
std::string ResolveFileIgnoringCase(const std::string& folder, const std::string& name);

// Where an installed program keeps its data, such as the Liero palette, with
// a trailing separator: the install data folder given when building.
std::string InstalledDataFolder();

// ResolveFileIgnoringCase in each of `folders` (each with its trailing
// separator; empty ones are skipped) in turn: the first that has the file
// wins. When none has it, the name as formed in the first folder.
std::string FindFileInFolders(std::span<const std::string> folders, const std::string& name);

// Opens /dev/null on whichever of the standard descriptors 0, 1 and 2 the
// program was started without, as the system's tools do: otherwise the first
// files it opens would take those numbers, and text meant for standard error
// would land in them. Call first thing in main, before any thread starts.
void OpenStandardDescriptors();

}  // namespace ormel
