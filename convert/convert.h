// The conversion of Liero levels to LOSP levels that the window and the batch
// converter share: the steps of one level, the names of level folders, where
// the palette is found, and a batch that can be stopped between levels; and
// the road back, from LOSP levels and pictures to Liero levels.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "convert/liero_level.h"
#include "core/workspace.h"
#include "io/atomic_file.h"
#include "io/level_reader.h"
#include "io/losp_reader.h"

namespace ormel {

// The choices shared by every level of a batch.
struct ConvertSettings {
  // The LOSP levels folder the level folders go into; going back, the folder
  // the Liero level files go into.
  std::string lospFolder;
  std::string palettePath;  // the palette file, read before every level
  // The background is created in this mode, or without one calculated from the level.
  std::optional<BackgroundMode> createBackground;
  bool behindDirt = false;  // when calculated: random shades behind dug dirt
  std::uint32_t seed = 0;   // the random state every level starts from
  bool overwrite = false;   // replace an existing level folder
  // With `overwrite`, read-only files are replaced too, as cp -f does; the
  // window's Save and its Pack page refuse them.
  bool replaceReadOnly = true;
  // Picture files that take the place of a rendered layer; empty: render it.
  std::string levelPicture;
  std::string backgroundPicture;
  std::string materialsPicture;
  // Folder the three layers are also saved into before composing; empty: none.
  std::string exportFolder;
  // Keep each level's composed picture in its report.
  bool keepPictures = false;
  // When the written files reach the disk: as each is written, or when the
  // caller flushes the whole batch (FlushFileSystemOf each output folder).
  Flush flush = Flush::kNow;
  // The files the other levels of the batch are converted from: no level
  // writes over them either.
  std::vector<std::string> batchInputs;
  // Going back to Liero levels: the palette's fitting and the dithering, and
  // whether the level is also written as a paletted PNG (NAME.png).
  LieroChoices liero;
  bool indexedPng = false;
};

// One level of a batch: its Liero level file and the LOSP level name.
struct LevelTask {
  std::string levelPath;
  std::string name;
};

// kLeft: the level folder exists and was left as it is. kCancelled: the
// batch was stopped before the level was begun.
enum class LevelOutcome { kWritten, kLeft, kFailed, kCancelled };

struct LevelReport {
  LevelOutcome outcome = LevelOutcome::kFailed;
  std::string message;  // the error text, or why the level was left
  // A level file that looks like another kind of file, size warnings of
  // loaded pictures.
  std::vector<std::string> warnings;
  // The composed 504 x 1050 picture, when the settings keep pictures and the
  // level was composed.
  std::shared_ptr<const Bitmap> picture;
  // The files the level was written to, every link on the way followed:
  // what the end of a batch flushes.
  std::vector<std::string> writtenFiles;
  // Going back: what the Liero level holds, when it was written.
  std::optional<LieroReport> liero;
  // It failed because its file could not be read as a level (of another
  // kind, cut short, unreadable).
  bool notALevel = false;
};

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

// The palette file `name` as the programs look it up: beside the program,
// then in the installed data folder (each with its trailing separator; an
// empty one is skipped), ignoring the case of the name where that finds it.
std::string FindPalette(const std::string& programFolder, const std::string& dataFolder,
                        const std::string& name);
// The same for the running program.
std::string FindPalette(const std::string& name);

// A Liero level file as read, in the colours it is shown in.
struct LieroLevel {
  LevelMap map{};
  Palette palette{};
  AuthoredColors colors;
  LevelFileContents contents;
};

// Reads the level file at `levelPath`, shown in `paletteFile`'s colours
// unless it carries its own; held on the heap, as a level is large.
std::unique_ptr<LieroLevel> ReadLieroLevel(const std::string& levelPath, const Palette& paletteFile,
                                           OtherKinds otherKinds);

// "Load Liero Level": reads the palette file, then the level file (whose own
// palette and colours win), and puts the level into `ws` with its level
// layer drawn. The workspace changes only when both reads succeeded.
LevelFileContents LoadLieroLevel(Workspace& ws, const std::string& palettePath,
                                 const std::string& levelPath, OtherKinds otherKinds);

// Loads the level into `ws` and builds its three layers (rendered, or loaded
// from the settings' pictures), exports them when asked, and composes Image3.
// A level file of another kind is refused. The size warnings of loaded
// pictures are added to `warnings`.
void ComposeLevel(Workspace& ws, const LevelTask& task, const ConvertSettings& settings,
                  std::vector<std::string>& warnings);

// Converts and writes one level in a fresh workspace seeded from the settings.
// An existing level folder is left as it is unless the settings overwrite or
// it is an unfinished level (no Level.png, and no map file or one that holds
// exactly the map text). No file the level is converted from (the level, the
// palette, a picture; by device and inode, whatever the name) is ever written
// over: that fails the level. A folder given as the level file fails before
// anything is read. Never throws: a failure is reported in the result, as its
// message and details on one line.
LevelReport ConvertLevel(const LevelTask& task, const ConvertSettings& settings);

// Makes a LOSP level named `name` from the settings' three pictures alone, with
// no Liero level: each is clipped or padded to its third as "Create Level"
// does (a size warning is reported), and written as ConvertLevel writes.
// Never throws.
LevelReport ComposePictures(const std::string& name, const ConvertSettings& settings);

// Reads the LOSP level at `path` (its folder or its map file) into the
// workspace: the thirds of Level.png into the level, background and
// materials holders as 504 x 350 bitmaps, the whole picture into Image3.
// Returns where it came from and its name; its picture is in Image3.
LospLevel OpenLospLevel(Workspace& ws, const std::string& path);

// Writes the three layers of the LOSP level at `path` as
// `exportFolder`/NAME-level.png, NAME-background.png and NAME-materials.png,
// encoded as Level.png is. Read-only files are replaced only when `overwrite`.
void SplitLospLevel(const std::string& path, const std::string& exportFolder, bool overwrite,
                    const std::vector<std::string>& batchInputs = {});

// The files a LOSP level is read from (its map file and Level.png), given
// its folder or its map file, whether they exist or not.
std::vector<std::string> LospLevelInputs(const std::string& path);

// Called once per level as it finishes, one call at a time.
using LevelDone = std::function<void(std::size_t index, const LevelReport& report)>;

// Converts every task on `jobs` threads. A task whose name an earlier task of
// the batch already uses fails without being converted, so that no two jobs
// write into one level folder. Once `stop` is requested no further level is
// begun: those not begun are reported kCancelled (the levels under way are
// finished). Reports are in task order.
std::vector<LevelReport> ConvertBatch(const std::vector<LevelTask>& tasks,
                                      const ConvertSettings& settings, int jobs,
                                      const LevelDone& onDone, std::stop_token stop = {});

// ---- The road back -----------------------------------------------------------

// The files a Liero level named `name` is written to in `folder`: NAME.lev,
// and NAME.png when `indexedPng` (else empty).
struct LieroFiles {
  std::string level;
  std::string png;
};
LieroFiles LieroFilesOf(const std::string& folder, const std::string& name, bool indexedPng);

// The palette of the road back read from `path`: a palette file, or a Liero
// level file (a name ending in .lev) that holds a palette of its own, such
// as a power level; the level written then carries that palette. Returns
// whether it came from a level. A level without a palette of its own
// raises "cave.lev holds no palette of its own; ...".
bool ReadBackPalette(const std::string& path, Palette& palette);

// Writes the level file, and the paletted PNG when `pngFile` is not empty.
// Both are made ready before either is put in place; errors name the file.
void WriteLieroFiles(const MadeLieroLevel& level, const std::string& levelFile,
                     const std::string& pngFile, ReadOnlyTarget readOnly = ReadOnlyTarget::kRefuse,
                     Flush flush = Flush::kNow);

// Makes the Liero level `task.name` in the settings' folder (lospFolder) from
// the LOSP level at `task.levelPath` (its folder or its map file), with the
// palette of the settings (ReadBackPalette) and their LieroChoices. Existing files are
// left unless the settings overwrite; the LOSP level's own folder (where
// NAME.lev is its map file) is refused even then, and no file the level is
// made from is ever written over. Never throws.
LevelReport LospToLiero(const LevelTask& task, const ConvertSettings& settings);

// The same from the settings' three pictures, each clipped or padded to its
// layer with a size warning, as ComposePictures reads them.
LevelReport PicturesToLiero(const std::string& name, const ConvertSettings& settings);

// LospToLiero for every task on `jobs` threads, as ConvertBatch runs them;
// no level writes over a file another level of the batch is read from.
std::vector<LevelReport> LospToLieroBatch(const std::vector<LevelTask>& tasks,
                                          const ConvertSettings& settings, int jobs,
                                          const LevelDone& onDone, std::stop_token stop = {});

// ---- Folders of layer pictures ------------------------------------------------

// A level found in a folder of layer pictures, named as SplitLospLevel and
// the layer export name them: NAME-level.EXT, NAME-background.EXT and
// NAME-materials.EXT.
struct PictureLevel {
  std::string folder;
  std::string name;
  std::array<std::string, 3> pictures;  // by LayerId; empty: none found
  // Why the level cannot be made ("the materials picture is missing: ..."),
  // or empty.
  std::string fault;
};

// Every NAME of a folder's files NAME-level.EXT, NAME-background.EXT and
// NAME-materials.EXT (EXT: a picture with pixels a layer is read from, bmp,
// png or ico, in any case), in the order of the names. None for a folder
// that holds a LOSP level (its map file or Level.png), or none of these files.
std::vector<PictureLevel> PictureLevelsIn(const std::string& folder);

// One level of a batch going back to Liero levels: the LOSP level at
// `task.levelPath`, or when `pictures` is set that level of pictures (its
// levelPath then FOLDER/NAME, how the level is named in messages).
struct LieroTask {
  LevelTask task;
  std::optional<PictureLevel> pictures;
};

// LospToLiero or PicturesToLiero for every task on `jobs` threads, as
// ConvertBatch runs them; a level of pictures with a fault fails with it.
// No level writes over a file another level of the batch is read from.
std::vector<LevelReport> ToLieroBatch(const std::vector<LieroTask>& tasks,
                                      const ConvertSettings& settings, int jobs,
                                      const LevelDone& onDone, std::stop_token stop = {});

// ---- A blank level to paint ---------------------------------------------------

// The name of a blank level's pictures when none is given.
inline constexpr char kTemplateName[] = "blank";

// The three pictures of the blank level `name` in `folder`, as SplitLospLevel
// names them: NAME-level.png, NAME-background.png, NAME-materials.png.
std::vector<std::string> TemplateFilesOf(const std::string& folder, const std::string& name);

// Writes the three pictures of a blank level to paint into the settings'
// exportFolder: a level all of dirt in the palette's dirt shades 12-18 (the
// palette of the settings), the background behind it in the shades 160-163
// that dug dirt shows, both the same on every run, and the materials layer in
// the exact dirt colour (255, 160, 128). Written as Level.png is encoded.
// Existing files are left unless the settings overwrite; the palette is never
// written over. Never throws; when written, the report's message is the
// level picture's file.
LevelReport WriteLevelTemplate(const std::string& name, const ConvertSettings& settings);

}  // namespace ormel
