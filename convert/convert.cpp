/*
 * Converts Liero level files into LOSP levels and back again, one level at a time or in batches
 * run on several threads, and writes blank layer pictures to paint. Going forward, ConvertLevel
 * and ComposePictures both go through BuildAndWrite: it makes a fresh seeded Workspace, runs a
 * build callback that loads or renders each layer and composes the final image, then saves through
 * SaveLevelGuarded. Going back, BuildLiero gets one stacked bitmap from a LOSP level or from layer
 * pictures and writes the .lev file, and an indexed .png when asked, through WriteLieroFiles.
 * Before each write, InputFiles compares the target's device and inode with the files this level
 * and the other levels of the batch are read from. RunBatch gives out task indices from a shared
 * atomic counter, fails tasks whose names repeat, calls onDone under a mutex, and turns each
 * level's exceptions into its own LevelReport, so one failure does not stop the batch.
 */
#include "convert/convert.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "convert/batch.h"
#include "core/ascii.h"
#include "core/errors.h"
#include "core/file_io.h"
#include "core/level.h"
#include "io/layer_files.h"
#include "io/level_reader.h"
#include "io/liero_writer.h"
#include "io/losp_reader.h"
#include "io/losp_writer.h"
#include "io/picture_kinds.h"
#include "io/png_codec.h"

namespace ormel {

namespace {

// Loads a picture file into a holder as the window's layer load does, keeping
// its size warning. A failure names the picture: the level is not at fault.
void LoadPicture(LayerHolder& holder, const char* role, const std::string& fileName,
                 std::vector<std::string>& warnings) {
  // LoadLayerPicture returns true when the picture did not fit the layer's size; that case becomes
  // a warning, not an error.
  bool clipped = false;
  try {
    clipped = LoadLayerPicture(holder, fileName);
  } catch (const std::exception& e) {
    // The new message puts the role and file in front, and TakeDetails carries over the details of
    // the caught error.
    throw Error(std::string(role) + " picture " + fileName + ": " + e.what()).TakeDetails(e);
  }
  if (clipped) {
    std::string text = SizeMismatchText(holder.Width(), holder.Height());
    // The size text has two lines split by '\r', as in the window; here they are joined so the
    // warning fits on one line.
    text.replace(text.find('\r'), 1, ". ");
    warnings.push_back(std::string(role) + " picture " + fileName + ": " + text + ". " +
                       SizeMismatchSizes(holder.Width(), holder.Height()));
  }
}

// A folder is refused before anything is read; the reader's errors say why
// any other file is not a level.
void CheckLevelFile(const std::string& path) {
  // Checked before anything is read, so a folder gets a clear message rather than whatever the
  // reader says about it.
  if (FolderExists(path)) {
    throw InOutError(kFileAccessDenied, path + " is a folder, not a Liero level file.");
  }
}

void BuildBackground(Workspace& ws, const ConvertSettings& settings) {
  // A set createBackground holds the mode in which to generate the background; when unset, the
  // background layer is rendered using the behindDirt choice.
  if (settings.createBackground) {
    GenerateBackground(ws, *settings.createBackground);
  } else {
    RenderBackgroundLayer(ws, settings.behindDirt);
  }
}

// Read-only files are replaced only when forced, as cp -f does.
ReadOnlyTarget ReadOnlyTargets(const ConvertSettings& settings) {
  // Both flags are needed: overwrite=true with replaceReadOnly=false still gives kRefuse.
  return settings.overwrite && settings.replaceReadOnly ? ReadOnlyTarget::kReplace
                                                        : ReadOnlyTarget::kRefuse;
}

// The files a level of a batch is converted from.
InputFiles InputsOf(const LevelTask& task, const ConvertSettings& settings) {
  // The level file, palette and layer pictures are this level's own inputs, and batchInputs are
  // the other levels' inputs; FileIds drops empty paths and files that do not exist.
  return InputFiles({task.levelPath, settings.palettePath, settings.levelPicture,
                     settings.backgroundPicture, settings.materialsPicture},
                    settings.batchInputs);
}

void ExportLayers(const Workspace& ws, const std::string& folder, const std::string& name,
                  ReadOnlyTarget readOnly, Flush flush, const InputFiles& inputs) {
  // Each layer goes to NAME-ROLE.EXT, where EXT comes from the picture's own kind. The output
  // check runs just before each save, so layers saved earlier stay written if a later one is
  // refused.
  for (const LayerIdentity& layer : kLayers) {
    const LayerHolder& holder = ws.*layer.holder;
    const std::string file = (std::filesystem::path(folder) /
                              (name + "-" + layer.role + "." + OwnExtension(holder.Picture())))
                                 .string();
    inputs.CheckOutput(file);
    SaveLayerPicture(holder, file, readOnly, flush);
  }
}

// The picture file that takes the place of a layer; empty: none.
const std::string& PictureOf(const ConvertSettings& settings, LayerId id) {
  // kMaterials breaks out to the return after the switch, so every path of the function returns a
  // reference to a settings field.
  switch (id) {
    case LayerId::kLevel:
      return settings.levelPicture;
    case LayerId::kBackground:
      return settings.backgroundPicture;
    case LayerId::kMaterials:
      break;
  }
  return settings.materialsPicture;
}

// The error text of the exception being handled.
std::string CurrentErrorText() {
  // Rethrows the exception now being handled so it can be sorted by type; it must only be called
  // from inside a catch block, because `throw;` with no active exception calls std::terminate.
  try {
    throw;
  } catch (const std::exception& e) {
    return ErrorLine(e);
  } catch (...) {
    return "Unknown error";
  }
}

// A written file with every link on the way followed, as a batch flushes it.
std::string RealPathOf(const std::string& file) {
  // weakly_canonical also resolves paths whose last parts do not exist yet; if it fails, the path
  // is returned unchanged.
  std::error_code ec;
  const std::filesystem::path real = std::filesystem::weakly_canonical(file, ec);
  return ec ? file : real.string();
}

// A report for a level that failed before any work began: it has no warnings and no written files.
LevelReport Failed(std::string message) {
  LevelReport report;
  report.outcome = LevelOutcome::kFailed;
  report.message = std::move(message);
  return report;
}

}  // namespace

namespace {

// Files are identified by device and inode, so another spelling, a symlink or a hard link to the
// same file still matches. Empty paths and paths that cannot be stat'ed are left out.
std::vector<std::pair<dev_t, ino_t>> FileIds(const std::vector<std::string>& paths) {
  std::vector<std::pair<dev_t, ino_t>> ids;
  for (const std::string& path : paths) {
    struct stat st {};
    if (!path.empty() && ::stat(path.c_str(), &st) == 0) ids.emplace_back(st.st_dev, st.st_ino);
  }
  return ids;
}

}  // namespace

// Keeps this level's own inputs apart from the rest of the batch's, so CheckOutput can say which
// of the two a target belongs to.
InputFiles::InputFiles(const std::vector<std::string>& paths,
                       const std::vector<std::string>& batchPaths)
    : m_ids(FileIds(paths)), m_batchIds(FileIds(batchPaths)) {}

// A target that does not exist yet cannot be an input, so it passes. The level's own inputs are
// checked first, so their message wins when a file is in both lists.
void InputFiles::CheckOutput(const std::string& output) const {
  struct stat st {};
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

// WriteLospLevel decides when to call `replace`. Calling it first asks mayReplace, then raises if
// the map file or picture is an input, and last asks confirmReplace when one is set; a false
// result leaves the existing level as it is.
bool SaveLevelGuarded(const Workspace& ws, const LevelSave& save, const InputFiles& inputs) {
  const LospLevelFiles files = LevelFilesOf(save.levelsFolder, save.name);
  const auto replace = [&] {
    if (save.mayReplace && !save.mayReplace()) return false;
    inputs.CheckOutput(files.mapFile);
    inputs.CheckOutput(files.picture);
    return !save.confirmReplace || save.confirmReplace();
  };
  return WriteLospLevel(ws, save.levelsFolder, save.name, replace, save.readOnly, save.flush,
                        save.confirmCreateFolder);
}

// The stem removes only the last extension: "levels/cave.lev" gives "cave", and "a.b.lev" gives
// "a.b".
std::string LevelNameOf(const std::string& levelPath) {
  return std::filesystem::path(levelPath).stem().string();
}

// Empty, "." and ".." are refused, and so is any name with a slash or backslash, so the name can
// only stand for one entry directly inside the output folder.
bool IsSafeLevelName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\") == std::string::npos;
}

// The program folder is searched before the installed data folder.
std::string FindPalette(const std::string& programFolder, const std::string& dataFolder,
                        const std::string& name) {
  const std::string folders[] = {programFolder, dataFolder};
  return FindFileInFolders(folders, name);
}

std::string FindPalette(const std::string& name) {
  return FindPalette(ProgramFolder(), InstalledDataFolder(), name);
}

// The level's palette begins as the palette file's and goes to ReadLevelFile together with the map
// and colours to be filled in.
std::unique_ptr<LieroLevel> ReadLieroLevel(const std::string& levelPath, const Palette& paletteFile,
                                           OtherKinds otherKinds) {
  auto level = std::make_unique<LieroLevel>();
  level->palette = paletteFile;
  level->contents = ReadLevelFile(levelPath, level->map, level->palette, level->colors, otherKinds);
  return level;
}

// The palette file is read into a copy of the workspace's current palette. The level read with it
// is then handed to the workspace, and its contents go back to the caller so dropped parts can be
// reported.
LevelFileContents LoadLieroLevel(Workspace& ws, const std::string& palettePath,
                                 const std::string& levelPath, OtherKinds otherKinds) {
  Palette paletteFile = ws.palette;
  ReadPaletteFile(palettePath, paletteFile);
  std::unique_ptr<LieroLevel> level = ReadLieroLevel(levelPath, paletteFile, otherKinds);
  ws.SetLevel(level->map, level->palette, std::move(level->colors));
  return level->contents;
}

namespace {

// ComposeLevel once the level is loaded.
void ComposeLoadedLevel(Workspace& ws, const LevelTask& task, const ConvertSettings& settings,
                        std::vector<std::string>& warnings) {
  // The level layer is drawn by the load; the others by their own step.
  for (const LayerIdentity& layer : kLayers) {
    // A layer picture given in the settings always takes the place of the rendered layer.
    const std::string& picture = PictureOf(settings, layer.id);
    if (!picture.empty()) {
      LoadPicture(ws.*layer.holder, layer.role, picture, warnings);
    } else if (layer.id == LayerId::kBackground) {
      BuildBackground(ws, settings);
    } else if (layer.id == LayerId::kMaterials) {
      RenderMaterialLayer(ws);
    }
  }
  // The export happens before the final image is composed and uses the layers as they stand now;
  // the files are named after the task.
  if (!settings.exportFolder.empty()) {
    ExportLayers(ws, settings.exportFolder, task.name, ReadOnlyTargets(settings), settings.flush,
                 InputsOf(task, settings));
  }
  // Comes last because the final image is made from all the layers set above.
  ComposeFinalImage(ws);
}

}  // namespace

void ComposeLevel(Workspace& ws, const LevelTask& task, const ConvertSettings& settings,
                  std::vector<std::string>& warnings) {
  // Levels of other kinds are refused; any text about dropped content becomes a warning.
  const LevelFileContents contents =
      LoadLieroLevel(ws, settings.palettePath, task.levelPath, OtherKinds::kRefuse);
  if (!contents.dropped.empty()) warnings.push_back(contents.dropped);
  ComposeLoadedLevel(ws, task, settings, warnings);
}

namespace {

// Builds the level of `task` (whose level file may be none) in a fresh
// workspace seeded from the settings and writes it under the task's name.
LevelReport BuildAndWrite(const LevelTask& task, const ConvertSettings& settings,
                          const std::function<void(Workspace&, std::vector<std::string>&)>& build) {
  // The name may come from a file name: it must not lead out of the levels folder.
  if (!IsSafeLevelName(task.name)) {
    // Fails before a workspace is made or any file is touched.
    return Failed("Level name \"" + task.name + "\" is not a plain folder name");
  }
  LevelReport report;
  try {
    // Each level gets a new workspace seeded with the same settings.seed, so a level's output does
    // not depend on which thread runs it or what ran there before.
    auto ws = std::make_unique<Workspace>();
    ws->random.SetState(settings.seed);
    // The callback fills the workspace; any warnings it adds stay in the report even if a later
    // step fails.
    build(*ws, report.warnings);
    // An existing level folder is replaced when asked to, or when it is a
    // level an earlier run did not finish; never over a file read for it.
    const std::string shown = (std::filesystem::path(settings.lospFolder) / task.name).string();
    // The level is written only when SaveLevelGuarded returns true; otherwise the existing level
    // folder is left.
    bool written = false;
    try {
      LevelSave save;
      save.levelsFolder = settings.lospFolder;
      save.name = task.name;
      save.readOnly = ReadOnlyTargets(settings);
      save.flush = settings.flush;
      // This lambda captures by reference and is only evaluated during the save, so LevelExists
      // looks at the folder as it is at that moment.
      save.mayReplace = [&] {
        return settings.overwrite || !LevelExists(settings.lospFolder, task.name);
      };
      // The output check includes batchInputs, so the map file or picture cannot be a file that
      // another level of the batch reads.
      written = SaveLevelGuarded(*ws, save, InputsOf(task, settings));
    } catch (const std::exception& e) {
      // The level was read; what failed is its folder in the output.
      throw Error("Level folder " + shown + ": " + e.what()).TakeDetails(e);
    }
    report.outcome = written ? LevelOutcome::kWritten : LevelOutcome::kLeft;
    if (!written) {
      // A level that was left is passed to TidyLevelLeft, and only the written branch records
      // output files.
      TidyLevelLeft(settings.lospFolder, task.name);
    } else {
      // The real paths of the map file and picture are recorded, so the batch can flush the files
      // themselves and not the links to them.
      const LospLevelFiles files = LevelFilesOf(settings.lospFolder, task.name);
      for (const std::string& file : {files.mapFile, files.picture}) {
        report.writtenFiles.push_back(RealPathOf(file));
      }
    }
    if (settings.keepPictures) {
      // The final image is copied into a shared const bitmap, so the report keeps it after the
      // workspace is freed.
      report.picture = std::make_shared<const Bitmap>(*ws->Image3.Picture().Shown());
    }
    if (!written) report.message = "Level folder " + shown + " exists";
  } catch (...) {
    // Any exception, whether from the build or the save, ends this level as kFailed with its error
    // text; the batch goes on.
    report.outcome = LevelOutcome::kFailed;
    report.message = CurrentErrorText();
  }
  return report;
}

}  // namespace

LevelReport ConvertLevel(const LevelTask& task, const ConvertSettings& settings) {
  // `reading` is true only while the level file is checked and read. If an exception leaves that
  // stretch, the flag stays true, so notALevel marks failures of the input file itself. A folder
  // given as the level sets it; a bad picture or a refused name does not.
  bool reading = false;
  LevelReport report =
      BuildAndWrite(task, settings, [&](Workspace& ws, std::vector<std::string>& warnings) {
        reading = true;
        CheckLevelFile(task.levelPath);
        const LevelFileContents contents =
            LoadLieroLevel(ws, settings.palettePath, task.levelPath, OtherKinds::kRefuse);
        if (!contents.dropped.empty()) warnings.push_back(contents.dropped);
        reading = false;
        ComposeLoadedLevel(ws, task, settings, warnings);
      });
  report.notALevel = reading && report.outcome == LevelOutcome::kFailed;
  return report;
}

LevelReport ComposePictures(const std::string& name, const ConvertSettings& settings) {
  // The task has no level file, so every layer comes from its given picture; a layer with no
  // picture keeps whatever a fresh workspace holds.
  return BuildAndWrite(LevelTask{"", name}, settings,
                       [&](Workspace& ws, std::vector<std::string>& warnings) {
                         for (const LayerIdentity& layer : kLayers) {
                           const std::string& picture = PictureOf(settings, layer.id);
                           if (!picture.empty())
                             LoadPicture(ws.*layer.holder, layer.role, picture, warnings);
                         }
                         ComposeFinalImage(ws);
                       });
}

LospLevel OpenLospLevel(Workspace& ws, const std::string& path) {
  // The LOSP picture holds the layers stacked. Each layer copies its own kLevelWidth by
  // kLevelHeight band, starting at layer.top, before the whole picture moves into Image3.
  LospLevel level = ReadLospLevel(path);
  for (const LayerIdentity& layer : kLayers) {
    Bitmap third(kLevelWidth, kLevelHeight);
    CopyBlock(third, 0, 0, level.picture, 0, layer.top, kLevelWidth, kLevelHeight);
    LayerHolder& holder = ws.*layer.holder;
    holder.Resize(kLevelWidth, kLevelHeight);
    holder.SetPicture(std::move(third));
  }
  ws.Image3.Resize(kLevelWidth, kFinalHeight);
  ws.Image3.SetPicture(std::move(level.picture));
  // The moved-from bitmap is reset to an empty one, so the returned level holds no picture.
  level.picture = Bitmap();
  return level;
}

std::vector<std::string> LospLevelInputs(const std::string& path) {
  // For a folder, the inputs are FOLDERNAME.lev and Level.png inside it; for a file, they are the
  // file itself and the Level.png beside it.
  const std::filesystem::path named(path);
  std::error_code ec;
  if (std::filesystem::is_directory(named, ec)) {
    std::filesystem::path name = std::filesystem::weakly_canonical(named, ec);
    // A path with a trailing slash canonicalises with an empty filename, so its parent gives the
    // name: "levels/cave/" gives "levels/cave/cave.lev" and "levels/cave/Level.png".
    if (name.filename().empty()) name = name.parent_path();  // "cave/"
    return {(named / (name.filename().string() + ".lev")).string(), (named / "Level.png").string()};
  }
  // A bare "cave.lev" has no parent, so its picture is "./Level.png".
  const std::filesystem::path folder = named.parent_path().empty() ? "." : named.parent_path();
  return {path, (folder / "Level.png").string()};
}

void SplitLospLevel(const std::string& path, const std::string& exportFolder, bool overwrite,
                    const std::vector<std::string>& batchInputs) {
  Workspace ws;
  const LospLevel level = OpenLospLevel(ws, path);
  // Unlike ReadOnlyTargets, overwrite alone here allows read-only files to be replaced.
  const ReadOnlyTarget readOnly = overwrite ? ReadOnlyTarget::kReplace : ReadOnlyTarget::kRefuse;
  const InputFiles inputs(LospLevelInputs(path), batchInputs);
  std::vector<std::string> files;
  // The targets are NAME-ROLE.png in the export folder, where NAME is the name read from the LOSP
  // level, not from the path.
  for (const LayerIdentity& layer : kLayers) {
    files.push_back(
        (std::filesystem::path(exportFolder) / (level.name + "-" + layer.role + ".png")).string());
  }
  // Said with the level and, where the error does not name it, the file.
  const std::string from = "LOSP level " + level.folder + ": ";
  try {
    for (const std::string& file : files) inputs.CheckOutput(file);  // before the first is written
  } catch (const Error& e) {
    throw Error(from + e.what()).TakeDetails(e);
  }
  for (std::size_t i = 0; i < std::size(kLayers); ++i) {
    const std::string& file = files[i];
    try {
      SaveLayerPicture(ws.*kLayers[i].holder, file, readOnly);
    } catch (const InOutError& e) {
      throw Error(from + file + ": " + e.what()).TakeDetails(e);
    } catch (const Error& e) {
      throw Error(from + e.what()).TakeDetails(e);
    }
  }
}

namespace {

// Runs `convert` for every task (by its index) on `jobs` threads; see
// ConvertBatch. `moreInputs`: files the tasks are read from besides their
// level paths.
std::vector<LevelReport> RunBatch(
    const std::vector<LevelTask>& tasks, int jobs, const LevelDone& onDone, std::stop_token stop,
    const std::function<LevelReport(std::size_t, const ConvertSettings&)>& convert,
    const ConvertSettings& settings, const std::vector<std::string>& moreInputs = {}) {
  // Names taken by an earlier task: two jobs must never share a level folder.
  std::vector<std::string> clash(tasks.size());
  // The first task with a name keeps it; each later task with the same name records that first
  // task's level path and fails without running. For example, a/cave.lev and b/cave.lev give the
  // second task "is also the name of a/cave.lev".
  std::unordered_map<std::string, std::size_t> firstUse;
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    const auto [it, fresh] = firstUse.emplace(tasks[i].name, i);
    if (!fresh) clash[i] = tasks[it->second].levelPath;
  }

  // No level writes over a file another level of the batch is read from.
  ConvertSettings batch = settings;
  // Every task's level path, plus moreInputs, goes into one shared copy of the settings, so each
  // task checks its targets against the whole batch's inputs.
  for (const LevelTask& task : tasks) batch.batchInputs.push_back(task.levelPath);
  batch.batchInputs.insert(batch.batchInputs.end(), moreInputs.begin(), moreInputs.end());

  std::vector<LevelReport> reports(tasks.size());
  // Each thread takes the next index with an atomic increment, so every task is taken exactly
  // once; a thread stops when the index it gets passes the end.
  std::atomic<std::size_t> next{0};
  std::mutex doneMutex;
  auto work = [&] {
    for (std::size_t i = next++; i < tasks.size(); i = next++) {
      // After a stop request, the tasks not yet taken are marked cancelled rather than skipped, so
      // every report is filled and onDone is called for each one.
      if (stop.stop_requested()) {
        reports[i].outcome = LevelOutcome::kCancelled;
        reports[i].message = "Cancelled";
      } else if (clash[i].empty()) {
        reports[i] = convert(i, batch);
      } else {
        reports[i] = Failed("Level name \"" + tasks[i].name + "\" is also the name of " + clash[i]);
      }
      // The lock makes onDone calls one at a time. reports[i] is written outside the lock, but
      // only by the thread that took i.
      const std::lock_guard lock(doneMutex);
      if (onDone) onDone(i, reports[i]);
    }
  };

  // The thread count is max(jobs, 1) capped at the number of tasks: jobs 8 with 3 tasks gives 3,
  // jobs 0 gives 1, and no tasks gives 0, in which case work() returns at once.
  const std::size_t threads =
      std::min<std::size_t>(static_cast<std::size_t>(std::max(jobs, 1)), tasks.size());
  std::vector<std::thread> pool;
  try {
    // Counting starts at 1 because the calling thread also runs work() below.
    for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(work);
  } catch (const std::system_error&) {
    // Fewer threads than asked for still finish the batch.
  }
  work();
  // Every thread must be joined before returning, because work refers to locals of this function.
  for (std::thread& thread : pool) thread.join();
  return reports;
}

}  // namespace

std::vector<LevelReport> ConvertBatch(const std::vector<LevelTask>& tasks,
                                      const ConvertSettings& settings, int jobs,
                                      const LevelDone& onDone, std::stop_token stop) {
  return RunBatch(
      tasks, jobs, onDone, std::move(stop),
      [&](std::size_t i, const ConvertSettings& batch) { return ConvertLevel(tasks[i], batch); },
      settings);
}

// ---- The road back -----------------------------------------------------------

namespace {

// Whether something, a file or a dangling link, stands at `path`.
bool SomethingAt(const std::string& path) {
  // lstat does not follow links, so a dangling symlink still counts as something being there.
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool SameFolder(const std::string& a, const std::string& b) {
  // Two paths are the same folder when they share device and inode; if either cannot be stat'ed,
  // they are not.
  struct stat sa {
  }, sb{};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// Raises an error when `file` is a file of a LOSP level, which a Liero level
// never replaces.
void RefuseLospLevelFile(const std::string& file) {
  // An empty path means no such file is written, as when no indexed PNG is asked for.
  if (file.empty()) return;
  const std::string level = LospLevelOfFile(file);
  if (level.empty()) return;
  // The file is called the map file unless it is named Level.png and IsLospMapFile does not take
  // it as one.
  const bool map = std::filesystem::path(file).filename() != "Level.png" || IsLospMapFile(file);
  throw Error(file + " is the " + (map ? "map file" : "picture") + " of the LOSP level " + level +
              "; a Liero level is not written over it");
}

// Builds the stacked layers of the level `name` and writes its Liero level;
// `inputs` are the files it is made from besides the palette and pictures.
LevelReport BuildLiero(const std::string& name, const ConvertSettings& settings,
                       std::vector<std::string> inputs,
                       const std::function<Bitmap(std::vector<std::string>&)>& build) {
  if (!IsSafeLevelName(name)) return Failed("Level name \"" + name + "\" is not a plain file name");
  LevelReport report;
  try {
    // files.png is empty unless an indexed PNG is asked for.
    const LieroFiles files = LieroFilesOf(settings.lospFolder, name, settings.indexedPng);
    // These run before the overwrite check, so even with overwrite a LOSP level's file is never
    // replaced.
    RefuseLospLevelFile(files.level);
    RefuseLospLevelFile(files.png);
    // Without overwrite, the first target already present (even a dangling link) leaves the level
    // as kLeft before anything is read.
    if (!settings.overwrite) {
      for (const std::string& file : {files.level, files.png}) {
        if (file.empty() || !SomethingAt(file)) continue;
        report.outcome = LevelOutcome::kLeft;
        report.message = file + " exists";
        return report;
      }
    }
    // The palette and layer pictures join this level's inputs; empty paths among them are dropped
    // by FileIds.
    inputs.insert(inputs.end(), {settings.palettePath, settings.levelPicture,
                                 settings.backgroundPicture, settings.materialsPicture});
    std::vector<std::string> batchFiles;
    // Each batch input is turned into the files LospLevelInputs names for it, so another LOSP
    // level's map file and Level.png are protected as well.
    for (const std::string& other : settings.batchInputs) {
      for (std::string& file : LospLevelInputs(other)) batchFiles.push_back(std::move(file));
    }
    const InputFiles inputFiles(inputs, batchFiles);
    Palette palette;
    LieroChoices choices = settings.liero;
    // carryPalette is true only when the palette was taken from a .lev file.
    choices.carryPalette = ReadBackPalette(settings.palettePath, palette);
    const MadeLieroLevel level = MakeLieroLevel(build(report.warnings), palette, choices);
    // Targets are checked after the level is built, just before the write.
    for (const std::string& file : {files.level, files.png}) {
      if (!file.empty()) inputFiles.CheckOutput(file);
    }
    WriteLieroFiles(level, files.level, files.png, ReadOnlyTargets(settings), settings.flush);
    report.outcome = LevelOutcome::kWritten;
    // On success, the message holds the path of the written .lev file.
    report.message = files.level;
    for (const std::string& file : {files.level, files.png}) {
      if (!file.empty()) report.writtenFiles.push_back(RealPathOf(file));
    }
    report.liero = level.report;
  } catch (...) {
    report.outcome = LevelOutcome::kFailed;
    report.message = CurrentErrorText();
  }
  return report;
}

}  // namespace

bool ReadBackPalette(const std::string& path, Palette& palette) {
  // The extension is compared ignoring ASCII case, so "CAVE.LEV" counts as a level and any other
  // extension is read as a palette file.
  const std::string extension = std::filesystem::path(path).extension().string();
  if (!EqualIgnoringAsciiCase(extension, ".lev")) {
    ReadPaletteFile(path, palette);
    return false;
  }
  LevelMap level{};
  Palette own{};
  AuthoredColors colors;
  const LevelFileContents contents = ReadLevelFile(path, level, own, colors, OtherKinds::kRefuse);
  // A level without a palette of its own cannot stand in for a palette file.
  if (!contents.ownPalette) {
    throw Error(std::filesystem::path(path).filename().string() +
                " holds no palette of its own; give a palette file or a level that carries "
                "one, such as a power level");
  }
  palette = own;
  return true;
}

LieroFiles LieroFilesOf(const std::string& folder, const std::string& name, bool indexedPng) {
  const std::filesystem::path base = std::filesystem::path(folder) / name;
  // Folder "out" and name "cave" give "out/cave.lev" plus "out/cave.png" when indexed, or an empty
  // png path when not.
  return {base.string() + ".lev", indexedPng ? base.string() + ".png" : std::string()};
}

void WriteLieroFiles(const MadeLieroLevel& level, const std::string& levelFile,
                     const std::string& pngFile, ReadOnlyTarget readOnly, Flush flush) {
  // Checked here too, so callers other than BuildLiero are held to the same rule.
  RefuseLospLevelFile(levelFile);
  RefuseLospLevelFile(pngFile);
  std::vector<PreparedFile> prepared;
  // Every file is prepared before the first Commit, so an encoding or preparing error is raised
  // before any file is committed; commits then go in order, .lev first.
  const auto prepare = [&](const std::string& file, const std::vector<std::uint8_t>& bytes) {
    try {
      prepared.emplace_back(file, bytes, CreateFailure::kCannotCreate, readOnly, flush);
    } catch (const std::exception& e) {
      throw Error("Liero level " + file + ": " + e.what()).TakeDetails(e);
    }
  };
  prepare(levelFile,
          EncodeLieroLevel(level.indices, level.palette, level.powerLevel, level.display));
  if (!pngFile.empty()) prepare(pngFile, EncodeIndexedPng(level.indices, level.palette));
  for (PreparedFile& file : prepared) file.Commit();
}

LevelReport LospToLiero(const LevelTask& task, const ConvertSettings& settings) {
  const LospLevelPlace place = LospLevelPlaceOf(task.levelPath);
  // A Liero level written into the LOSP level's own folder would land on its map file, so this is
  // refused before anything is read.
  if (SameFolder(place.folder, settings.lospFolder)) {
    return Failed("LOSP level " + place.folder + ": the Liero level is not written into the " +
                  "LOSP level's own folder, where " + place.name +
                  ".lev is its map file; choose another output folder");
  }
  // The Liero level is made from the LOSP level's stacked picture as read; this path adds no
  // warnings.
  return BuildLiero(
      task.name, settings, LospLevelInputs(task.levelPath),
      [&](std::vector<std::string>&) { return ReadLospLevel(task.levelPath).picture; });
}

LevelReport PicturesToLiero(const std::string& name, const ConvertSettings& settings) {
  // Only the given pictures are loaded; StackLayers then stacks the workspace's layers into one
  // bitmap.
  return BuildLiero(name, settings, {}, [&](std::vector<std::string>& warnings) {
    Workspace ws;
    for (const LayerIdentity& layer : kLayers) {
      const std::string& picture = PictureOf(settings, layer.id);
      if (!picture.empty()) LoadPicture(ws.*layer.holder, layer.role, picture, warnings);
    }
    return StackLayers(ws);
  });
}

std::vector<LevelReport> LospToLieroBatch(const std::vector<LevelTask>& tasks,
                                          const ConvertSettings& settings, int jobs,
                                          const LevelDone& onDone, std::stop_token stop) {
  return RunBatch(
      tasks, jobs, onDone, std::move(stop),
      [&](std::size_t i, const ConvertSettings& batch) { return LospToLiero(tasks[i], batch); },
      settings);
}

// ---- Folders of layer pictures ------------------------------------------------

namespace {

// "level, background and materials": the roles of the layers `ids` names.
std::string RolesText(const std::vector<std::size_t>& ids) {
  // Roles are joined with commas and " and " before the last: layers {1, 2} give "background and
  // materials".
  std::string text;
  for (std::size_t k = 0; k < ids.size(); ++k) {
    if (k > 0) text += k + 1 == ids.size() ? " and " : ", ";
    text += kLayers[ids[k]].role;
  }
  return text;
}

// Why the pictures found for a level cannot make it: missing ones, named as
// they would be found, or a layer with more than one picture.
std::string PictureFault(const std::string& name,
                         const std::array<std::vector<std::string>, 3>& found) {
  // The first layer with more than one picture ends the check; it names the first two files in the
  // order the folder listing gave them, since the lists are not sorted yet.
  std::vector<std::size_t> missing;
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (found[i].size() > 1) {
      return "the " + std::string(kLayers[i].role) + " picture is there " +
             std::to_string(found[i].size()) + " times: " + found[i][0] + " and " + found[i][1] +
             "; keep one";
    }
    if (found[i].empty()) missing.push_back(i);
  }
  // An empty text means the pictures can make the level.
  if (missing.empty()) return {};
  std::string files;
  for (std::size_t k = 0; k < missing.size(); ++k) {
    if (k > 0) files += k + 1 == missing.size() ? " and " : ", ";
    files += name + "-" + kLayers[missing[k]].role + ".png";
  }
  // Name "cave" with only the background picture absent gives "the background picture is missing:
  // cave-background.png (or .bmp, .ico)".
  return "the " + RolesText(missing) + (missing.size() > 1 ? " pictures are" : " picture is") +
         " missing: " + files + " (or .bmp, .ico)";
}

}  // namespace

std::vector<PictureLevel> PictureLevelsIn(const std::string& folder) {
  // A folder that is itself a LOSP level (its map file or Level.png is there) has no picture
  // levels.
  for (const std::string& file : LospLevelInputs(folder)) {
    if (SomethingAt(file)) return {};
  }
  std::map<std::string, std::array<std::vector<std::string>, 3>> byName;
  std::error_code ec;
  // If the folder cannot be listed, the iterator with `ec` is empty, so no levels are found.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string file = entry.path().filename().string();
    const PictureKind* kind = PictureKindOf(file);
    // Only files of a known kind that can be loaded and has pixels are counted.
    if (!kind || !kind->canLoad || !kind->hasPixels) continue;
    const std::string stem = entry.path().stem().string();
    for (std::size_t i = 0; i < std::size(kLayers); ++i) {
      const std::string suffix = std::string("-") + kLayers[i].role;
      // The stem must be longer than the suffix, so a file named only "-level.png" gives no level
      // with an empty name.
      if (stem.size() > suffix.size() && stem.ends_with(suffix)) {
        byName[stem.substr(0, stem.size() - suffix.size())][i].push_back(file);
      }
    }
  }
  std::vector<PictureLevel> levels;
  // The std::map gives the levels in name order. A layer with exactly one picture gets its path;
  // layers with none or several keep an empty path, and the fault text says why.
  for (auto& [name, found] : byName) {
    PictureLevel level{folder, name, {}, PictureFault(name, found)};
    for (std::size_t i = 0; i < found.size(); ++i) {
      std::sort(found[i].begin(), found[i].end());
      if (found[i].size() == 1) {
        level.pictures[i] = (std::filesystem::path(folder) / found[i][0]).string();
      }
    }
    levels.push_back(std::move(level));
  }
  return levels;
}

std::vector<LevelReport> ToLieroBatch(const std::vector<LieroTask>& tasks,
                                      const ConvertSettings& settings, int jobs,
                                      const LevelDone& onDone, std::stop_token stop) {
  // `levels` gives RunBatch the names for its duplicate check and the paths for its batch inputs;
  // every picture of every picture level is added as a batch input too.
  std::vector<LevelTask> levels;
  std::vector<std::string> pictures;
  for (const LieroTask& task : tasks) {
    levels.push_back(task.task);
    if (!task.pictures) continue;
    for (const std::string& picture : task.pictures->pictures) {
      if (!picture.empty()) pictures.push_back(picture);
    }
  }
  return RunBatch(
      levels, jobs, onDone, std::move(stop),
      [&](std::size_t i, const ConvertSettings& batch) {
        const LieroTask& task = tasks[i];
        // Tasks without pictures are LOSP levels. A picture level with a fault fails before it is
        // read; otherwise its own copy of the settings gets its three pictures.
        if (!task.pictures) return LospToLiero(task.task, batch);
        if (!task.pictures->fault.empty()) return Failed(task.pictures->fault);
        ConvertSettings own = batch;
        own.levelPicture = task.pictures->pictures[0];
        own.backgroundPicture = task.pictures->pictures[1];
        own.materialsPicture = task.pictures->pictures[2];
        return PicturesToLiero(task.task.name, own);
      },
      settings, pictures);
}

// ---- A blank level to paint ---------------------------------------------------

std::vector<std::string> TemplateFilesOf(const std::string& folder, const std::string& name) {
  // Gives NAME-ROLE.png inside the folder for each layer, in layer order, so index i matches
  // kLayers[i].
  std::vector<std::string> files;
  for (const LayerIdentity& layer : kLayers) {
    files.push_back((std::filesystem::path(folder) / (name + "-" + layer.role + ".png")).string());
  }
  return files;
}

LevelReport WriteLevelTemplate(const std::string& name, const ConvertSettings& settings) {
  // Without overwrite, the first file already present leaves the template as kLeft, before the
  // palette is even read.
  if (!IsSafeLevelName(name)) return Failed("Level name \"" + name + "\" is not a plain file name");
  LevelReport report;
  try {
    const std::vector<std::string> files = TemplateFilesOf(settings.exportFolder, name);
    if (!settings.overwrite) {
      for (const std::string& file : files) {
        if (!SomethingAt(file)) continue;
        report.outcome = LevelOutcome::kLeft;
        report.message = file + " exists";
        return report;
      }
    }
    Palette palette;
    ReadPaletteFile(settings.palettePath, palette);
    // Dirt of the shades a Liero level's dirt has, the same on every run.
    auto ws = std::make_unique<Workspace>();
    auto level = std::make_unique<LevelMap>();
    RandomSource dirt(1);
    for (std::uint8_t& index : *level) index = static_cast<std::uint8_t>(12 + dirt.RandomInt(7));
    ws->SetLevel(*level, palette, {});
    // The background is rendered from a fixed random state as well, so a template comes out the
    // same on every run.
    ws->random.SetState(2);
    RenderBackgroundLayer(*ws, true);
    RenderMaterialLayer(*ws);
    // Only the palette is an input here, so a template may never be written over the palette file.
    const InputFiles inputs({settings.palettePath});
    std::vector<PreparedFile> prepared;
    // All pictures are checked, encoded and prepared before the first Commit; a refused or failed
    // file stops the template before any commit.
    for (std::size_t i = 0; i < files.size(); ++i) {
      inputs.CheckOutput(files[i]);
      const std::vector<std::uint8_t> bytes =
          EncodeRgbPng(*((*ws).*kLayers[i].holder).Picture().Shown());
      prepared.emplace_back(files[i], bytes, CreateFailure::kCannotCreate,
                            ReadOnlyTargets(settings), settings.flush);
    }
    for (PreparedFile& file : prepared) {
      file.Commit();
      // Each file's real path is recorded as soon as its commit succeeds.
      report.writtenFiles.push_back(RealPathOf(file.Target()));
    }
    report.outcome = LevelOutcome::kWritten;
    // The message names the first file, which is the level layer's picture.
    report.message = files.front();
  } catch (...) {
    report.outcome = LevelOutcome::kFailed;
    report.message = CurrentErrorText();
  }
  return report;
}

}  // namespace ormel
