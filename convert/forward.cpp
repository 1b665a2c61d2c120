#include "convert/forward.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "convert/batch.h"
#include "convert/input_guard.h"
#include "convert/layer_pictures.h"
#include "convert/level_folders.h"
#include "convert/level_outcome.h"
#include "convert/liero_input.h"
#include "convert/palette_lookup.h"
#include "core/errors.h"
#include "core/file_io.h"
#include "io/atomic_file.h"
#include "io/layer_files.h"
#include "io/losp_writer.h"

namespace ormel {

namespace {

// A folder is refused before anything is read; the reader's errors say why
// any other file is not a level.
void CheckLevelFile(const std::string& path) {
  if (FolderExists(path)) {
    throw InOutError(kFileAccessDenied, path + " is a folder, not a Liero level file.");
  }
}

void BuildBackground(Workspace& ws, const ConvertSettings& settings) {
  if (settings.createBackground) {
    GenerateBackground(ws, *settings.createBackground);
  } else {
    RenderBackgroundLayer(ws, settings.behindDirt);
  }
}

// The files a level of a batch is converted from.
InputFiles InputsOf(const LevelTask& task, const ConvertSettings& settings) {
  std::vector<std::string> inputs{task.levelPath, settings.palettePath};
  inputs.insert(inputs.end(), settings.pictures.begin(), settings.pictures.end());
  return InputFiles(inputs, settings.batchInputs);
}

// Exports the layers into the settings' layer folder as NAME-ROLE.EXT, put
// in place together. Pictures there already, retouched ones among them, are
// left as they are unless the settings overwrite: then none of the three is
// written, and `warnings` says why.
void ExportLayers(const Workspace& ws, const std::string& name, const ConvertSettings& settings,
                  const InputFiles& inputs, std::vector<std::string>& warnings) {
  std::vector<std::string> files;
  for (const LayerIdentity& layer : kLayers) {
    files.push_back((std::filesystem::path(settings.exportFolder) /
                     (name + "-" + layer.role + "." + OwnExtension((ws.*layer.holder).Picture())))
                        .string());
  }
  if (const std::string file = settings.overwrite ? std::string() : FirstExistingTidied(files);
      !file.empty()) {
    warnings.push_back("its layers are not exported: " + file + " exists (use -f to replace it)");
    return;
  }
  std::vector<PreparedFile> prepared;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const LayerHolder& holder = ws.*kLayers[i].holder;
    inputs.CheckOutput(files[i]);
    if (holder.IsEmpty()) continue;
    prepared.emplace_back(files[i], EncodeLayerPicture(holder.Picture(), files[i]),
                          CreateFailure::kCannotCreate, ReadOnlyTargets(settings), settings.flush);
  }
  CommitTogether(prepared);
}

// Builds the three layers of the loaded level (rendered, or loaded from the
// settings' pictures), exports them when asked, and composes Image3.
void ComposeLoadedLevel(Workspace& ws, const LevelTask& task, const ConvertSettings& settings,
                        std::vector<std::string>& warnings) {
  // The level layer is drawn by the load; the others by their own step.
  for (const LayerIdentity& layer : kLayers) {
    const std::string& picture = settings.pictures[layer.id];
    if (!picture.empty()) {
      LoadPicture(ws.*layer.holder, layer.role, picture, warnings, PictureReadFor(settings));
    } else if (layer.id == LayerId::kBackground) {
      BuildBackground(ws, settings);
    } else if (layer.id == LayerId::kMaterials) {
      RenderMaterialLayer(ws);
    }
  }
  if (!settings.exportFolder.empty()) {
    ExportLayers(ws, task.name, settings, InputsOf(task, settings), warnings);
  }
  ComposeFinalImage(ws);
}

// Builds the level of `task` (whose level file may be none) in a fresh
// workspace seeded from the settings and writes it under the task's name.
LevelReport BuildAndWrite(const LevelTask& task, const ConvertSettings& settings,
                          const std::function<void(Workspace&, std::vector<std::string>&)>& build) {
  // The name may come from a file name: it must not lead out of the levels folder.
  if (!IsSafeLevelName(task.name)) {
    return Failed("Level name \"" + task.name + "\" is not a plain folder name");
  }
  LevelReport report;
  try {
    auto ws = std::make_unique<Workspace>();
    ws->random.SetState(settings.seed);
    build(*ws, report.warnings);
    // An existing level folder is replaced when asked to, or when it is a
    // level an earlier run did not finish; never over a file read for it.
    const std::string shown = (std::filesystem::path(settings.outputFolder) / task.name).string();
    bool written = false;
    try {
      LevelSave save;
      save.levelsFolder = settings.outputFolder;
      save.name = task.name;
      save.readOnly = ReadOnlyTargets(settings);
      save.flush = settings.flush;
      save.mayReplace = [&] {
        return settings.overwrite || !LevelExists(settings.outputFolder, task.name);
      };
      written = SaveLevelGuarded(*ws, save, InputsOf(task, settings));
    } catch (const std::exception& e) {
      // The level was read; what failed is its folder in the output.
      throw Error("Level folder " + shown + ": " + e.what()).TakeDetails(e);
    }
    report.outcome = written ? LevelOutcome::kWritten : LevelOutcome::kExisting;
    if (!written) {
      TidyExistingLevel(settings.outputFolder, task.name);
    } else {
      const LospLevelFiles files = LevelFilesOf(settings.outputFolder, task.name);
      for (const std::string& file : {files.mapFile, files.picture}) {
        report.writtenFiles.push_back(RealPathOf(file));
      }
    }
    if (settings.keepPictures) {
      report.picture = std::make_shared<const Bitmap>(*ws->Image3.Picture().Shown());
    }
    if (!written) report.message = "Level folder " + shown + " exists";
  } catch (...) {
    report.outcome = LevelOutcome::kFailed;
    report.message = CurrentErrorText();
  }
  return report;
}

}  // namespace

LevelReport ConvertLevel(const LevelTask& task, const ConvertSettings& settings) {
  bool reading = false;
  LevelReport report =
      BuildAndWrite(task, settings, [&](Workspace& ws, std::vector<std::string>& warnings) {
        reading = true;
        CheckLevelFile(task.levelPath);
        ws.options.MaterialsAsPlayed = settings.materialsAsPlayed;
        const LevelFileContents contents = LoadLieroLevel(ws, PaletteFileOf(settings, ws.palette),
                                                          task.levelPath, OtherKinds::kRefuse);
        if (!contents.dropped.empty()) warnings.push_back(contents.dropped);
        reading = false;
        ComposeLoadedLevel(ws, task, settings, warnings);
      });
  report.notALevel = reading && report.outcome == LevelOutcome::kFailed;
  return report;
}

LevelReport ComposePictures(const std::string& name, const ConvertSettings& settings) {
  return BuildAndWrite(LevelTask{"", name}, settings,
                       [&](Workspace& ws, std::vector<std::string>& warnings) {
                         LoadSettingsPictures(ws, settings, warnings);
                         ComposeFinalImage(ws);
                       });
}

}  // namespace ormel
