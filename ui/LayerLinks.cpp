#include "LayerLinks.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <vector>

namespace ormel {

namespace {

constexpr int kSettleMilliseconds = 150;

QString QtPath(const std::string& file) { return QFile::decodeName(file.c_str()); }

// Null when the file cannot be read (it may be between delete and create).
QByteArray Digest(const std::string& file) {
  // Only a regular file is read: a FIFO put in its place would hold the window.
  if (!QFileInfo(QtPath(file)).isFile()) return {};
  QFile in(QtPath(file));
  if (!in.open(QIODevice::ReadOnly)) return {};
  QCryptographicHash hash(QCryptographicHash::Sha1);
  if (!hash.addData(&in)) return {};
  return hash.result();
}

}  // namespace

TLayerLinks::TLayerLinks(ChangedFn changed) : m_changed(std::move(changed)) {
  m_settle.setSingleShot(true);
  m_settle.setInterval(kSettleMilliseconds);
  QObject::connect(&m_settle, &QTimer::timeout, &m_watcher, [this] { CheckFiles(); });
  // A file replaced by a rename is no longer watched; its folder tells.
  QObject::connect(&m_watcher, &QFileSystemWatcher::fileChanged, &m_watcher,
                   [this] { m_settle.start(); });
  QObject::connect(&m_watcher, &QFileSystemWatcher::directoryChanged, &m_watcher,
                   [this] { m_settle.start(); });
}

void TLayerLinks::Link(const LayerHolder& holder, const std::string& file) {
  const QString path = QFileInfo(QtPath(file)).absoluteFilePath();
  m_links[&holder] = {QFile::encodeName(path).toStdString(), Digest(file), {}};
  Watch();
}

void TLayerLinks::Unlink(const LayerHolder& holder) {
  if (m_links.erase(&holder)) Watch();
}

std::optional<std::string> TLayerLinks::LinkedFile(const LayerHolder& holder) const {
  const auto link = m_links.find(&holder);
  if (link == m_links.end()) return std::nullopt;
  return link->second.file;
}

// Each linked file and its folder; a path that does not exist yet is picked
// up from its folder's change.
void TLayerLinks::Watch() {
  const QStringList watched = m_watcher.files() + m_watcher.directories();
  if (!watched.isEmpty()) m_watcher.removePaths(watched);
  QStringList paths;
  for (const auto& [holder, link] : m_links) {
    const QFileInfo info(QtPath(link.file));
    if (info.exists()) paths << info.absoluteFilePath();
    paths << info.absolutePath();
  }
  paths.removeDuplicates();
  if (!paths.isEmpty()) m_watcher.addPaths(paths);
}

// New contents count once they hold still for one more settling time, so
// that a file still being written is not loaded half-way.
void TLayerLinks::CheckFiles() {
  std::vector<std::pair<const LayerHolder*, std::string>> changed;
  bool settling = false;
  for (auto& [holder, link] : m_links) {
    const QByteArray now = Digest(link.file);
    if (now.isNull() || now == link.seen) {
      link.pending.clear();
    } else if (now != link.pending) {
      link.pending = now;
      settling = true;
    } else {
      link.seen = now;
      link.pending.clear();
      changed.emplace_back(holder, link.file);
    }
  }
  Watch();
  if (settling) m_settle.start();
  // The handler may link and unlink; it runs after the walk.
  for (const auto& [holder, file] : changed) m_changed(*holder, file);
}

}  // namespace ormel
