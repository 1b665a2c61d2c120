#include "Drops.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include "io/level_reader.h"
#include "io/losp_reader.h"

namespace ormel {

namespace {

std::optional<std::string> DroppedFile(const QMimeData* data) {
  if (!data || !data->hasUrls() || data->urls().isEmpty()) return std::nullopt;
  const QUrl url = data->urls().first();
  if (!url.isLocalFile()) return std::nullopt;
  return QFile::encodeName(url.toLocalFile()).toStdString();
}

bool IsLevelFile(const std::string& file) {
  return QFile::decodeName(file.c_str()).endsWith(".lev", Qt::CaseInsensitive);
}

// A level file, or a map saved as a paletted PNG.
bool IsLevelOrMap(const std::string& file) { return IsLevelFile(file) || IsPalettedPng(file); }

// The level files among the dropped files, when there are several.
std::vector<std::string> DroppedLevels(const QMimeData* data) {
  std::vector<std::string> levels;
  if (!data || !data->hasUrls()) return levels;
  for (const QUrl& url : data->urls()) {
    if (!url.isLocalFile()) continue;
    const std::string file = QFile::encodeName(url.toLocalFile()).toStdString();
    if (IsLevelOrMap(file)) levels.push_back(file);
  }
  return levels;
}

}  // namespace

bool TDrops::Takes(const QMimeData* data) const { return DroppedFile(data).has_value(); }

bool TDrops::Drop(const QMimeData* data, QPoint place) const {
  const auto file = DroppedFile(data);
  if (!file) return false;
  if (std::vector<std::string> levels = DroppedLevels(data); levels.size() > 1) {
    m_targets.openPackFiles(levels);
    return true;
  }
  if (IsLospLevelPath(*file)) {
    m_targets.openLosp(*file);
    return true;
  }
  if (QFileInfo(QFile::decodeName(file->c_str())).isDir()) {
    m_targets.openPack(*file);
    return true;
  }
  if (IsLevelFile(*file)) {
    m_targets.loadLevel(*file);
    return true;
  }
  if (const std::optional<LayerId> layer = m_targets.layerAt(place)) {
    m_targets.loadLayer(*layer, *file);
    return true;
  }
  // A paletted PNG is a layer where it is dropped on one (a retouched layer
  // may be saved so), and a map anywhere else.
  if (!IsPalettedPng(*file)) return false;
  m_targets.loadLevel(*file);
  return true;
}

}  // namespace ormel
