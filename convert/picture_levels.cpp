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

// "a, b and c".
std::string ListText(const std::vector<std::string>& items) {
  std::string text;
  for (std::size_t k = 0; k < items.size(); ++k) {
    if (k > 0) text += k + 1 == items.size() ? " and " : ", ";
    text += items[k];
  }
  return text;
}

// "level, background and materials": the roles of the layers `ids` names.
std::string RolesText(const std::vector<std::size_t>& ids) {
  std::vector<std::string> roles;
  for (const std::size_t id : ids) roles.emplace_back(kLayers[id].role);
  return ListText(roles);
}

// Why the pictures found for a level (each layer's sorted) cannot make it:
// pictures without a level name, missing ones, named as they would be
// found, or a layer with more than one picture, all of them named.
std::string PictureFault(const std::string& name,
                         const std::array<std::vector<std::string>, 3>& found) {
  if (name.empty()) {
    std::vector<std::string> files;
    for (const std::vector<std::string>& layer : found) {
      files.insert(files.end(), layer.begin(), layer.end());
    }
    return ListText(files) + (files.size() > 1 ? " have" : " has") +
           " no level name: a level's pictures are NAME-level.png, NAME-background.png and "
           "NAME-materials.png";
  }
  std::vector<std::size_t> missing;
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (found[i].size() > 1) {
      return "the " + std::string(kLayers[i].role) + " picture is there " +
             std::to_string(found[i].size()) + " times: " + ListText(found[i]) + "; keep one";
    }
    if (found[i].empty()) missing.push_back(i);
  }
  if (missing.empty()) return {};
  std::vector<std::string> files;
  for (const std::size_t i : missing) files.push_back(name + "-" + kLayers[i].role + ".png");
  return "the " + RolesText(missing) + (missing.size() > 1 ? " pictures are" : " picture is") +
         " missing: " + ListText(files) + " (or .bmp, .ico)";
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
      // An empty NAME is found too, to be refused with the reason.
      if (stem.ends_with(suffix)) {
        byName[stem.substr(0, stem.size() - suffix.size())][i].push_back(file);
      }
    }
  }
  std::vector<PictureLevel> levels;
  for (auto& [name, found] : byName) {
    for (std::vector<std::string>& layer : found) std::sort(layer.begin(), layer.end());
    PictureLevel level{folder, name, {}, PictureFault(name, found)};
    for (std::size_t i = 0; i < found.size(); ++i) {
      if (found[i].size() == 1 && !name.empty()) {
        level.pictures[i] = (std::filesystem::path(folder) / found[i][0]).string();
      }
    }
    levels.push_back(std::move(level));
  }
  return levels;
}

}  // namespace ormel
