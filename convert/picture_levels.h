// Folders of layer pictures: the levels they hold, by the pictures' names.
#pragma once

#include <string>
#include <vector>

#include "core/workspace.h"

namespace ormel {

// A level found in a folder of layer pictures, named as SplitLospLevel and
// the layer export name them: NAME-level.EXT, NAME-background.EXT and
// NAME-materials.EXT.
struct PictureLevel {
  std::string folder;
  std::string name;
  PerLayer<std::string> pictures;  // empty: none found
  // Why the level cannot be made ("the materials picture is missing: ..."),
  // or empty.
  std::string fault;
};

// Every NAME of a folder's files NAME-level.EXT, NAME-background.EXT and
// NAME-materials.EXT (EXT: a picture with pixels a layer is read from, bmp,
// png or ico, in any case), in the order of the names. Files without a NAME
// (-level.png) make a level of the empty name whose fault says so. None for
// a folder that holds a LOSP level (its map file or Level.png), or none of
// these files.
std::vector<PictureLevel> PictureLevelsIn(const std::string& folder);

}  // namespace ormel
