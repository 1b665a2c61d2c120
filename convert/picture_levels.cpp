/*
 * Groups a folder's layer pictures by level name, taken as the file stem before "-ROLE", and says
 * for each name why it cannot make a level. The folder is scanned once into a map from name to
 * per-layer file lists. PictureFault then checks each group, and only layers with exactly one
 * picture under a non-empty name get a full path. Because std::map keeps names sorted, the levels
 * come out in name order.
 */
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
    // The separator before item k is " and " before the last item and ", " otherwise. For example,
    // {"a"} gives "a", {"a", "b"} gives "a and b", and {"a", "b", "c"} gives "a, b and c".
    if (k > 0) text += k + 1 == items.size() ? " and " : ", ";
    text += items[k];
  }
  return text;
}

// "level, background and materials": the roles of `layers`.
std::string RolesText(const std::vector<const LayerIdentity*>& layers) {
  std::vector<std::string> roles;
  for (const LayerIdentity* layer : layers) roles.emplace_back(layer->role);
  return ListText(roles);
}

// Why the pictures found for a level (each layer's sorted) cannot make it:
// pictures without a level name, missing ones, named as they would be
// found, or a layer with more than one picture, all of them named.
std::string PictureFault(const std::string& name, const PerLayer<std::vector<std::string>>& found) {
  if (name.empty()) {
    std::vector<std::string> files;
    for (const LayerIdentity& layer : kLayers) {
      // For a nameless group, all its files are listed together whatever their layer, and the verb
      // follows their count.
      files.insert(files.end(), found[layer.id].begin(), found[layer.id].end());
    }
    return ListText(files) + (files.size() > 1 ? " have" : " has") +
           " no level name: a level's pictures are NAME-level.png, NAME-background.png and "
           "NAME-materials.png";
  }
  std::vector<const LayerIdentity*> missing;
  for (const LayerIdentity& layer : kLayers) {
    const std::vector<std::string>& files = found[layer.id];
    // The first layer with several pictures decides the fault, before missing layers are looked
    // at.
    if (files.size() > 1) {
      return "the " + std::string(layer.role) + " picture is there " +
             std::to_string(files.size()) + " times: " + ListText(files) + "; keep one";
    }
    if (files.empty()) missing.push_back(&layer);
  }
  if (missing.empty()) return {};
  std::vector<std::string> files;
  // Missing pictures are named with .png; the message adds the other extensions.
  for (const LayerIdentity* layer : missing) files.push_back(name + "-" + layer->role + ".png");
  return "the " + RolesText(missing) + (missing.size() > 1 ? " pictures are" : " picture is") +
         " missing: " + ListText(files) + " (or .bmp, .ico)";
}

}  // namespace

std::vector<PictureLevel> PictureLevelsIn(const std::string& folder) {
  // A folder holding a LOSP level's map file or Level.png yields no picture levels.
  for (const std::string& file : LospLevelInputs(folder)) {
    if (SomethingAt(file)) return {};
  }
  std::map<std::string, PerLayer<std::vector<std::string>>> byName;
  std::error_code ec;
  // With an error_code, a folder that cannot be read gives an empty scan instead of throwing.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string file = entry.path().filename().string();
    const PictureKind* kind = PictureKindOf(file);
    if (!kind || !kind->canLoad || !kind->hasPixels) continue;
    const std::string stem = entry.path().stem().string();
    for (const LayerIdentity& layer : kLayers) {
      const std::string suffix = std::string("-") + layer.role;
      // An empty NAME is found too, to be refused with the reason.
      if (stem.ends_with(suffix)) {
        // For example, "cave-materials.png" has the stem "cave-materials" and goes to name "cave"
        // under the materials layer, while "-level.png" goes to the empty name.
        byName[stem.substr(0, stem.size() - suffix.size())][layer.id].push_back(file);
      }
    }
  }
  std::vector<PictureLevel> levels;
  for (auto& [name, found] : byName) {
    for (const LayerIdentity& layer : kLayers) {
      // Sorting gives the fault messages a stable file order.
      std::sort(found[layer.id].begin(), found[layer.id].end());
    }
    PictureLevel level{folder, name, {}, PictureFault(name, found)};
    for (const LayerIdentity& layer : kLayers) {
      const std::vector<std::string>& files = found[layer.id];
      if (files.size() == 1 && !name.empty()) {
        level.pictures[layer.id] = (std::filesystem::path(folder) / files[0]).string();
      }
    }
    // A level is kept even when its fault is set, so the caller can report why it is refused.
    levels.push_back(std::move(level));
  }
  return levels;
}

}  // namespace ormel
