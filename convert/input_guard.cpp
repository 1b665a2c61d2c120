/*
 * Keeps outputs from writing over the files a level is read from. It matches files by device and
 * inode, so a hard link or a second path to an input is caught too. InputFiles takes the ids once,
 * when it is built, and CheckOutput compares a target against them later.
 */
#include "convert/input_guard.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "core/errors.h"
#include "io/atomic_file.h"
#include "io/losp_reader.h"

namespace ormel {

namespace {

std::vector<std::pair<dev_t, ino_t>> FileIds(const std::vector<std::string>& paths) {
  std::vector<std::pair<dev_t, ino_t>> ids;
  for (const std::string& path : paths) {
    struct stat st {};
    // An empty path, or one stat cannot reach, is dropped, so a missing input never blocks a
    // write.
    if (!path.empty() && ::stat(path.c_str(), &st) == 0) ids.emplace_back(st.st_dev, st.st_ino);
  }
  return ids;
}

}  // namespace

InputFiles::InputFiles(const std::vector<std::string>& paths,
                       const std::vector<std::string>& batchPaths)
    : m_ids(FileIds(paths)), m_batchIds(FileIds(batchPaths)) {}

void InputFiles::CheckOutput(const std::string& output) const {
  struct stat st {};
  // A target that does not exist yet cannot be an input, so there is nothing to refuse.
  if (::stat(output.c_str(), &st) != 0) return;
  const auto id = std::make_pair(st.st_dev, st.st_ino);
  if (std::find(m_ids.begin(), m_ids.end(), id) != m_ids.end()) {
    throw Error(output +
                " is one of the files this level is converted from; it is not written over");
  }
  if (std::find(m_batchIds.begin(), m_batchIds.end(), id) != m_batchIds.end()) {
    throw Error(output +
                " is one of the files another level of this batch is converted from; "
                "it is not written over");
  }
}

void RefuseLospLevelFile(const std::string& file) {
  if (file.empty()) return;
  const std::string level = LospLevelOfFile(file);
  if (level.empty()) return;
  // Any name but Level.png is reported as the map file; a Level.png counts as the map file only
  // when it holds a LOSP map.
  const bool map = std::filesystem::path(file).filename() != "Level.png" || IsLospMapFile(file);
  throw Error(file + " is the " + (map ? "map file" : "picture") + " of the LOSP level " + level +
              "; a Liero level is not written over it");
}

bool SomethingAt(const std::string& path) {
  struct stat st {};
  // lstat, not stat, so a dangling link counts as something standing there.
  return ::lstat(path.c_str(), &st) == 0;
}

std::string FirstExistingTidied(const std::vector<std::string>& files) {
  for (const std::string& file : files) {
    if (file.empty() || !SomethingAt(file)) continue;
    for (const std::string& tidied : files) {
      if (!tidied.empty()) RemoveStaleTemporaryFiles(tidied);
    }
    return file;
  }
  return {};
}

}  // namespace ormel
