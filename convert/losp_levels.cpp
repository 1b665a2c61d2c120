#include "convert/losp_levels.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "convert/input_guard.h"
#include "core/errors.h"
#include "io/layer_files.h"

namespace ormel {

LospLevel OpenLospLevel(Workspace& ws, const std::string& path) {
  LospLevel level = ReadLospLevel(path);
  for (const LayerIdentity& layer : kLayers) {
    Bitmap third(kLevelWidth, kLevelHeight);
    CopyBlock(third, 0, 0, level.picture, 0, layer.top, kLevelWidth, kLevelHeight);
    LayerHolder& holder = ws.*layer.holder;
    holder.Resize(kLevelWidth, kLevelHeight);
    holder.SetPicture(std::move(third));
  }
  ws.Image3.Resize(kLevelWidth, kFinalHeight);
  ws.Image3.SetPicture(std::move(level.picture));
  level.picture = Bitmap();
  return level;
}

std::vector<std::string> LospLevelInputs(const std::string& path) {
  const std::filesystem::path named(path);
  std::error_code ec;
  if (std::filesystem::is_directory(named, ec)) {
    std::filesystem::path name = std::filesystem::weakly_canonical(named, ec);
    if (name.filename().empty()) name = name.parent_path();  // "cave/"
    return {(named / (name.filename().string() + ".lev")).string(), (named / "Level.png").string()};
  }
  const std::filesystem::path folder = named.parent_path().empty() ? "." : named.parent_path();
  return {path, (folder / "Level.png").string()};
}

void SplitLospLevel(const std::string& path, const std::string& exportFolder, bool overwrite,
                    const std::vector<std::string>& batchInputs) {
  Workspace ws;
  const LospLevel level = OpenLospLevel(ws, path);
  const ReadOnlyTarget readOnly = overwrite ? ReadOnlyTarget::kReplace : ReadOnlyTarget::kRefuse;
  const InputFiles inputs(LospLevelInputs(path), batchInputs);
  std::vector<std::string> files;
  for (const LayerIdentity& layer : kLayers) {
    files.push_back(
        (std::filesystem::path(exportFolder) / (level.name + "-" + layer.role + ".png")).string());
  }
  // Said with the level and, where the error does not name it, the file.
  const std::string from = "LOSP level " + level.folder + ": ";
  try {
    for (const std::string& file : files) inputs.CheckOutput(file);  // before the first is written
  } catch (const Error& e) {
    throw Error(from + e.what()).TakeDetails(e);
  }
  for (std::size_t i = 0; i < std::size(kLayers); ++i) {
    const std::string& file = files[i];
    try {
      SaveLayerPicture(ws.*kLayers[i].holder, file, readOnly);
    } catch (const InOutError& e) {
      throw Error(from + file + ": " + e.what()).TakeDetails(e);
    } catch (const Error& e) {
      throw Error(from + e.what()).TakeDetails(e);
    }
  }
}

}  // namespace ormel
