// The road back: LOSP levels and layer pictures made into Liero level files.
#pragma once

#include <string>

#include "convert/liero_level.h"
#include "convert/settings.h"
#include "core/level.h"
#include "io/atomic_file.h"

namespace ormel {

// The files a Liero level named `name` is written to in `folder`: NAME.lev,
// and NAME.png when `indexedPng` (else empty).
struct LieroFiles {
  std::string level;
  std::string png;
};
LieroFiles LieroFilesOf(const std::string& folder, const std::string& name, bool indexedPng);

// The palette of the road back read from `path`: a palette file, or a Liero
// level file (a name ending in .lev) that holds a palette of its own, such
// as a power level; the level written then carries that palette. Returns
// whether it came from a level. A level without a palette of its own
// raises "cave.lev holds no palette of its own; ...".
bool ReadBackPalette(const std::string& path, Palette& palette);

// Writes the level file, and the paletted PNG when `pngFile` is not empty.
// Both are made ready before either is put in place, and put in place
// together (CommitTogether); errors name the file.
void WriteLieroFiles(const MadeLieroLevel& level, const std::string& levelFile,
                     const std::string& pngFile, ReadOnlyTarget readOnly = ReadOnlyTarget::kRefuse,
                     Flush flush = Flush::kNow);

// Makes the Liero level `task.name` in the settings. folder (outputFolder) from
// the LOSP level at `task.levelPath` (its folder or its map file), with the
// palette of the settings (ReadBackPalette) and their LieroChoices. Existing files are
// left unless the settings overwrite; the LOSP level's own folder (where
// NAME.lev is its map file) is refused even then, and no file the level is
// made from is ever written over. Never throws.
LevelReport LospToLiero(const LevelTask& task, const ConvertSettings& settings);

// The same from the settings' three pictures, each clipped or padded to its
// layer with a size warning, as ComposePictures reads them.
LevelReport PicturesToLiero(const std::string& name, const ConvertSettings& settings);

}  // namespace ormel
