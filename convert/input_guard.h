// The guard on every output: no file a level is made from is written over,
// by any name or link, and no Liero level replaces a file of a LOSP level.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace ormel {

// The files a level is made from, known by device and inode, so that no
// save writes over one of them through a link or a second name.
class InputFiles {
 public:
  // The files of the level itself, and those of the other levels of its
  // batch. Paths that are empty or name nothing are left out.
  explicit InputFiles(const std::vector<std::string>& paths,
                      const std::vector<std::string>& batchPaths = {});
  // Raises an error naming `output` when writing it would write over one of them.
  void CheckOutput(const std::string& output) const;

 private:
  std::vector<std::pair<dev_t, ino_t>> m_ids;
  std::vector<std::pair<dev_t, ino_t>> m_batchIds;
};

// Raises an error when `file` is a file of a LOSP level (its map file or its
// Level.png), which a Liero level never replaces. Nothing for an empty name.
void RefuseLospLevelFile(const std::string& file);

// Whether something, a file or a dangling link, stands at `path`.
bool SomethingAt(const std::string& path);

// The first of `files` (empty names passed over) that something stands at,
// or empty. When there is one, the files are left as they are but tidied as
// writing them would tidy them, which finishes a replacement a killed run
// left half done.
std::string FirstExistingTidied(const std::vector<std::string>& files);

}  // namespace ormel
