#include "convert/palette_lookup.h"

#include "core/file_io.h"

namespace ormel {

std::string FindPalette(const std::string& programFolder, const std::string& dataFolder,
                        const std::string& name) {
  const std::string folders[] = {programFolder, dataFolder};
  return FindFileInFolders(folders, name);
}

std::string FindPalette(const std::string& name) {
  return FindPalette(ProgramFolder(), InstalledDataFolder(), name);
}

}  // namespace ormel
