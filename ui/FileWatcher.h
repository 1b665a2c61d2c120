// Layers linked to the picture files they were loaded from or saved to:
// when another program rewrites such a file (in place, or by writing a new
// file and renaming it over the old one), the file is read again off the
// window's thread and the window is handed the new picture, or why it could
// not be read.
#pragma once

#include <QFileSystemWatcher>
#include <QThreadPool>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/picture.h"

namespace ormel {

// What a file looked like at one moment: changes of it show as a different
// state (a rename over it gives another inode, a rewrite another size or time).
struct TFileState {
  bool exists = false;
  bool regular = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedNs = 0;
  std::int64_t changedNs = 0;
  bool operator==(const TFileState&) const = default;
};
TFileState FileStateOf(const std::string& file);

class TFileWatcher {
 public:
  // A linked file read again: its picture, or the message of why it could not be read.
  struct Reload {
    LayerPicture picture;
    std::string error;
  };
  using ChangedFn =
      std::function<void(const LayerHolder& holder, const std::string& file, Reload reload)>;
  explicit TFileWatcher(ChangedFn changed);
  ~TFileWatcher();

  // Links `holder` to `file`, taking what the file holds now as seen. A file
  // follows one layer: another layer linked to it is no longer. A name the
  // picture loader cannot read is not linked (and ends the holder's link);
  // returns whether it was linked.
  bool Link(const LayerHolder& holder, const std::string& file);
  void Unlink(const LayerHolder& holder);
  std::optional<std::string> LinkedFile(const LayerHolder& holder) const;

  // How long a changed file must hold still before it is read, unless the
  // tests set another time.
  static constexpr int kSettleMilliseconds = 150;
  void SetSettleTime(int milliseconds);
  int SettleTime() const { return m_settleMilliseconds; }

  // Evidence for tests that the watcher did its work, so that a test that
  // expects nothing to happen waits for it instead of a fixed time: the
  // reads begun so far, and whether no change waits to settle or be read.
  std::uint64_t Reads() const { return m_reads; }
  bool Idle() const;

 private:
  struct FileLink {
    std::string file;    // absolute
    QString folder;      // watched for renames over the file
    TFileState seen;     // as last read or written
    TFileState pending;  // changed to this; read once it holds still
    std::unique_ptr<QTimer> settle;
    std::uint64_t reading = 0;  // the number of the read under way, 0 for none
  };
  void Watch();
  void Look(const LayerHolder* holder);
  void Settled(const LayerHolder* holder);
  void Read(const LayerHolder* holder, FileLink& link, const TFileState& state);
  void ReadDone(const LayerHolder* holder, std::uint64_t number, const TFileState& state,
                const std::shared_ptr<Reload>& reload);

  ChangedFn m_changed;
  std::map<const LayerHolder*, FileLink> m_links;
  std::uint64_t m_reads = 0;
  int m_settleMilliseconds = kSettleMilliseconds;
  std::map<QString, TFileState> m_watched;  // what each watched path was when it was watched
  QFileSystemWatcher m_watcher;             // also the context of the reads' answers
  QThreadPool m_readers;                    // last, so that it waits for its reads first
};

}  // namespace ormel
