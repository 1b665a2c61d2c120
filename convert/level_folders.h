// LOSP level folders as both programs save them: the guarded save, and the
// names a level folder may have.
#pragma once

#include <functional>
#include <string>

#include "convert/input_guard.h"
#include "core/workspace.h"
#include "io/atomic_file.h"

namespace ormel {

// A save of a LOSP level, as the window and the converter make it.
struct LevelSave {
  std::string levelsFolder;
  std::string name;
  ReadOnlyTarget readOnly = ReadOnlyTarget::kRefuse;
  Flush flush = Flush::kNow;
  // Whether an existing level may be replaced at all, by rule (null: it
  // may); asked before the files are checked.
  std::function<bool()> mayReplace;
  // The user's yes to replacing an existing level (null: yes); asked only
  // once the files were found safe to write over.
  std::function<bool()> confirmReplace;
  // The user's yes to making a missing levels folder (null: it is not made).
  std::function<bool()> confirmCreateFolder;
};

// Writes the composed picture of `ws` as the level `save` names. No file of
// `inputs` is ever written over: an existing level holding one fails before
// the user is asked to replace it. False when nothing was written.
bool SaveLevelGuarded(const Workspace& ws, const LevelSave& save, const InputFiles& inputs);

// The default level name of a level file: its file name without the extension.
std::string LevelNameOf(const std::string& levelPath);

// Whether a level name stays inside the levels folder: not empty, not "." or
// "..", and without "/" or "\".
bool IsSafeLevelName(const std::string& name);
// Raises "Level name "../evil" is not a plain folder name" for a name that
// is not safe.
void CheckLevelName(const std::string& name);

// Whether the level `name` exists in `lospFolder` as a batch counts it: its
// folder holds Level.png, or a map file other than the one this program
// writes. A level an earlier run did not finish does not count: a batch
// completes it without asking.
bool LevelExists(const std::string& lospFolder, const std::string& name);

// Removes from the folder of the level `name`, which a batch leaves as it
// is, the temporary files that a run killed while writing it left there.
void TidyExistingLevel(const std::string& lospFolder, const std::string& name);

}  // namespace ormel
