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

// "level, background and materials": the roles of the layers `ids` names.
std::string RolesText(const std::vector<std::size_t>& ids) {
  std::string text;
  for (std::size_t k = 0; k < ids.size(); ++k) {
    if (k > 0) text += k + 1 == ids.size() ? " and " : ", ";
    text += kLayers[ids[k]].role;
  }
  return text;
}

// Why the pictures found for a level cannot make it: missing ones, named as
// they would be found, or a layer with more than one picture.
std::string PictureFault(const std::string& name,
                         const std::array<std::vector<std::string>, 3>& found) {
  std::vector<std::size_t> missing;
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (found[i].size() > 1) {
      return "the " + std::string(kLayers[i].role) + " picture is there " +
             std::to_string(found[i].size()) + " times: " + found[i][0] + " and " + found[i][1] +
             "; keep one";
    }
    if (found[i].empty()) missing.push_back(i);
  }
  if (missing.empty()) return {};
  std::string files;
  for (std::size_t k = 0; k < missing.size(); ++k) {
    if (k > 0) files += k + 1 == missing.size() ? " and " : ", ";
    files += name + "-" + kLayers[missing[k]].role + ".png";
  }
  return "the " + RolesText(missing) + (missing.size() > 1 ? " pictures are" : " picture is") +
         " missing: " + files + " (or .bmp, .ico)";
}

}  // namespace

std::vector<PictureLevel> PictureLevelsIn(const std::string& folder) {
  for (const std::string& file : LospLevelInputs(folder)) {
    if (SomethingAt(file)) return {};
  }
  std::map<std::string, std::array<std::vector<std::string>, 3>> byName;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string file = entry.path().filename().string();
    const PictureKind* kind = PictureKindOf(file);
    if (!kind || !kind->canLoad || !kind->hasPixels) continue;
    const std::string stem = entry.path().stem().string();
    for (std::size_t i = 0; i < std::size(kLayers); ++i) {
      const std::string suffix = std::string("-") + kLayers[i].role;
      if (stem.size() > suffix.size() && stem.ends_with(suffix)) {
        byName[stem.substr(0, stem.size() - suffix.size())][i].push_back(file);
      }
    }
  }
  std::vector<PictureLevel> levels;
  for (auto& [name, found] : byName) {
    PictureLevel level{folder, name, {}, PictureFault(name, found)};
    for (std::size_t i = 0; i < found.size(); ++i) {
      std::sort(found[i].begin(), found[i].end());
      if (found[i].size() == 1) {
        level.pictures[i] = (std::filesystem::path(folder) / found[i][0]).string();
      }
    }
    levels.push_back(std::move(level));
  }
  return levels;
}

}  // namespace ormel
