/*
 * Finds palette files by name in the program's and the installed data folders, and picks the
 * palette a conversion uses.
 */
#include "convert/palette_lookup.h"

#include <exception>

#include "core/file_io.h"

namespace ormel {

std::string FindPalette(const std::string& programFolder, const std::string& dataFolder,
                        const std::string& name) {
  // The program's folder comes first, so a palette beside the program wins over the installed one.
  const std::string folders[] = {programFolder, dataFolder};
  return FindFileInFolders(folders, name);
}

std::string FindPalette(const std::string& name) {
  return FindPalette(ProgramFolder(), InstalledDataFolder(), name);
}

Palette PaletteFileOf(const ConvertSettings& settings, Palette start) {
  if (!settings.batchPalette) {
    ReadPaletteFile(settings.palettePath, start);
    return start;
  }
  // A batch that failed to read the palette raises its stored error again instead of reading the
  // file anew.
  if (settings.batchPalette->error) std::rethrow_exception(settings.batchPalette->error);
  return settings.batchPalette->palette;
}

}  // namespace ormel
