// Where a file dropped on the window goes: a .lev file anywhere loads as the
// level, a LOSP level (its folder or its map file) opens as one, a picture
// dropped on a layer view loads into that layer, and a paletted PNG dropped
// anywhere else loads as a map. A folder, or several level files, open as a
// pack.
#pragma once

#include <QPoint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/workspace.h"

class QMimeData;

namespace ormel {

// What the window does with a dropped file.
struct TDropTargets {
  std::function<void(const std::vector<std::string>& levels)> openPackFiles;
  std::function<void(const std::string& folder)> openPack;
  std::function<void(const std::string& path)> openLosp;
  std::function<void(const std::string& file)> loadLevel;
  std::function<void(LayerId id, const std::string& file)> loadLayer;
  // The layer whose view shows at `place` on the window, if any.
  std::function<std::optional<LayerId>(QPoint place)> layerAt;
};

class TDrops {
 public:
  explicit TDrops(TDropTargets targets) : m_targets(std::move(targets)) {}

  // Whether a drag brings a local file the window may take.
  bool Takes(const QMimeData* data) const;
  // Sends the dropped file where it goes; false when it goes nowhere.
  bool Drop(const QMimeData* data, QPoint place) const;

 private:
  TDropTargets m_targets;
};

}  // namespace ormel
