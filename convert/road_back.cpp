/*
 * Makes Liero levels from a LOSP level or from layer pictures. Both paths go through BuildLiero,
 * which refuses unsafe names, respects existing outputs unless told to overwrite, reads the
 * palette, builds the stacked bitmap, converts it and writes the level file with an optional
 * indexed PNG together. Every failure becomes a failed report. ReadBackPalette lets a .lev that
 * carries its own palette stand in for a palette file.
 */
#include "convert/road_back.h"

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "convert/input_guard.h"
#include "convert/layer_pictures.h"
#include "convert/level_folders.h"
#include "convert/level_outcome.h"
#include "convert/losp_levels.h"
#include "core/ascii.h"
#include "core/errors.h"
#include "core/level.h"
#include "io/atomic_file.h"
#include "io/level_reader.h"
#include "io/liero_writer.h"
#include "io/losp_reader.h"
#include "io/png_codec.h"

namespace ormel {

namespace {

bool SameFolder(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  // Device and inode are compared, so two spellings of one folder match; if either stat fails, the
  // folders count as different.
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// WriteLieroFiles once the files were found to be no LOSP level's.
void WriteCheckedFiles(const MadeLieroLevel& level, const std::string& levelFile,
                       const std::string& pngFile, ReadOnlyTarget readOnly, Flush flush) {
  std::vector<PreparedFile> prepared;
  const auto prepare = [&](const std::string& file, const std::vector<std::uint8_t>& bytes) {
    try {
      prepared.emplace_back(file, bytes, CreateFailure::kCannotCreate, readOnly, flush);
    } catch (const std::exception& e) {
      // A failure to prepare a file is thrown again with "Liero level FILE: " in front, keeping
      // the original error's details.
      throw Error("Liero level " + file + ": " + e.what()).TakeDetails(e);
    }
  };
  prepare(levelFile,
          EncodeLieroLevel(level.indices, level.palette, level.powerLevel, level.display));
  // An empty pngFile means no PNG is written.
  if (!pngFile.empty()) prepare(pngFile, EncodeIndexedPng(level.indices, level.palette));
  CommitTogether(prepared);
}

// Builds the stacked layers of the level `name` and writes its Liero level;
// `inputs` are the files it is made from besides the palette and pictures.
LevelReport BuildLiero(const std::string& name, const ConvertSettings& settings,
                       std::vector<std::string> inputs,
                       const std::function<Bitmap(std::vector<std::string>&)>& build) {
  // The name is checked before any path is built from it.
  if (!IsSafeLevelName(name)) return Failed("Level name \"" + name + "\" is not a plain file name");
  LevelReport report;
  try {
    const LieroFiles files = LieroFilesOf(settings.outputFolder, name, settings.indexedPng);
    RefuseLospLevelFile(files.level);
    RefuseLospLevelFile(files.png);
    // With overwrite the check is skipped; otherwise the first existing output ends the build as
    // kExisting.
    if (const std::string file =
            settings.overwrite ? std::string() : FirstExistingTidied({files.level, files.png});
        !file.empty()) {
      report.outcome = LevelOutcome::kExisting;
      report.message = file + " exists";
      return report;
    }
    // The palette and the pictures join the inputs, so neither output may be written over them.
    inputs.push_back(settings.palettePath);
    inputs.insert(inputs.end(), settings.pictures.begin(), settings.pictures.end());
    std::vector<std::string> batchFiles;
    // Every file of the batch's other LOSP levels is protected as well.
    for (const std::string& other : settings.batchInputs) {
      for (std::string& file : LospLevelInputs(other)) batchFiles.push_back(std::move(file));
    }
    const InputFiles inputFiles(inputs, batchFiles);
    Palette palette{};
    LieroChoices choices = settings.liero;
    // There are three cases: with no batch palette, the file is read now and a .lev source sets
    // carryPalette; a batch whose read failed raises that error; otherwise the batch's palette and
    // its ofLevel flag are used.
    if (!settings.batchPalette) {
      choices.carryPalette = ReadBackPalette(settings.palettePath, palette);
    } else if (settings.batchPalette->error) {
      std::rethrow_exception(settings.batchPalette->error);
    } else {
      palette = settings.batchPalette->palette;
      choices.carryPalette = settings.batchPalette->ofLevel;
    }
    // build gets report.warnings so that loading the pictures can add warnings to the report.
    const MadeLieroLevel level = MakeLieroLevel(build(report.warnings), palette, choices);
    // The outputs are checked against the inputs only after the level is made, just before
    // writing.
    for (const std::string& file : {files.level, files.png}) {
      if (!file.empty()) inputFiles.CheckOutput(file);
    }
    WriteCheckedFiles(level, files.level, files.png, ReadOnlyTargets(settings), settings.flush);
    report.outcome = LevelOutcome::kWritten;
    report.message = files.level;
    for (const std::string& file : {files.level, files.png}) {
      if (!file.empty()) report.writtenFiles.push_back(RealPathOf(file));
    }
    report.liero = level.report;
    // The name is set on the copy of the level's report held by this LevelReport.
    report.liero->levelName = name;
  } catch (...) {
    report.outcome = LevelOutcome::kFailed;
    report.message = CurrentErrorText();
  }
  return report;
}

}  // namespace

bool ReadBackPalette(const std::string& path, Palette& palette) {
  const std::string extension = std::filesystem::path(path).extension().string();
  // The extension is compared ignoring ASCII case, so "CAVE.LEV" counts as a level.
  if (!EqualIgnoringAsciiCase(extension, ".lev")) {
    ReadPaletteFile(path, palette);
    return false;
  }
  LevelMap level{};
  Palette own{};
  AuthoredColors colors;
  const LevelFileContents contents = ReadLevelFile(path, level, own, colors, OtherKinds::kRefuse);
  // A level without a palette of its own cannot serve as the palette, so it is refused with that
  // reason.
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
  // For example, folder "out" and name "cave" give "out/cave.lev", plus "out/cave.png" only when
  // indexedPng is set; otherwise the PNG name is empty.
  return {base.string() + ".lev", indexedPng ? base.string() + ".png" : std::string()};
}

void WriteLieroFiles(const MadeLieroLevel& level, const std::string& levelFile,
                     const std::string& pngFile, ReadOnlyTarget readOnly, Flush flush) {
  // The public entry makes the same RefuseLospLevelFile checks that BuildLiero makes before it
  // calls WriteCheckedFiles.
  RefuseLospLevelFile(levelFile);
  RefuseLospLevelFile(pngFile);
  WriteCheckedFiles(level, levelFile, pngFile, readOnly, flush);
}

LevelReport LospToLiero(const LevelTask& task, const ConvertSettings& settings) {
  const LospLevelPlace place = LospLevelPlaceOf(task.levelPath);
  // Writing into the LOSP level's own folder is refused because NAME.lev there is its map file.
  if (SameFolder(place.folder, settings.outputFolder)) {
    return Failed("LOSP level " + place.folder + ": the Liero level is not written into the " +
                  "LOSP level's own folder, where " + place.name +
                  ".lev is its map file; choose another output folder");
  }
  // The inputs are the LOSP level's own files; its picture is read again here, and the warnings
  // are not used.
  return BuildLiero(
      task.name, settings, LospLevelInputs(task.levelPath),
      [&](std::vector<std::string>&) { return ReadLospLevel(task.levelPath).picture; });
}

LevelReport PicturesToLiero(const std::string& name, const ConvertSettings& settings) {
  return BuildLiero(name, settings, {}, [&](std::vector<std::string>& warnings) {
    // The pictures are loaded into a fresh workspace and stacked into a single bitmap.
    Workspace ws;
    LoadSettingsPictures(ws, settings, warnings);
    return StackLayers(ws);
  });
}

}  // namespace ormel
