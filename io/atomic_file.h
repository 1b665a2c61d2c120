// Writing a file so that a failure never leaves a half-written file where a
// good one stood: the bytes go to a temporary file in the same folder, which
// is then renamed onto the target.
#pragma once

#include <cstdint>
#include <span>
#include <string>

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

// Replaces `path` with `bytes`:
// - a symbolic link is written through: the file it names is replaced, and
//   the link stays a link;
// - an existing target that is not a regular file (a folder, a FIFO, a
//   socket, a device) is refused as a file that cannot be created, without
//   being opened; so is a read-only file, unless `readOnly` says replace;
// - the temporary file has no name until it is complete (where the system
//   allows it), so a killed process leaves nothing behind; temporary files
//   that processes of this program, now gone, left for the same file are
//   removed from the folder;
// - where no temporary file can be made in the folder but the existing
//   target may be written, the target is written in place.
// Write and rename failures raise input/output errors ("Disk full", ...);
// no temporary file is left on any failure.
void WriteFileReplacing(const std::string& path, std::span<const std::uint8_t> bytes,
                        CreateFailure onCreateFailure,
                        ReadOnlyTarget readOnly = ReadOnlyTarget::kRefuse);

// Whether the user may not write the existing file `path` (for root, which
// may write anything, whether it has no write permission bit at all).
bool IsReadOnlyFile(const std::string& path);

// The file `path` names after following symbolic links to their end; a link
// to a missing file gives the path that file would have.
std::string FollowLinks(const std::string& path);

}  // namespace ormel
