// The LOSP level folder: a map file and Level.png.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "atomic_file.h"
#include "core/workspace.h"

namespace ormel {

// The folder a level is written to: the levels folder, the separator, the name.
std::string LevelFolderPath(const std::string& lospFolder, const std::string& levelName);

// The files of a level: the map file and the picture.
struct LospLevelFiles {
  std::string mapFile;  // <level folder>/<name>.lev
  std::string picture;  // <level folder>/Level.png
};
LospLevelFiles LevelFilesOf(const std::string& lospFolder, const std::string& levelName);

// Whether a file holds exactly the two lines of a map file this writer writes.
bool IsMapFileText(std::span<const std::uint8_t> bytes);

// Makes the levels folder of the options, with the folders on the way, when
// nothing of that name exists and `confirmCreate` answers yes; false when it
// answers no. A folder that is there, or a file of its name (which the save
// then names), is left as it is. A folder that is not a full path raises
// CheckLevelsFolderSet's error: nothing is ever made relative to the folder
// the program was started from.
bool MakeLevelsFolder(const std::string& lospFolder, const std::function<bool()>& confirmCreate);

// Writes the composed picture of `ws.Image3` as a LOSP level named
// `levelName` inside `lospFolder`. When the level folder exists already,
// `confirmOverwrite` is asked; unless it answers yes nothing is written and
// the result is false. Raises "Create the level before saving it" before
// writing anything when no picture has been composed. A level folder that
// cannot be made raises its own error ("File access denied" for a levels
// folder that may not be written, "Invalid filename" for a missing one).
// Both files are made ready (checked, and written aside) before either is
// put in place, so that a save that cannot be completed leaves the files
// that were there as they were; a save that fails removes what it created:
// the files it wrote that were not there before, and the level folder when
// it made it. Symbolic links in the level folder are written through (those of
// the writing user's own, or of root); read-only files there are refused
// unless `readOnly` says replace them. The files, and a folder it made, reach
// the disk before it returns, unless `flush` leaves that to the caller.
// When `confirmCreateFolder` is given, the levels folder is made as
// MakeLevelsFolder makes it (one that is not a full path is refused); when
// it answers no, nothing is written and the result is false. Without it, a
// missing levels folder fails the save with "Invalid filename".
bool WriteLospLevel(const Workspace& ws, const std::string& lospFolder,
                    const std::string& levelName, const std::function<bool()>& confirmOverwrite,
                    ReadOnlyTarget readOnly = ReadOnlyTarget::kRefuse, Flush flush = Flush::kNow,
                    const std::function<bool()>& confirmCreateFolder = {});

}  // namespace ormel
