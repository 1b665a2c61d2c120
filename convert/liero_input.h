// Reading a Liero level file with its palette, for a level to convert or to
// show.
#pragma once

#include <memory>
#include <string>

#include "core/level.h"
#include "core/workspace.h"
#include "io/level_reader.h"

namespace ormel {

// A Liero level file as read, in the colours it is shown in.
struct LieroLevelFile {
  LevelMap map{};
  Palette palette{};
  AuthoredColors colors;
  LevelFileContents contents;
};

// Reads the level file at `levelPath`, shown in `paletteFile`'s colours
// unless it carries its own; held on the heap, as a level is large.
std::unique_ptr<LieroLevelFile> ReadLieroLevel(const std::string& levelPath,
                                               const Palette& paletteFile, OtherKinds otherKinds);

// "Load Liero Level": reads the palette file, then the level file (whose own
// palette and colours win), and puts the level into `ws` with its level
// layer drawn. The workspace changes only when both reads succeeded.
LevelFileContents LoadLieroLevel(Workspace& ws, const std::string& palettePath,
                                 const std::string& levelPath, OtherKinds otherKinds);
// The same with the palette file already read.
LevelFileContents LoadLieroLevel(Workspace& ws, const Palette& paletteFile,
                                 const std::string& levelPath, OtherKinds otherKinds);

}  // namespace ormel
