/*
 * Writes a blank level's layer pictures. It builds a workspace from a dirt level with fixed seeds,
 * renders the background and materials layers, encodes every layer as PNG, and commits them
 * together. The name, existing files and the palette input are checked first.
 */
#include "convert/level_template.h"

#include <filesystem>
#include <memory>

#include "convert/input_guard.h"
#include "convert/level_folders.h"
#include "convert/level_outcome.h"
#include "convert/palette_lookup.h"
#include "core/level.h"
#include "core/random.h"
#include "io/atomic_file.h"
#include "io/png_codec.h"

namespace ormel {

std::vector<std::string> TemplateFilesOf(const std::string& folder, const std::string& name) {
  std::vector<std::string> files;
  // One file per kLayers entry, in its order. The write loop pairs files[i] with
  // kLayers[i].holder, so this order must match.
  for (const LayerIdentity& layer : kLayers) {
    files.push_back((std::filesystem::path(folder) / (name + "-" + layer.role + ".png")).string());
  }
  return files;
}

LevelReport WriteLevelTemplate(const std::string& name, const ConvertSettings& settings) {
  if (!IsSafeLevelName(name)) return Failed("Level name \"" + name + "\" is not a plain file name");
  LevelReport report;
  try {
    const std::vector<std::string> files = TemplateFilesOf(settings.exportFolder, name);
    // Unless overwriting, the first existing file found ends the run as kExisting, with nothing
    // written.
    if (const std::string file = settings.overwrite ? std::string() : FirstExistingTidied(files);
        !file.empty()) {
      report.outcome = LevelOutcome::kExisting;
      report.message = file + " exists";
      return report;
    }
    const Palette palette = PaletteFileOf(settings);
    // Dirt of the shades a Liero level's dirt has, the same on every run.
    auto ws = std::make_unique<Workspace>();
    auto level = std::make_unique<LevelMap>();
    // Seed 1 gives the same dirt every run. Each index is 12 plus a draw, so a draw of 6 gives 18.
    RandomSource dirt(1);
    for (std::uint8_t& index : *level) index = static_cast<std::uint8_t>(12 + dirt.RandomInt(7));
    ws->SetLevel(*level, palette, {});
    // A fixed state of 2 makes the background rendering repeat across runs.
    ws->random.SetState(2);
    RenderBackgroundLayer(*ws, true);
    RenderMaterialLayer(*ws);
    const InputFiles inputs({settings.palettePath});
    std::vector<PreparedFile> prepared;
    for (std::size_t i = 0; i < files.size(); ++i) {
      // Each output is checked against the palette input before any file is prepared.
      inputs.CheckOutput(files[i]);
      const std::vector<std::uint8_t> bytes =
          EncodeRgbPng(*((*ws).*kLayers[i].holder).Picture().Shown());
      prepared.emplace_back(files[i], bytes, CreateFailure::kCannotCreate,
                            ReadOnlyTargets(settings), settings.flush);
    }
    // Every check and encoding has run by now, so a failure earlier leaves no file written.
    CommitTogether(prepared);
    for (const PreparedFile& file : prepared)
      report.writtenFiles.push_back(RealPathOf(file.Target()));
    report.outcome = LevelOutcome::kWritten;
    report.message = files.front();
  } catch (...) {
    report.outcome = LevelOutcome::kFailed;
    report.message = CurrentErrorText();
  }
  return report;
}

}  // namespace ormel
