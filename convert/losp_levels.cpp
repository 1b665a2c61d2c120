/*
 * Opens a LOSP level into a workspace by cutting its single picture into one bitmap per layer, and
 * splits a level into three PNG files that are put in place together. LospLevelInputs names the
 * files a level is read from, and SplitLospLevel uses them to refuse writing over them.
 * SplitLospLevel turns every failure into a failed report rather than letting it escape.
 */
#include "convert/losp_levels.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "convert/input_guard.h"
#include "convert/level_outcome.h"
#include "convert/level_template.h"
#include "core/errors.h"
#include "io/atomic_file.h"
#include "io/png_codec.h"

namespace ormel {

LospLevel OpenLospLevel(Workspace& ws, const std::string& path) {
  LospLevel level = ReadLospLevel(path);
  for (const LayerIdentity& layer : kLayers) {
    Bitmap third(kLevelWidth, kLevelHeight);
    // Each layer's third starts at layer.top in the tall picture and is kLevelWidth by
    // kLevelHeight.
    CopyBlock(third, 0, 0, level.picture, 0, layer.top, kLevelWidth, kLevelHeight);
    LayerHolder& holder = ws.*layer.holder;
    holder.Resize(kLevelWidth, kLevelHeight);
    holder.SetPicture(std::move(third));
  }
  ws.Image3.Resize(kLevelWidth, kFinalHeight);
  ws.Image3.SetPicture(std::move(level.picture));
  // The picture was moved into Image3; resetting it leaves the returned level with an empty bitmap
  // rather than a moved-from one.
  level.picture = Bitmap();
  return level;
}

std::vector<std::string> LospLevelInputs(const std::string& path) {
  const std::filesystem::path named(path);
  std::error_code ec;
  // For a folder, the map file is named after the folder itself. weakly_canonical gives "." or
  // "cave/" a real last component; for example, "levels/cave/" yields "levels/cave/cave.lev" and
  // "levels/cave/Level.png".
  if (std::filesystem::is_directory(named, ec)) {
    std::filesystem::path name = std::filesystem::weakly_canonical(named, ec);
    if (name.filename().empty()) name = name.parent_path();  // "cave/"
    return {(named / (name.filename().string() + ".lev")).string(), (named / "Level.png").string()};
  }
  // For a file, Level.png is looked for beside it; a bare "x.lev" gives "./Level.png".
  const std::filesystem::path folder = named.parent_path().empty() ? "." : named.parent_path();
  return {path, (folder / "Level.png").string()};
}

LevelReport SplitLospLevel(const std::string& path, const std::string& exportFolder, bool overwrite,
                           const std::vector<std::string>& batchInputs) {
  LevelReport report;
  // Said with the level and, where the error does not name it, the file.
  std::string from;
  std::string writing;
  try {
    Workspace ws;
    const LospLevel level = OpenLospLevel(ws, path);
    from = "LOSP level " + level.folder + ": ";
    const std::vector<std::string> files = TemplateFilesOf(exportFolder, level.name);
    // Without overwrite, the first output that already exists stops the split before anything is
    // written, and the report says kExisting.
    if (const std::string file = overwrite ? std::string() : FirstExistingTidied(files);
        !file.empty()) {
      report.outcome = LevelOutcome::kExisting;
      report.message = from + file + " exists";
      return report;
    }
    const InputFiles inputs(LospLevelInputs(path), batchInputs);
    // Every output is checked against the input files before any of them is prepared.
    for (const std::string& file : files) inputs.CheckOutput(file);  // before the first is written
    const ReadOnlyTarget readOnly = overwrite ? ReadOnlyTarget::kReplace : ReadOnlyTarget::kRefuse;
    std::vector<PreparedFile> prepared;
    for (std::size_t i = 0; i < files.size(); ++i) {
      // writing names the file being encoded so that an InOutError names it. It is cleared before
      // CommitTogether, so a commit failure is not blamed on the last file prepared.
      writing = files[i];
      // files[i] gets the shown picture of kLayers[i], which relies on TemplateFilesOf listing its
      // files in kLayers order.
      prepared.emplace_back(files[i], EncodeRgbPng(*(ws.*kLayers[i].holder).Picture().Shown()),
                            CreateFailure::kCannotCreate, readOnly);
    }
    writing.clear();
    CommitTogether(prepared);
    for (const PreparedFile& file : prepared)
      report.writtenFiles.push_back(RealPathOf(file.Target()));
    report.outcome = LevelOutcome::kWritten;
    report.message = files.front();
  } catch (const InOutError&) {
    report = Failed(from + (writing.empty() ? "" : writing + ": ") + CurrentErrorText());
  } catch (...) {
    report = Failed(from + CurrentErrorText());
  }
  return report;
}

}  // namespace ormel
