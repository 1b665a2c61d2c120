// LOSP levels read back: opened into a workspace's layers, or split into
// three layer pictures.
#pragma once

#include <string>
#include <vector>

#include "convert/settings.h"
#include "core/workspace.h"
#include "io/losp_reader.h"

namespace ormel {

// Reads the LOSP level at `path` (its folder or its map file) into the
// workspace: the thirds of Level.png into the level, background and
// materials holders as 504 x 350 bitmaps, the whole picture into Image3.
// Returns where it came from and its name; its picture is in Image3.
LospLevel OpenLospLevel(Workspace& ws, const std::string& path);

// Writes the three layers of the LOSP level at `path` as
// `exportFolder`/NAME-level.png, NAME-background.png and NAME-materials.png,
// encoded as Level.png is, and put in place together. Existing pictures
// (retouched ones among them) are left as they are unless `overwrite`, which
// replaces read-only ones too; what killed writers left of them is tidied
// first either way. No file of the level, nor of `batchInputs`' levels, is
// written over. Never throws: errors are reported, with the level.
LevelReport SplitLospLevel(const std::string& path, const std::string& exportFolder, bool overwrite,
                           const std::vector<std::string>& batchInputs = {});

// The files a LOSP level is read from (its map file and Level.png), given
// its folder or its map file, whether they exist or not.
std::vector<std::string> LospLevelInputs(const std::string& path);

}  // namespace ormel
