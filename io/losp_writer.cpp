#include "losp_writer.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "atomic_file.h"
#include "core/errors.h"
#include "core/file_io.h"
#include "core/options.h"
#include "png_codec.h"

namespace ormel {

namespace {

// The map file LOSP reads: which picture holds the level.
constexpr std::string_view kMapFileText = "[Map]\r\nLevel = Level.png\r\n";

// The composed picture, or an error when there is none to save.
const Bitmap& ComposedPicture(const LayerHolder& image3) {
  const LayerPicture& picture = image3.Picture();
  if (picture.IsEmpty() ||
      (picture.IsBitmap() && (picture.Width() == 0 || picture.Height() == 0))) {
    throw Error("Create the level before saving it");
  }
  if (!picture.IsBitmap()) ThrowNotABitmap();
  return *picture.Shown();
}

// What a save has created, removed again unless the save completes.
class LevelFiles {
 public:
  LevelFiles(std::string folder, bool madeFolder)
      : m_folder(std::move(folder)), m_madeFolder(madeFolder) {}
  ~LevelFiles() {
    if (m_kept) return;
    for (const std::string& file : m_newFiles) ::unlink(file.c_str());
    if (m_madeFolder) ::rmdir(m_folder.c_str());  // only while it holds nothing else
  }
  LevelFiles(const LevelFiles&) = delete;
  LevelFiles& operator=(const LevelFiles&) = delete;

  // Notes a file about to be written (the end of its links); one that is not
  // there yet is new.
  void Writing(const std::string& file) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0 && errno == ENOENT) m_newFiles.push_back(file);
  }
  void Keep() { m_kept = true; }

 private:
  std::string m_folder;
  bool m_madeFolder;
  std::vector<std::string> m_newFiles;
  bool m_kept = false;
};

// One writer at a time in a level folder (the window's Save, the Pack tab,
// another process): held from before the first file is made ready until what
// a failed save made is removed again, so that no clean-up takes another
// writer's file. A file system without locks writes unguarded, as before.
class FolderLock {
 public:
  explicit FolderLock(const std::string& folder)
      : m_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY)) {
    if (m_fd < 0) return;  // the files' own writes say what is wrong with the folder
    int locked;
    while ((locked = ::flock(m_fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (locked != 0 && errno == EWOULDBLOCK) {
      ::close(m_fd);
      throw Error("Another save is writing the level folder " + folder,
                  "Try again when it is done.");
    }
  }
  ~FolderLock() {
    if (m_fd >= 0) ::close(m_fd);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int m_fd;
};

std::span<const std::uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

std::string LevelFolderPath(const std::string& lospFolder, const std::string& levelName) {
  return lospFolder + "/" + levelName;
}

LospLevelFiles LevelFilesOf(const std::string& lospFolder, const std::string& levelName) {
  const std::string folder = LevelFolderPath(lospFolder, levelName);
  return {folder + "/" + levelName + ".lev", folder + "/Level.png"};
}

bool IsMapFileText(std::span<const std::uint8_t> bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()) ==
         kMapFileText;
}

static std::string LevelFolderFailureDetails(int systemError, const std::string& lospFolder,
                                             const std::string& levelName) {
  const std::string folder = LevelFolderPath(lospFolder, levelName);
  if (systemError == ENAMETOOLONG && levelName.size() > NAME_MAX) {
    return "The level name " + levelName + " is too long for a folder name.";
  }
  if (systemError == ELOOP || systemError == ENAMETOOLONG) {
    return ExplainSystemError(systemError, lospFolder);
  }
  if (!FolderExists(lospFolder)) {
    std::error_code ec;
    return "The LOSP levels folder " + lospFolder +
           (std::filesystem::exists(lospFolder, ec) ? " is a file, not a folder."
                                                    : " does not exist.");
  }
  if (levelName.find('/') != std::string::npos) {
    return "The level name " + levelName + " holds a \"/\", which no folder name can hold.";
  }
  if (systemError == EACCES || systemError == EPERM || systemError == EROFS) {
    return "The LOSP levels folder " + lospFolder + " is read-only.";
  }
  return ExplainSystemError(systemError, folder);
}

bool MakeLevelsFolder(const std::string& lospFolder, const std::function<bool()>& confirmCreate) {
  CheckLevelsFolderSet(lospFolder);
  std::error_code ec;
  // Only a folder that is not there at all is offered: a file of its name
  // stays an error that says so.
  if (std::filesystem::exists(lospFolder, ec)) return true;
  if (!confirmCreate()) return false;
  std::filesystem::create_directories(lospFolder, ec);
  if (ec) ThrowInOutError(ec.value(), lospFolder);
  return true;
}

bool WriteLospLevel(const Workspace& ws, const std::string& lospFolder,
                    const std::string& levelName, const std::function<bool()>& confirmOverwrite,
                    ReadOnlyTarget readOnly, Flush flush,
                    const std::function<bool()>& confirmCreateFolder) {
  // Checked first so that saving before composing leaves no half level behind.
  const Bitmap& picture = ComposedPicture(ws.Image3);

  // The levels folder before the level in it: one that is not set is
  // refused before replacing anything there is asked about.
  if (confirmCreateFolder && !MakeLevelsFolder(lospFolder, confirmCreateFolder)) return false;
  const std::string folder = LevelFolderPath(lospFolder, levelName);
  if (FolderExists(folder) && !(confirmOverwrite && confirmOverwrite())) return false;

  const bool madeFolder = ::mkdir(folder.c_str(), 0777) == 0;
  // A folder that cannot be made says why (a file of that name shows up as
  // the map file's error, as before).
  if (!madeFolder && errno != EEXIST) {
    const int systemError = errno;
    ThrowInOutError(systemError, folder,
                    LevelFolderFailureDetails(systemError, lospFolder, levelName));
  }
  // A level folder that is a link is followed as a file is: only the user's own.
  if (!madeFolder && !FollowsOnlyOwnLinks(folder)) {
    ThrowInOutError(EACCES, folder,
                    "The level folder " + folder +
                        " is a symbolic link of another user's and is not followed.");
  }
  const FolderLock lock(folder);
  LevelFiles created(folder, madeFolder);

  // Every file is made ready before the first is put in place, so that a
  // save that cannot be completed changes no file that was there; they are
  // put in place together, so that a kill leaves the old level or the new.
  const LospLevelFiles files = LevelFilesOf(lospFolder, levelName);
  std::vector<PreparedFile> prepared;
  prepared.emplace_back(files.mapFile, AsBytes(kMapFileText), CreateFailure::kInOutError, readOnly,
                        flush);
  prepared.emplace_back(files.picture, EncodeRgbPng(picture), CreateFailure::kCannotCreate,
                        readOnly, flush);
  for (PreparedFile& file : prepared) created.Writing(file.Target());
  CommitTogether(prepared);
  // A new level folder's name is in the levels folder.
  if (madeFolder && flush == Flush::kNow) FlushFolder(lospFolder);
  created.Keep();
  return true;
}

}  // namespace ormel
