// The level being made in the window, apart from the window: the workspace,
// where each of the three layers came from, what the final picture was
// composed from, and what has not been saved. The window asks it and shows
// what it says; the questions it has for the user are returned as data.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "convert/layer_record.h"
#include "convert/level_history.h"
#include "convert/liero_level.h"
#include "core/game_view.h"
#include "core/workspace.h"
#include "io/level_reader.h"
#include "io/losp_reader.h"

namespace ormel {

// The answers to the question about layers made for another level.
enum class LayerAnswer { kCalculateAgain, kUseThem, kCancel };

// The commands that draw a layer from the Liero level loaded.
enum class LevelCommand { kCalculateBackground, kCreateBackground, kCalculateMaterials };

// Where the palette named in the options is looked for: beside the
// program, then in the installed data folder (each with its trailing
// separator; an empty one is skipped).
struct PaletteFolders {
  std::string programFolder;
  std::string dataFolder;
};

class LevelDocument {
 public:
  // Told of every layer whose picture was replaced, with where the new one came from.
  using LayerReplaced = std::function<void(LayerId id, LayerSource source)>;
  // Told of every layer an undo or redo put back as it was.
  using LayerRestored = std::function<void(LayerId id)>;

  explicit LevelDocument(PaletteFolders palettes = {}, LayerReplaced replaced = {},
                         LayerRestored restored = {});

  Workspace& Work() { return m_ws; }
  const Workspace& Work() const { return m_ws; }
  const LayerRecord& Record(LayerId id) const { return m_layers[id]; }
  // The Liero level loaded last; empty before any.
  const std::string& LevelFile() const { return m_levelFile; }
  // What the Liero level loaded last held besides its indices.
  const LevelFileContents& LevelContents() const { return m_levelContents; }
  // A Liero level has loaded: the commands that draw from it stay possible.
  bool LevelLoaded() const { return m_levelLoaded; }
  // The final picture follows the layers ("Create Level" ran, or a LOSP level opened).
  bool Composed() const { return m_composed; }
  // The name of the LOSP level opened last, until a Liero level loads.
  const std::string& LospName() const { return m_lospName; }

  // The palette file the options name, where it is found.
  std::string PalettePath() const;

  // Loads the palette and the Liero level and draws the level layer; the
  // final picture of the previous level is taken away. A missing palette
  // names the folders it was looked for in. Returns the level reader's
  // warning, or "".
  std::string LoadLevel(const std::string& levelFile);
  // Opens a LOSP level: its thirds become the layers, counted as composed
  // and saved.
  LospLevel OpenLosp(const std::string& path);
  // A layer from a picture file; true when its size is not 504 x 350.
  bool LoadPicture(LayerId id, const std::string& file);
  // A picture already read from `file` (a linked file read again).
  bool PlacePicture(LayerId id, LayerPicture picture, const std::string& file);
  // A command that draws a layer from the Liero level loaded; `fromHiddenLevel`:
  // the question HiddenLevelQuestion asked was answered Yes (as
  // DrawFromHiddenLevel).
  void Draw(LevelCommand command, bool fromHiddenLevel = false);
  void CalculateBackground() { Draw(LevelCommand::kCalculateBackground); }
  void CreateBackground() { Draw(LevelCommand::kCreateBackground); }
  void CalculateMaterials() { Draw(LevelCommand::kCalculateMaterials); }

  // "The background and materials were made for cave.lev. Calculate them
  // again for other.lev?" when layers of another level would be used with
  // the level layer of the Liero level loaded (or, for a level layer of a
  // picture file, with that level): drawn by a command for another Liero
  // level, or thirds of a LOSP level ("The background and materials are
  // those of the LOSP level cathode.\rCalculate them for DUEL.LEV?");
  // nothing when there are none. "\r" breaks the lines.
  std::optional<std::string> ForeignLayersQuestion() const;
  // Calculating again draws them for the level loaded with the options as
  // they are now (a LOSP level's background by "Calculate"); "use them"
  // holds until the level or the layer changes.
  void AnswerForeignLayers(LayerAnswer answer);

  // What a layer's tab says when the layer belongs to another level than
  // the level layer: "Made for cave.lev; the level layer is other.lev's." or
  // "From the LOSP level cathode; the level layer is DUEL.LEV's."; "" when it
  // belongs to the same level, or to none (a picture file, nothing).
  std::string LayerLevelNote(LayerId id) const;

  // "The layers open are those of the LOSP level Cave, but the Liero level
  // loaded is other.lev.\rCalculate the materials from other.lev?" when a
  // LOSP level was opened after the Liero level loaded and `command` would
  // draw from that Liero level; nothing otherwise. "Create" draws from it
  // only through the level's own palette. Yes is answered with
  // DrawFromHiddenLevel(), No by not running the command.
  std::optional<std::string> HiddenLevelQuestion(LevelCommand command) const;
  // The Liero level loaded may draw for the LOSP level open, until another
  // of either is loaded or opened.
  void DrawFromHiddenLevel();

  // "The background layer was never made. Save anyway?" when the final
  // picture follows layers of which some were never drawn nor loaded (a
  // save would write them blank); nothing otherwise.
  // `uncomposed`: asked of the layers themselves, as a save of the layers
  // alone ("Save Liero level…") needs, whether or not they were composed.
  std::optional<std::string> BlankLayersQuestion(bool uncomposed = false) const;

  // "Materials as Liero plays them" on or off. A level layer drawn by
  // loading the level is drawn again by the new rule, as a step of its own;
  // the other layers follow when they are drawn next.
  void SetMaterialsAsPlayed(bool on);

  // "Create Level": from now on the final picture follows the layers.
  void Compose();
  // After every command: a final picture older than its layers is composed
  // again; one that cannot be is taken away rather than shown stale.
  void RecomposeIfStale();
  // Layers changed since the level was last saved (or opened), or whose
  // place on disk was written over since.
  bool HasUnsavedWork() const;
  // Something else (the Pack page) wrote `path`, a LOSP level folder or a
  // Liero level file: what the level had there is on disk no more.
  void WrittenOver(const std::string& path) { Written(PlaceOf(path)); }

  // Saves what the layers are now (composing them again when the final
  // picture follows them) as the LOSP level `name` in `levelsFolder`,
  // through the converter's guarded write: no file the level is made of
  // (the Liero level, the palette, `moreInputs`) is written over. False when
  // nothing was saved. A levels folder that is not a full path is refused
  // before anything is asked (CheckLevelsFolderSet), and so is a name that
  // is not a plain folder name (CheckLevelName).
  bool Save(const std::string& levelsFolder, const std::string& name,
            const std::vector<std::string>& moreInputs, const std::function<bool()>& confirmReplace,
            const std::function<bool()>& confirmCreateFolder);

  // The level open is the Liero level loaded last (no LOSP level was opened
  // after it), and it had a palette of its own, which "Save Liero level…"
  // can write back (LieroChoices::carryPalette).
  bool HasOwnPalette() const {
    return m_levelLoaded && m_levelContents.ownPalette && m_lospName.empty();
  }

  // The Liero level loaded last as the game with `settings` shows it, the
  // palette the options name taken for the game's.
  Bitmap GameView(const GameViewSettings& settings) const;
  // What the check of a Liero level (CheckLieroLevel) says of the one loaded
  // last; none before one is loaded.
  std::vector<std::string> LevelFindings() const;

  // The Liero level "Save Liero level…" makes of the three layers, unwritten:
  // in the palette the options name, fitted to the level from it, or with
  // carryPalette (and a level with a palette of its own loaded) in that
  // palette, carried in a power level. A level with a palette of its own
  // made in the Options palette says so in its report.
  MadeLieroLevel MakeLiero(const LieroChoices& choices) const;

  // "Save Liero level…": the three layers as they are, whatever made them,
  // as the Liero level file `file`, made as MakeLiero makes it. No file the level is made of (the
  // Liero level, the palette, a layer's picture or LOSP level, `moreInputs`)
  // is written over. Returns what the level holds.
  LieroReport SaveLiero(const std::string& file, const LieroChoices& choices,
                        const std::vector<std::string>& moreInputs);

  // Undo and redo. Each command above that replaces a layer is one step,
  // named after it ("Calculate Materials", "Load background"); a command
  // run within another is part of its step. Loading a Liero level or
  // opening a LOSP level starts the history again, with itself as its first
  // step. A state of the layers counts as saved while it is on disk: a state
  // undo or redo brings back that was saved (or opened, or loaded) counts as
  // saved again unless the window has written over its place since.
  bool CanUndo() const { return m_history.CanUndo(); }
  bool CanRedo() const { return m_history.CanRedo(); }
  // The name of the step Undo or Redo would take; "" when there is none.
  std::string UndoName() const;
  std::string RedoName() const;
  // Puts the layers back as they were before the newest step, or brings
  // back the step last undone; the layers put back are told as restored.
  // Returns the step's name, "" when there was none.
  std::string Undo();
  std::string Redo();
  const LevelHistory& History() const { return m_history; }

 private:
  enum class StepKind {
    kLayers,    // replaces layers
    kLevel,     // and may change what the layers are drawn from
    kNewLevel,  // loads another level: the history starts again
  };
  class Step;
  void BeginStep(const std::string& name, StepKind kind);
  void EndStep() noexcept;
  LayerState CaptureLayer(LayerId id) const;
  LevelState CaptureLevel() const;
  void RestoreLayer(LayerState& state);
  void RestoreLevel(LevelState& state);
  // Puts back what `step` keeps, and keeps what was there instead.
  void Swap(HistoryStep& step);

  LayerRecord& RecordOf(LayerId id) { return m_layers[id]; }
  void Replaced(LayerId id, LayerSource source, const std::string& file = {});
  // Where a file or folder lies, to tell places apart: its full path.
  static std::string PlaceOf(const std::string& path);
  // The window wrote `place` (or tried to): what was on disk there is no more.
  void Written(const std::string& place);
  bool StillOnDisk(const SavedMark& mark) const;
  // The layer's state now is what `place` holds.
  void MarkOnDisk(LayerId id, const std::string& place);
  void Redraw(LayerId id);
  // The level a layer belongs to: the Liero level a command drew it for, or
  // the LOSP level it is a third of; `path` is empty for none.
  struct LayerLevel {
    bool losp = false;
    std::string path;  // the Liero level file, or the LOSP level's folder
    std::string name;  // how messages name it: "cave.lev", "cathode"
    bool operator==(const LayerLevel& other) const {
      return losp == other.losp && path == other.path;
    }
  };
  LayerLevel LevelOfLayer(LayerId id) const;
  // The level the level layer belongs to; the Liero level loaded when the
  // level layer belongs to none and no LOSP level was opened after it.
  LayerLevel LevelOfLevelLayer() const;
  // The layers the foreign layers question is about.
  std::vector<const LayerIdentity*> ForeignLayers() const;
  // The palette the game has of its own: the options' palette file, read
  // again when the level loaded last had one of its own.
  Palette GamePalette() const;
  bool Stale() const;

  PaletteFolders m_palettes;
  LayerReplaced m_replaced;
  LayerRestored m_restored;
  Workspace m_ws;
  PerLayer<LayerRecord> m_layers;
  std::string m_levelFile;
  LevelFileContents m_levelContents;
  bool m_levelLoaded = false;
  // A LOSP level opened after the Liero level: its name while its layers are
  // open, "" otherwise or once the Liero level may draw for it.
  std::string m_lospOverLevel;
  bool m_composed = false;       // the final picture follows the layers
  bool m_composedWhole = false;  // and its last composition did not fail
  std::string m_lospName;        // of the LOSP level opened last, "" after a Liero level
  LevelHistory m_history;
  std::map<std::string, std::uint64_t> m_writes;  // saves by place, for SavedMark
  int m_stepDepth = 0;                            // commands under way, one within another
  HistoryStep m_pending;                          // what the outermost one found before it began
  StepKind m_pendingKind = StepKind::kLayers;
};

}  // namespace ormel
