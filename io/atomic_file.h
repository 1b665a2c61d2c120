// Writing a file so that a failure never leaves a half-written file where a
// good one stood: the bytes go to a temporary file in the same folder, which
// is then renamed onto the target.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace ormel {

// What a failure to create the file raises.
enum class CreateFailure {
  kInOutError,   // the input/output error of the system's code ("Invalid filename", ...)
  kCannotCreate  // "Cannot create file <path>"
};

// What becomes of an existing file the user may not write.
enum class ReadOnlyTarget {
  kRefuse,  // refused as a file that cannot be created
  kReplace  // replaced all the same, as `cp -f` does
};

// When the bytes of a written file reach the disk.
enum class Flush {
  kNow,   // before the write is reported done: the file, and its folder after the rename
  kLater  // left to the caller, which flushes a whole batch once (FlushFileSystemOf)
};

// A file about to be replaced, in two steps, so that a save of several files
// can make sure of every one of them before it changes the first:
// - preparing (the constructor) checks the target and writes the new bytes to
//   a temporary file beside it, flushed to the disk;
// - Commit() renames the temporary file onto the target and flushes the
//   folder, so that a file reported written survives a power loss (unless
//   `flush` leaves that to the caller).
// A file is only ever replaced whole: where its folder takes no new file,
// it is refused (it is never written in place, which a kill halfway would
// leave half old, half new).
// Dropped before Commit(), it leaves every file as it was and no temporary
// file behind.
//
// The target:
// - a symbolic link is written through: the file it names is replaced, and
//   the link stays a link; but only a link of the writing user's own (or of
//   root): one that another user made is refused as a file that cannot be
//   created, whatever `readOnly` says;
// - an existing target that is not a regular file (a folder, a FIFO, a
//   socket, a device) is refused as a file that cannot be created, without
//   being opened; so is a read-only file, unless `readOnly` says replace.
// Temporary files are named ".<name>.ormel-<16 random hex digits>" and
// locked while their writer lives; the ones of such names that no one holds
// any more (a killed writer's) are removed when the same file is written,
// after what CommitTogether left half done in its folder is finished.
// Write and rename failures raise input/output errors ("Disk full", ...).
class PreparedFile {
 public:
  PreparedFile(const std::string& path, std::span<const std::uint8_t> bytes,
               CreateFailure onCreateFailure, ReadOnlyTarget readOnly = ReadOnlyTarget::kRefuse,
               Flush flush = Flush::kNow);
  ~PreparedFile();
  PreparedFile(PreparedFile&&) noexcept;
  PreparedFile& operator=(PreparedFile&&) noexcept;

  // The file written: the end of the target's symbolic links.
  const std::string& Target() const;
  // Puts the new bytes in place; once only.
  void Commit();

 private:
  friend void CommitTogether(std::span<PreparedFile> files);
  struct State;
  std::unique_ptr<State> m_state;
};

// Puts prepared files in place together, in the order given, so that they
// end all old or all new. Renaming is atomic for one file only: first a
// record of the replacement, ".ormel-<16 hex digits>.replacing", is put
// beside each of them; a writer killed between two renames leaves it there,
// and the next writer of any of the files (RemoveStaleTemporaryFiles, or
// preparing one) puts the rest in place from it before it does anything
// else. A file replaced by someone else since is left as it is then. The
// records go when the files are in place.
void CommitTogether(std::span<PreparedFile> files);

// Replaces `path` with `bytes`: a PreparedFile committed at once.
void WriteFileReplacing(const std::string& path, std::span<const std::uint8_t> bytes,
                        CreateFailure onCreateFailure,
                        ReadOnlyTarget readOnly = ReadOnlyTarget::kRefuse,
                        Flush flush = Flush::kNow);

// Flushes a folder's names to the disk, so that a file or folder made in it
// survives a power loss; a file system that cannot flush folders is left as
// it is. Raises the input/output error of a failure.
void FlushFolder(const std::string& folder);

// Flushes everything written to the file system that holds `folder`, the
// folders' names included: what a batch written with Flush::kLater needs
// before it reports success. Raises the input/output error of a failure.
void FlushFileSystemOf(const std::string& folder);

// Whether the user may not write the existing file `path` (for root, which
// may write anything, whether it has no write permission bit at all).
bool IsReadOnlyFile(const std::string& path);

// Finishes what a writer killed in CommitTogether left half done beside
// `path`, and removes the temporary files a killed writer of `path` left
// beside it (the ones of its names that no living writer holds), as writing
// it would.
void RemoveStaleTemporaryFiles(const std::string& path);

// Whether every symbolic link `path` leads through, to its end, is the
// writing user's own (or root's): what a writer follows.
bool FollowsOnlyOwnLinks(const std::string& path);

// The file `path` names after following symbolic links to their end; a link
// to a missing file gives the path that file would have.
std::string FollowLinks(const std::string& path);

}  // namespace ormel
