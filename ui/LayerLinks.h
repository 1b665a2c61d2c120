// Layers linked to the picture files they were loaded from or saved to:
// when another program rewrites such a file (in place, or by writing a new
// file and renaming it over the old one), the window is told, so that it can
// load the file into its layer again.
#pragma once

#include <QByteArray>
#include <QFileSystemWatcher>
#include <QTimer>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "core/picture.h"

namespace ormel {

class TLayerLinks {
 public:
  // Called once the file of a linked layer holds something new.
  using ChangedFn = std::function<void(const LayerHolder& holder, const std::string& file)>;
  explicit TLayerLinks(ChangedFn changed);

  // Links `holder` to `file`, taking what the file holds now as seen.
  void Link(const LayerHolder& holder, const std::string& file);
  void Unlink(const LayerHolder& holder);
  std::optional<std::string> LinkedFile(const LayerHolder& holder) const;

 private:
  struct FileLink {
    std::string file;
    QByteArray seen;     // digest of the contents last loaded or written
    QByteArray pending;  // new contents seen once; reported when seen again unchanged
  };
  void Watch();
  void CheckFiles();

  ChangedFn m_changed;
  std::map<const LayerHolder*, FileLink> m_links;
  QFileSystemWatcher m_watcher;
  // Programs write a file in several steps; one look once they are done.
  QTimer m_settle;
};

}  // namespace ormel
