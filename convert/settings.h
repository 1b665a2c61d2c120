// What every level of a batch is made with, and what becomes of each: the
// settings a batch shares, one level's task, and its report.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "convert/liero_level.h"
#include "core/workspace.h"
#include "io/atomic_file.h"

namespace ormel {

// A palette file read once for all the levels of a batch: its colours, or
// the error its reading raised, which each level then fails with.
struct BatchPalette {
  Palette palette{};
  bool ofLevel = false;  // going back: a Liero level's own (ReadBackPalette)
  std::exception_ptr error;
};

// The choices shared by every level of a batch.
struct ConvertSettings {
  // The LOSP levels folder the level folders go into; going back, the folder
  // the Liero level files go into.
  std::string outputFolder;
  std::string palettePath;  // the palette file
  // The palette file as the batch read it, once for all its levels; null:
  // each level reads palettePath.
  std::shared_ptr<const BatchPalette> batchPalette;
  // The background is created in this mode, or without one calculated from the level.
  std::optional<BackgroundMode> createBackground;
  bool behindDirt = false;  // when calculated: random shades behind dug dirt
  // The layers take the entries the game plays as open (1-2, 77-79, 130) as
  // background (OptionValues::MaterialsAsPlayed).
  bool materialsAsPlayed = false;
  std::uint32_t seed = 0;  // the random state every level starts from
  bool overwrite = false;  // replace an existing level folder
  // With `overwrite`, read-only files are replaced too, as cp -f does; the
  // window's Save and its Pack page refuse them.
  bool replaceReadOnly = true;
  // Picture files that take the place of a rendered layer; empty: render it.
  PerLayer<std::string> pictures;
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

// kExisting: the level folder exists and was left as it is. kCancelled: the
// batch was stopped before the level was begun.
enum class LevelOutcome { kWritten, kExisting, kFailed, kCancelled };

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

// Read-only files are replaced only when forced, as cp -f does.
inline ReadOnlyTarget ReadOnlyTargets(const ConvertSettings& settings) {
  return settings.overwrite && settings.replaceReadOnly ? ReadOnlyTarget::kReplace
                                                        : ReadOnlyTarget::kRefuse;
}

// Called once per level as it finishes, one call at a time.
using LevelDone = std::function<void(std::size_t index, const LevelReport& report)>;

}  // namespace ormel
