#include "convert/picture_levels.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>
#include <utility>

#include "convert/input_guard.h"
#include "convert/losp_levels.h"
#include "core/workspace.h"
#include "io/picture_kinds.h"

namespace ormel {

namespace {

// "level, background and materials": the roles of `layers`.
std::string RolesText(const std::vector<const LayerIdentity*>& layers) {
  std::string text;
  for (std::size_t k = 0; k < layers.size(); ++k) {
    if (k > 0) text += k + 1 == layers.size() ? " and " : ", ";
    text += layers[k]->role;
  }
  return text;
}

// Why the pictures found for a level cannot make it: missing ones, named as
// they would be found, or a layer with more than one picture.
std::string PictureFault(const std::string& name, const PerLayer<std::vector<std::string>>& found) {
  std::vector<const LayerIdentity*> missing;
  for (const LayerIdentity& layer : kLayers) {
    const std::vector<std::string>& files = found[layer.id];
    if (files.size() > 1) {
      return "the " + std::string(layer.role) + " picture is there " +
             std::to_string(files.size()) + " times: " + files[0] + " and " + files[1] +
             "; keep one";
    }
    if (files.empty()) missing.push_back(&layer);
  }
  if (missing.empty()) return {};
  std::string files;
  for (std::size_t k = 0; k < missing.size(); ++k) {
    if (k > 0) files += k + 1 == missing.size() ? " and " : ", ";
    files += name + "-" + missing[k]->role + ".png";
  }
  return "the " + RolesText(missing) + (missing.size() > 1 ? " pictures are" : " picture is") +
         " missing: " + files + " (or .bmp, .ico)";
}

}  // namespace

std::vector<PictureLevel> PictureLevelsIn(const std::string& folder) {
  for (const std::string& file : LospLevelInputs(folder)) {
    if (SomethingAt(file)) return {};
  }
  std::map<std::string, PerLayer<std::vector<std::string>>> byName;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string file = entry.path().filename().string();
    const PictureKind* kind = PictureKindOf(file);
    if (!kind || !kind->canLoad || !kind->hasPixels) continue;
    const std::string stem = entry.path().stem().string();
    for (const LayerIdentity& layer : kLayers) {
      const std::string suffix = std::string("-") + layer.role;
      if (stem.size() > suffix.size() && stem.ends_with(suffix)) {
        byName[stem.substr(0, stem.size() - suffix.size())][layer.id].push_back(file);
      }
    }
  }
  std::vector<PictureLevel> levels;
  for (auto& [name, found] : byName) {
    PictureLevel level{folder, name, {}, PictureFault(name, found)};
    for (const LayerIdentity& layer : kLayers) {
      std::vector<std::string>& files = found[layer.id];
      std::sort(files.begin(), files.end());
      if (files.size() == 1) {
        level.pictures[layer.id] = (std::filesystem::path(folder) / files[0]).string();
      }
    }
    levels.push_back(std::move(level));
  }
  return levels;
}

}  // namespace ormel
