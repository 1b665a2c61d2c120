// The forward road: a Liero level, or three layer pictures, made into a
// LOSP level folder.
#pragma once

#include <string>

#include "convert/settings.h"

namespace ormel {

// Converts and writes one level in a fresh workspace seeded from the settings.
// An existing level folder is left as it is unless the settings overwrite or
// it is an unfinished level (no Level.png, and no map file or one that holds
// exactly the map text). No file the level is converted from (the level, the
// palette, a picture; by device and inode, whatever the name) is ever written
// over: that fails the level. A folder given as the level file fails before
// anything is read. Never throws: a failure is reported in the result, as its
// message and details on one line.
LevelReport ConvertLevel(const LevelTask& task, const ConvertSettings& settings);

// Makes a LOSP level named `name` from the settings' three pictures alone, with
// no Liero level: each is clipped or padded to its third as "Create Level"
// does (a size warning is reported), and written as ConvertLevel writes.
// Never throws.
LevelReport ComposePictures(const std::string& name, const ConvertSettings& settings);

}  // namespace ormel
