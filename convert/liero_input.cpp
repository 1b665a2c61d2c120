/*
 * Reads a Liero level file into a record held on the heap. The record's palette starts as the
 * given one, and the level reader may replace it and the colours with the file's own. Loading then
 * hands the map, palette and colours to the workspace. The path overload first reads the palette
 * file over a copy of the workspace's palette, then goes through the palette overload.
 */
#include "convert/liero_input.h"

#include <utility>

#include "core/level.h"

namespace ormel {

std::unique_ptr<LieroLevelFile> ReadLieroLevel(const std::string& levelPath,
                                               const Palette& paletteFile, OtherKinds otherKinds) {
  auto level = std::make_unique<LieroLevelFile>();
  level->palette = paletteFile;
  level->contents = ReadLevelFile(levelPath, level->map, level->palette, level->colors, otherKinds);
  return level;
}

LevelFileContents LoadLieroLevel(Workspace& ws, const std::string& palettePath,
                                 const std::string& levelPath, OtherKinds otherKinds) {
  Palette paletteFile = ws.palette;
  ReadPaletteFile(palettePath, paletteFile);
  return LoadLieroLevel(ws, paletteFile, levelPath, otherKinds);
}

LevelFileContents LoadLieroLevel(Workspace& ws, const Palette& paletteFile,
                                 const std::string& levelPath, OtherKinds otherKinds) {
  std::unique_ptr<LieroLevelFile> level = ReadLieroLevel(levelPath, paletteFile, otherKinds);
  // The colours are moved into the workspace, so only `contents`, returned by value, is read from
  // `level` afterwards.
  ws.SetLevel(level->map, level->palette, std::move(level->colors));
  return level->contents;
}

}  // namespace ormel
