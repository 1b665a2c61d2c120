#include "FileWatcher.h"

#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringList>
#include <exception>
#include <utility>
#include <vector>

#include "io/layer_files.h"

namespace ormel {

namespace {

QString QtPath(const std::string& file) { return QFile::decodeName(file.c_str()); }

std::int64_t Nanoseconds(const timespec& time) {
  return std::int64_t(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

bool SameFile(const TFileState& a, const TFileState& b) {
  return a.exists && b.exists && a.device == b.device && a.inode == b.inode;
}

}  // namespace

// Only the file's inode is looked at: a FIFO or a huge file costs nothing here.
TFileState FileStateOf(const std::string& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return {};
  return {true,
          S_ISREG(info.st_mode),
          std::uint64_t(info.st_dev),
          std::uint64_t(info.st_ino),
          std::int64_t(info.st_size),
          Nanoseconds(info.st_mtim),
          Nanoseconds(info.st_ctim)};
}

TFileWatcher::TFileWatcher(ChangedFn changed) : m_changed(std::move(changed)) {
  m_readers.setMaxThreadCount(1);
  const auto touched = [this](const QString& path) {
    std::vector<const LayerHolder*> holders;
    for (const auto& [holder, link] : m_links) {
      if (QtPath(link.file) == path || link.folder == path) holders.push_back(holder);
    }
    for (const LayerHolder* holder : holders) Look(holder);
    Watch();
  };
  QObject::connect(&m_watcher, &QFileSystemWatcher::fileChanged, &m_watcher, touched);
  QObject::connect(&m_watcher, &QFileSystemWatcher::directoryChanged, &m_watcher, touched);
}

TFileWatcher::~TFileWatcher() { m_readers.waitForDone(); }

bool TFileWatcher::Link(const LayerHolder& holder, const std::string& file) {
  const QFileInfo info(QtPath(file));
  const std::string path = QFile::encodeName(info.absoluteFilePath()).toStdString();
  m_links.erase(&holder);
  if (!IsLayerPictureName(path)) {
    Watch();
    return false;
  }
  const TFileState state = FileStateOf(path);
  // One file, one layer: the one that wrote or read it last.
  std::erase_if(m_links, [&](const auto& entry) {
    const FileLink& other = entry.second;
    return other.file == path || (state.exists && FileStateOf(other.file).inode == state.inode &&
                                  FileStateOf(other.file).device == state.device);
  });
  FileLink& link = m_links[&holder];
  link.file = path;
  link.folder = info.absolutePath();
  link.seen = state;
  link.settle = std::make_unique<QTimer>();
  link.settle->setSingleShot(true);
  link.settle->setInterval(m_settleMilliseconds);
  const LayerHolder* key = &holder;
  QObject::connect(link.settle.get(), &QTimer::timeout, &m_watcher, [this, key] { Settled(key); });
  Watch();
  return true;
}

void TFileWatcher::SetSettleTime(int milliseconds) {
  m_settleMilliseconds = milliseconds;
  for (auto& [holder, link] : m_links) link.settle->setInterval(milliseconds);
}

bool TFileWatcher::Idle() const {
  for (const auto& [holder, link] : m_links) {
    if (link.settle->isActive() || link.reading != 0) return false;
  }
  return true;
}

void TFileWatcher::Unlink(const LayerHolder& holder) {
  if (m_links.erase(&holder)) Watch();
}

std::optional<std::string> TFileWatcher::LinkedFile(const LayerHolder& holder) const {
  const auto link = m_links.find(&holder);
  if (link == m_links.end()) return std::nullopt;
  return link->second.file;
}

// Each linked file that exists and its folder; the watches that stay are
// kept, so that no change falls between taking one away and adding it again.
// A watch is on what was at the name when it was added: a name that now
// holds another file or folder (renamed over, while the old one lives on
// under another name or held open) is watched again.
void TFileWatcher::Watch() {
  std::map<QString, TFileState> wanted;
  for (const auto& [holder, link] : m_links) {
    const TFileState file = FileStateOf(link.file);
    if (file.exists) wanted[QtPath(link.file)] = file;
    wanted[link.folder] = FileStateOf(QFile::encodeName(link.folder).toStdString());
  }
  QStringList stale;
  for (const QString& path : m_watcher.files() + m_watcher.directories()) {
    const auto want = wanted.find(path);
    const auto watched = m_watched.find(path);
    if (want != wanted.end() && watched != m_watched.end() &&
        SameFile(want->second, watched->second))
      wanted.erase(want);
    else
      stale << path;
  }
  for (const QString& path : stale) m_watched.erase(path);
  if (!stale.isEmpty()) m_watcher.removePaths(stale);
  QStringList added;
  for (const auto& [path, state] : wanted) {
    added << path;
    m_watched[path] = state;
  }
  if (!added.isEmpty()) {
    // A path that could not be watched is tried again at the next look.
    for (const QString& path : m_watcher.addPaths(added)) m_watched.erase(path);
  }
}

// Something happened to the file or its folder. A file that changed is read
// once it has held still for a settling time of its own, so that another
// file of the folder changing again and again does not hold it back.
void TFileWatcher::Look(const LayerHolder* holder) {
  const auto found = m_links.find(holder);
  if (found == m_links.end()) return;
  FileLink& link = found->second;
  const TFileState now = FileStateOf(link.file);
  if (now == link.seen) {
    link.pending = {};
    link.settle->stop();
  } else if (now != link.pending) {
    link.pending = now;
    if (now.exists) link.settle->start();
  }
}

void TFileWatcher::Settled(const LayerHolder* holder) {
  const auto found = m_links.find(holder);
  if (found == m_links.end()) return;
  FileLink& link = found->second;
  const TFileState now = FileStateOf(link.file);
  if (now != link.pending) {
    Look(holder);  // still changing
    return;
  }
  if (now == link.seen || !now.exists || link.reading) return;
  Read(holder, link, now);
}

// Reads and decodes the file on a thread of its own; the reader judges the
// file by its size and kind before it reads a byte.
void TFileWatcher::Read(const LayerHolder* holder, FileLink& link, const TFileState& state) {
  const std::uint64_t number = ++m_reads;
  link.reading = number;
  const std::string file = link.file;
  m_readers.start([this, holder, number, state, file] {
    auto reload = std::make_shared<Reload>();
    try {
      reload->picture = ReadLayerPicture(file);
    } catch (const std::exception& error) {
      reload->error = error.what();
    }
    QMetaObject::invokeMethod(
        &m_watcher,
        [this, holder, number, state, reload] { ReadDone(holder, number, state, reload); },
        Qt::QueuedConnection);
  });
}

// A file that changed while it was read waits for the next quiet moment;
// a read for a link that has ended or changed since is dropped.
void TFileWatcher::ReadDone(const LayerHolder* holder, std::uint64_t number,
                            const TFileState& state, const std::shared_ptr<Reload>& reload) {
  const auto found = m_links.find(holder);
  if (found == m_links.end() || found->second.reading != number) return;
  FileLink& link = found->second;
  link.reading = 0;
  if (FileStateOf(link.file) != state) {
    link.pending = {};
    Look(holder);
    return;
  }
  link.seen = state;
  link.pending = {};
  const std::string file = link.file;
  // The handler may link and unlink; nothing of the link is used after it.
  m_changed(*holder, file, std::move(*reload));
}

}  // namespace ormel
