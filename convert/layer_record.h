// Where each layer of the level being made came from, as the level's
// document and its history keep it.
#pragma once

#include <cstdint>
#include <string>

#include "core/workspace.h"

namespace ormel {

// Where a layer's picture came from.
enum class LayerSource {
  kBlank,        // nothing yet
  kLevel,        // drawn by loading the Liero level
  kCalculate,    // "Calculate" on the background
  kCreate,       // "Create" on the background
  kMaterials,    // "Calculate Materials"
  kPictureFile,  // loaded from a picture file
  kLospLevel,    // a third of an opened LOSP level
};

// How messages name a layer: "level layer", "background", "materials".
const char* LayerName(LayerId id);

// True for the sources that are commands drawing for the level loaded.
bool IsDrawnByCommand(LayerSource source);

// Which state of a layer is on disk, and where: its holder's count of
// changes that names the state, the place that holds it (a LOSP level's
// folder, or the Liero level file the level layer shows), and how many times
// the window had written that place then. A later write there leaves the
// state on disk no more.
struct SavedMark {
  std::uint64_t changes = 0;
  std::string place;
  std::uint64_t writes = 0;
};

struct LayerRecord {
  LayerSource source = LayerSource::kBlank;
  std::string drawnFor;        // the level file a command drew it for
  std::string file;            // the picture file or LOSP level it came from
  std::string acceptedFor;     // the level (file or LOSP level) it may be used with as it is
  std::uint64_t composed = 0;  // its holder's changes when it was last composed
  SavedMark saved;             // its state on disk
};

}  // namespace ormel
