// A LOSP level read back: the map file and Level.png of a level folder.
#pragma once

#include <string>

#include "core/bitmap.h"

namespace ormel {

// Where a LOSP level was read from, and its picture.
struct LospLevel {
  std::string folder;  // the level folder, as given
  std::string name;    // the folder's name: the level name
  Bitmap picture;      // Level.png, 504 x 1050, 32 bits per pixel
};

// Where the LOSP level at `path` (its folder, or its map file) lies, as
// ReadLospLevel takes it, without reading anything.
struct LospLevelPlace {
  std::string folder;   // the level folder, without trailing "/"
  std::string name;     // the folder's name: the level name
  std::string mapFile;  // the map file when `path` named one, else empty
};
LospLevelPlace LospLevelPlaceOf(const std::string& path);

// Reads the LOSP level at `path`: a level folder, or the map file inside
// one. The folder NAME must hold the map file NAME.lev (when the folder is
// given), whose first line is "[Map]" and which names Level.png in a line
// "Level = Level.png" (LF or CR LF line ends), and Level.png, a PNG picture
// of 504 x 1050 of any colour type and depth. Anything else is refused with
// "LOSP level FOLDER: " and what is wrong.
LospLevel ReadLospLevel(const std::string& path);

// Whether the file starts as a LOSP map file does, with "[Map]", and is too
// short to be a Liero level.
bool IsLospMapFile(const std::string& path);

// The folder of the LOSP level whose file `path` is: a LOSP map file, or the
// Level.png of a folder that holds a LOSP map file; "" for any other file
// (or nothing).
std::string LospLevelOfFile(const std::string& path);

// Whether `path` names a LOSP level: a LOSP map file, or a folder NAME that
// holds the map file NAME.lev or a Level.png (a folder of Liero levels is
// none).
bool IsLospLevelPath(const std::string& path);

}  // namespace ormel
