#include "convert/level_folders.h"

#include <sys/stat.h>

#include <cerrno>
#include <exception>
#include <filesystem>

#include "core/errors.h"
#include "core/file_io.h"
#include "io/atomic_file.h"
#include "io/losp_writer.h"

namespace ormel {

namespace {

// Whether a level folder is one an earlier run did not finish: no Level.png,
// and no map file or one that holds exactly what this program writes there
// (anything else in its place, a Liero level kept there for one, is the
// user's).
bool IsUnfinishedLevel(const LospLevelFiles& files) {
  if (FileExists(files.picture)) return false;
  struct stat st {};
  if (::stat(files.mapFile.c_str(), &st) != 0) return errno == ENOENT;
  try {
    return IsMapFileText(ReadWholeFile(files.mapFile, 64));
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

bool LevelExists(const std::string& lospFolder, const std::string& name) {
  return !IsUnfinishedLevel(LevelFilesOf(lospFolder, name));
}

void TidyExistingLevel(const std::string& lospFolder, const std::string& name) {
  const LospLevelFiles files = LevelFilesOf(lospFolder, name);
  RemoveStaleTemporaryFiles(files.mapFile);
  RemoveStaleTemporaryFiles(files.picture);
}

bool SaveLevelGuarded(const Workspace& ws, const LevelSave& save, const InputFiles& inputs) {
  const LospLevelFiles files = LevelFilesOf(save.levelsFolder, save.name);
  const auto replace = [&] {
    if (save.mayReplace && !save.mayReplace()) return false;
    inputs.CheckOutput(files.mapFile);
    inputs.CheckOutput(files.picture);
    return !save.confirmReplace || save.confirmReplace();
  };
  return WriteLospLevel(ws, save.levelsFolder, save.name, replace, save.readOnly, save.flush,
                        save.confirmCreateFolder);
}

std::string LevelNameOf(const std::string& levelPath) {
  return std::filesystem::path(levelPath).stem().string();
}

bool IsSafeLevelName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\") == std::string::npos;
}

void CheckLevelName(const std::string& name) {
  if (!IsSafeLevelName(name)) throw Error("Level name \"" + name + "\" is not a plain folder name");
}

}  // namespace ormel
