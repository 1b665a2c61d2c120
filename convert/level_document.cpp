#include "convert/level_document.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <new>
#include <utility>

#include "convert/convert.h"
#include "convert/level_check.h"
#include "core/errors.h"
#include "core/file_io.h"
#include "core/options.h"
#include "io/layer_files.h"
#include "io/losp_writer.h"

namespace ormel {

namespace {

std::string FileNameOf(const std::string& file) {
  return std::filesystem::path(file).filename().string();
}

// The commands that draw a layer from the Liero level loaded, by LevelCommand.
struct LevelCommandRow {
  const char* name;  // its step's, and the command's
  LayerId layer;
  LayerSource source;
  // What the question about a hidden Liero level asks to do, before the
  // level's file name.
  const char* fromHiddenLevel;
  bool ownPaletteOnly;  // it draws from the level only through the level's own palette
  void (*draw)(Workspace& ws);
};

constexpr LevelCommandRow kLevelCommands[] = {
    {"Calculate Background", LayerId::kBackground, LayerSource::kCalculate,
     "Calculate the background from ", false,
     [](Workspace& ws) { RenderBackgroundLayer(ws, ws.options.CreateBehindDirt); }},
    {"Create Background", LayerId::kBackground, LayerSource::kCreate,
     "Create the background in the colours of ", true,
     [](Workspace& ws) { GenerateBackground(ws, ws.options.BGMode); }},
    {"Calculate Materials", LayerId::kMaterials, LayerSource::kMaterials,
     "Calculate the materials from ", false, [](Workspace& ws) { RenderMaterialLayer(ws); }},
};

const LevelCommandRow& RowOf(LevelCommand command) {
  return kLevelCommands[static_cast<std::size_t>(command)];
}

// A mark of a state that is no more follows the state to its new count.
void Remark(std::uint64_t& mark, std::uint64_t was, std::uint64_t now) {
  if (mark == was) mark = now;
}

}  // namespace

// One command as a step of the history; a command run within another is
// part of the outer one's step.
class LevelDocument::Step {
 public:
  Step(LevelDocument& doc, const std::string& name, StepKind kind = StepKind::kLayers)
      : m_doc(doc) {
    if (m_doc.m_stepDepth == 0) m_doc.BeginStep(name, kind);
    ++m_doc.m_stepDepth;
  }
  ~Step() {
    if (--m_doc.m_stepDepth == 0) m_doc.EndStep();
  }
  Step(const Step&) = delete;
  Step& operator=(const Step&) = delete;

 private:
  LevelDocument& m_doc;
};

const char* LayerName(LayerId id) { return Layer(id).name; }

bool IsDrawnByCommand(LayerSource source) {
  return source == LayerSource::kLevel ||
         std::any_of(std::begin(kLevelCommands), std::end(kLevelCommands),
                     [source](const LevelCommandRow& row) { return row.source == source; });
}

LevelDocument::LevelDocument(PaletteFolders palettes, LayerReplaced replaced,
                             LayerRestored restored)
    : m_palettes(std::move(palettes)),
      m_replaced(std::move(replaced)),
      m_restored(std::move(restored)) {}

std::string LevelDocument::PalettePath() const {
  return FindPalette(m_palettes.programFolder, m_palettes.dataFolder, m_ws.options.PaletteName);
}

std::string LevelDocument::LoadLevel(const std::string& levelFile) {
  Step step(*this, "Load Liero Level", StepKind::kNewLevel);
  const std::string palette = PalettePath();
  LevelFileContents contents;
  try {
    contents = LoadLieroLevel(m_ws, palette, levelFile, OtherKinds::kLoadWithWarning);
  } catch (InOutError& e) {
    // The palette is read first: when it is missing, the error is its own.
    if ((e.Code() == kFileNotFound || e.Code() == kInvalidFilename) && !FileExists(palette)) {
      const std::string folders[] = {m_palettes.programFolder, m_palettes.dataFolder};
      e.SetDetails(PaletteNotFoundDetails(m_ws.options.PaletteName, folders));
    }
    throw;
  }
  m_levelFile = levelFile;
  m_levelContents = contents;
  m_levelLoaded = true;
  m_lospOverLevel.clear();
  m_lospName.clear();
  Replaced(LayerId::kLevel, LayerSource::kLevel);
  // The level layer shows the level file as it is: nothing to save there.
  MarkOnDisk(LayerId::kLevel, PlaceOf(levelFile));
  // The composed picture belongs to the previous level: saving it under the
  // new level's name would be wrong, so the new level starts uncomposed.
  m_ws.Image3.SetPicture(LayerPicture());
  m_composed = false;
  return contents.warning;
}

// The layers come from a file, as saved: nothing to ask about or save yet;
// the final picture follows them from here on. Commands that need a Liero
// level stay enabled, but ask before drawing from one loaded earlier.
LospLevel LevelDocument::OpenLosp(const std::string& path) {
  Step step(*this, "Open LOSP level", StepKind::kNewLevel);
  LospLevel level = OpenLospLevel(m_ws, path);
  if (m_levelLoaded) m_lospOverLevel = level.name;
  m_lospName = level.name;
  const std::string place = PlaceOf(LospLevelPlaceOf(path).folder);
  for (const LayerIdentity& layer : kLayers) {
    Replaced(layer.id, LayerSource::kLospLevel, path);
    RecordOf(layer.id).composed = (m_ws.*layer.holder).Changes();
    MarkOnDisk(layer.id, place);
  }
  m_composed = m_composedWhole = true;
  return level;
}

bool LevelDocument::LoadPicture(LayerId id, const std::string& file) {
  Step step(*this, std::string("Load ") + LayerName(id));
  const bool sizeDiffers = LoadLayerPicture(m_ws.*Layer(id).holder, file);
  Replaced(id, LayerSource::kPictureFile, file);
  return sizeDiffers;
}

bool LevelDocument::PlacePicture(LayerId id, LayerPicture picture, const std::string& file) {
  Step step(*this, std::string("Reload ") + LayerName(id));
  const bool sizeDiffers = PlaceLayerPicture(m_ws.*Layer(id).holder, std::move(picture));
  Replaced(id, LayerSource::kPictureFile, file);
  return sizeDiffers;
}

void LevelDocument::SetMaterialsAsPlayed(bool on) {
  if (m_ws.options.MaterialsAsPlayed == on) return;
  m_ws.options.MaterialsAsPlayed = on;
  if (!m_levelLoaded || !m_lospName.empty() ||
      Record(LayerId::kLevel).source != LayerSource::kLevel) {
    return;
  }
  Step step(*this, "Materials as Liero plays them");
  Redraw(LayerId::kLevel);
}

void LevelDocument::Draw(LevelCommand command, bool fromHiddenLevel) {
  const LevelCommandRow& row = RowOf(command);
  Step step(*this, row.name, fromHiddenLevel ? StepKind::kLevel : StepKind::kLayers);
  if (fromHiddenLevel) DrawFromHiddenLevel();
  row.draw(m_ws);
  Replaced(row.layer, row.source);
}

// What a layer now shows came from `source`: a command drew it for the
// level loaded now, or it came from `file`.
void LevelDocument::Replaced(LayerId id, LayerSource source, const std::string& file) {
  LayerRecord& record = RecordOf(id);
  record.source = source;
  record.drawnFor = IsDrawnByCommand(source) ? m_levelFile : std::string();
  record.file = file;
  record.acceptedFor.clear();
  if (m_replaced) m_replaced(id, source);
}

// The command that drew the layer, again, with the options as they are now.
void LevelDocument::Redraw(LayerId id) {
  const LayerSource source = Record(id).source;
  if (source == LayerSource::kLevel) {
    RenderLevelLayer(m_ws);
    Replaced(id, LayerSource::kLevel);
    return;
  }
  for (std::size_t i = 0; i < std::size(kLevelCommands); ++i) {
    if (kLevelCommands[i].source == source) Draw(static_cast<LevelCommand>(i));
  }
}

LevelDocument::LayerLevel LevelDocument::LevelOfLayer(LayerId id) const {
  const LayerRecord& record = Record(id);
  if (IsDrawnByCommand(record.source)) return {false, record.drawnFor, FileNameOf(record.drawnFor)};
  if (record.source == LayerSource::kLospLevel) {
    const LospLevelPlace place = LospLevelPlaceOf(record.file);
    return {true, place.folder, place.name};
  }
  return {};
}

LevelDocument::LayerLevel LevelDocument::LevelOfLevelLayer() const {
  LayerLevel level = LevelOfLayer(LayerId::kLevel);
  // Not a Liero level hidden behind a LOSP level opened after it.
  if (level.path.empty() && m_levelLoaded && m_lospName.empty()) {
    level = {false, m_levelFile, FileNameOf(m_levelFile)};
  }
  return level;
}

// Layers from picture files are the user's choice and never asked about.
// Layers drawn from the Liero level hidden behind an opened LOSP level were
// asked about when they were drawn.
std::vector<const LayerIdentity*> LevelDocument::ForeignLayers() const {
  std::vector<const LayerIdentity*> foreign;
  const LayerLevel reference = LevelOfLevelLayer();
  if (reference.losp || reference.path.empty()) return foreign;
  for (const LayerIdentity& layer : kLayers) {
    const LayerLevel level = LevelOfLayer(layer.id);
    if (!level.path.empty() && !(level == reference) &&
        Record(layer.id).acceptedFor != reference.path) {
      foreign.push_back(&layer);
    }
  }
  return foreign;
}

std::optional<std::string> LevelDocument::ForeignLayersQuestion() const {
  const std::vector<const LayerIdentity*> foreign = ForeignLayers();
  if (foreign.empty()) return std::nullopt;
  const LayerLevel reference = LevelOfLevelLayer();
  // Names alone, unless an old file has the new one's name.
  bool sameNames = false;
  bool allDrawn = true;
  for (const LayerIdentity* layer : foreign) {
    const LayerLevel level = LevelOfLayer(layer->id);
    allDrawn = allDrawn && !level.losp;
    sameNames = sameNames || (!level.losp && level.name == reference.name);
  }
  const auto shown = [sameNames](const LayerLevel& level) {
    return level.losp ? "the LOSP level " + level.name : sameNames ? level.path : level.name;
  };
  const auto plural = [](const std::vector<const LayerIdentity*>& layers) {
    return layers.size() > 1 || layers[0]->id == LayerId::kMaterials;
  };
  std::string text;
  std::vector<std::pair<LayerLevel, std::vector<const LayerIdentity*>>> byLevel;
  for (const LayerIdentity* layer : foreign) {
    const LayerLevel level = LevelOfLayer(layer->id);
    auto group = std::find_if(byLevel.begin(), byLevel.end(),
                              [&](const auto& entry) { return entry.first == level; });
    if (group == byLevel.end()) group = byLevel.insert(byLevel.end(), {level, {}});
    group->second.push_back(layer);
  }
  for (const auto& [level, layers] : byLevel) {
    std::string names;
    for (std::size_t i = 0; i < layers.size(); ++i) {
      names += i == 0 ? "" : i + 1 == layers.size() ? " and " : ", ";
      names += layers[i]->name;
    }
    const bool many = plural(layers);
    text += (text.empty() ? "The " : "\rThe ") + names +
            (level.losp ? (many ? " are those of " : " is that of ") + shown(level)
                        : (many ? " were made for " : " was made for ") + shown(level)) +
            ".";
  }
  text += std::string("\rCalculate ") + (plural(foreign) ? "them" : "it") +
          (allDrawn ? " again for " : " for ") + shown(reference) + "?";
  return text;
}

void LevelDocument::AnswerForeignLayers(LayerAnswer answer) {
  if (answer == LayerAnswer::kCancel) return;
  const std::vector<const LayerIdentity*> foreign = ForeignLayers();
  const std::string reference = LevelOfLevelLayer().path;
  Step step(*this, "Calculate Again");
  for (const LayerIdentity* layer : foreign) {
    if (answer == LayerAnswer::kUseThem) {
      RecordOf(layer->id).acceptedFor = reference;
    } else if (Record(layer->id).source != LayerSource::kLospLevel) {
      Redraw(layer->id);
    } else {
      Draw(layer->id == LayerId::kBackground ? LevelCommand::kCalculateBackground
                                             : LevelCommand::kCalculateMaterials);
    }
  }
}

std::string LevelDocument::LayerLevelNote(LayerId id) const {
  const LayerLevel level = LevelOfLayer(id);
  const LayerLevel reference = LevelOfLevelLayer();
  if (id == LayerId::kLevel || level.path.empty() || reference.path.empty() || level == reference) {
    return {};
  }
  const std::string of =
      reference.losp ? "the LOSP level " + reference.name + "'s" : reference.name + "'s";
  return (level.losp ? "From the LOSP level " + level.name : "Made for " + level.name) +
         "; the level layer is " + of + ".";
}

// The Liero level still loaded is hidden behind the LOSP level's layers: a
// command drawing from it unasked would save a level whose layers disagree.
std::optional<std::string> LevelDocument::HiddenLevelQuestion(LevelCommand command) const {
  if (m_lospOverLevel.empty()) return std::nullopt;
  const LevelCommandRow& row = RowOf(command);
  if (row.ownPaletteOnly && !m_levelContents.ownPalette) return std::nullopt;
  const std::string level = FileNameOf(m_levelFile);
  const std::string action = row.fromHiddenLevel + level;
  return "The layers open are those of the LOSP level " + m_lospOverLevel +
         ", but the Liero level loaded is " + level + ".\r" + action + "?";
}

void LevelDocument::DrawFromHiddenLevel() { m_lospOverLevel.clear(); }

std::optional<std::string> LevelDocument::BlankLayersQuestion(bool uncomposed) const {
  if (!m_composed && !uncomposed) return std::nullopt;
  std::vector<std::string> blank;
  for (const LayerIdentity& layer : kLayers) {
    if ((m_ws.*layer.holder).IsEmpty()) blank.push_back(layer.role);
  }
  if (blank.empty()) return std::nullopt;
  std::string names = blank.front();
  for (std::size_t i = 1; i < blank.size(); ++i) {
    names += (i + 1 == blank.size() ? " and " : ", ") + blank[i];
  }
  return "The " + names + (blank.size() == 1 ? " layer was" : " layers were") +
         " never made. Save anyway?";
}

void LevelDocument::Compose() {
  m_composed = true;
  m_composedWhole = false;
  for (const LayerIdentity& layer : kLayers) {
    RecordOf(layer.id).composed = (m_ws.*layer.holder).Changes();
  }
  ComposeFinalImage(m_ws);
  m_composedWhole = true;
}

bool LevelDocument::Stale() const {
  for (const LayerIdentity& layer : kLayers) {
    if (Record(layer.id).composed != (m_ws.*layer.holder).Changes()) return true;
  }
  return false;
}

// When composing fails (a layer cannot be composed), saving composes again
// and tells why.
void LevelDocument::RecomposeIfStale() {
  if (!m_composed || !Stale()) return;
  try {
    Compose();
  } catch (const std::exception&) {
    m_ws.Image3.SetPicture(LayerPicture());
  }
}

bool LevelDocument::HasUnsavedWork() const {
  for (const LayerIdentity& layer : kLayers) {
    const SavedMark& saved = Record(layer.id).saved;
    if (saved.changes != (m_ws.*layer.holder).Changes() || !StillOnDisk(saved)) return true;
  }
  return false;
}

bool LevelDocument::Save(const std::string& levelsFolder, const std::string& name,
                         const std::vector<std::string>& moreInputs,
                         const std::function<bool()>& confirmReplace,
                         const std::function<bool()>& confirmCreateFolder) {
  CheckLevelsFolderSet(levelsFolder);
  CheckLevelName(name);
  if (m_composed && (!m_composedWhole || Stale())) Compose();
  // A Liero level or a layer's picture kept in the level folder is the
  // user's: it is never written over, whatever the answer to replacing.
  std::vector<std::string> inputs{m_levelFile, PalettePath()};
  inputs.insert(inputs.end(), moreInputs.begin(), moreInputs.end());
  LevelSave save;
  save.levelsFolder = levelsFolder;
  save.name = name;
  save.confirmReplace = confirmReplace;
  save.confirmCreateFolder = confirmCreateFolder;
  const std::string place = PlaceOf(LevelFolderPath(levelsFolder, name));
  bool saved = false;
  try {
    saved = SaveLevelGuarded(m_ws, save, InputFiles(inputs));
  } catch (...) {
    // A save that failed may have replaced some of what was there.
    Written(place);
    throw;
  }
  if (!saved) return false;
  Written(place);
  for (const LayerIdentity& layer : kLayers) MarkOnDisk(layer.id, place);
  return true;
}

std::string LevelDocument::UndoName() const {
  return CanUndo() ? m_history.ToUndo().name : std::string();
}

std::string LevelDocument::RedoName() const {
  return CanRedo() ? m_history.ToRedo().name : std::string();
}

std::string LevelDocument::Undo() {
  if (!CanUndo()) return {};
  HistoryStep& step = m_history.ToUndo();
  Swap(step);
  m_history.Undone();
  return step.name;
}

std::string LevelDocument::Redo() {
  if (!CanRedo()) return {};
  HistoryStep& step = m_history.ToRedo();
  Swap(step);
  m_history.Redone();
  return step.name;
}

// What the level was drawn from is put back before the layers, whose states
// then carry the marks of composed and saved that named them to their new
// counts of changes.
void LevelDocument::Swap(HistoryStep& step) {
  if (step.level) {
    LevelState now = CaptureLevel();
    RestoreLevel(*step.level);
    *step.level = std::move(now);
  }
  for (LayerState& layer : step.layers) {
    LayerState now = CaptureLayer(layer.id);
    RestoreLayer(layer);
    layer = std::move(now);
  }
  if (m_restored) {
    for (const LayerState& layer : step.layers) m_restored(layer.id);
  }
}

LayerState LevelDocument::CaptureLayer(LayerId id) const {
  const LayerHolder& holder = m_ws.*Layer(id).holder;
  return {id, {holder.Picture(), holder.Width(), holder.Height(), holder.Changes()}, Record(id)};
}

void LevelDocument::RestoreLayer(LayerState& state) {
  LayerHolder& holder = m_ws.*Layer(state.id).holder;
  if (holder.Width() != state.holder.width || holder.Height() != state.holder.height) {
    holder.Resize(state.holder.width, state.holder.height);
  }
  holder.SetPicture(std::move(state.holder.picture));
  LayerRecord& record = RecordOf(state.id);
  const std::uint64_t composed = record.composed;
  SavedMark saved = std::move(record.saved);
  record = state.record;
  record.composed = composed;
  record.saved = std::move(saved);
  Remark(record.composed, state.holder.changes, holder.Changes());
  Remark(record.saved.changes, state.holder.changes, holder.Changes());
}

LevelState LevelDocument::CaptureLevel() const {
  LevelState state{
      m_levelFile,
      m_levelContents,
      m_ws.levelMap,
      m_ws.palette,
      m_ws.levelColors,
      m_levelLoaded,
      m_lospOverLevel,
      m_lospName,
      m_composed,
      m_composedWhole,
      {m_ws.Image3.Picture(), m_ws.Image3.Width(), m_ws.Image3.Height(), m_ws.Image3.Changes()},
      {},
      {}};
  for (const LayerIdentity& layer : kLayers) {
    state.composedMarks[layer.id] = Record(layer.id).composed;
    state.savedMarks[layer.id] = Record(layer.id).saved;
  }
  return state;
}

void LevelDocument::RestoreLevel(LevelState& state) {
  m_levelFile = std::move(state.levelFile);
  m_levelContents = std::move(state.contents);
  m_ws.levelMap = state.levelMap;
  m_ws.palette = state.palette;
  m_ws.levelColors = std::move(state.levelColors);
  m_levelLoaded = state.levelLoaded;
  m_lospOverLevel = std::move(state.lospOverLevel);
  m_lospName = std::move(state.lospName);
  m_composed = state.composed;
  m_composedWhole = state.composedWhole;
  LayerHolder& image3 = m_ws.Image3;
  if (image3.Width() != state.image3.width || image3.Height() != state.image3.height) {
    image3.Resize(state.image3.width, state.image3.height);
  }
  image3.SetPicture(std::move(state.image3.picture));
  // The final picture comes back with the marks of what it was composed
  // from; what is on disk is what is there now: a state the level had then
  // counts as saved only while its place was not written since.
  for (const LayerIdentity& layer : kLayers) {
    RecordOf(layer.id).composed = state.composedMarks[layer.id];
    SavedMark& saved = state.savedMarks[layer.id];
    if (StillOnDisk(saved)) RecordOf(layer.id).saved = std::move(saved);
  }
}

std::string LevelDocument::PlaceOf(const std::string& path) {
  std::error_code error;
  const std::filesystem::path place = std::filesystem::weakly_canonical(path, error);
  return error ? path : place.string();
}

void LevelDocument::Written(const std::string& place) { ++m_writes[place]; }

bool LevelDocument::StillOnDisk(const SavedMark& mark) const {
  const auto writes = m_writes.find(mark.place);
  return (writes == m_writes.end() ? 0 : writes->second) == mark.writes;
}

void LevelDocument::MarkOnDisk(LayerId id, const std::string& place) {
  const auto writes = m_writes.find(place);
  RecordOf(id).saved = {(m_ws.*Layer(id).holder).Changes(), place,
                        writes == m_writes.end() ? 0 : writes->second};
}

void LevelDocument::BeginStep(const std::string& name, StepKind kind) {
  m_pending = {name, {}, std::nullopt};
  for (const LayerIdentity& layer : kLayers) m_pending.layers.push_back(CaptureLayer(layer.id));
  if (kind != StepKind::kLayers) m_pending.level = CaptureLevel();
  m_pendingKind = kind;
}

// A command that replaced nothing (it failed or was cancelled before it
// did) is no step. The step keeps only the layers it replaced.
void LevelDocument::EndStep() noexcept {
  HistoryStep step = std::move(m_pending);
  m_pending = {};
  std::erase_if(step.layers, [this](const LayerState& layer) {
    return (m_ws.*Layer(layer.id).holder).Changes() == layer.holder.changes;
  });
  // Loading another level always gives a new final picture.
  const bool levelChanged = step.level && (m_pendingKind == StepKind::kNewLevel
                                               ? step.level->image3.changes != m_ws.Image3.Changes()
                                               : step.level->lospOverLevel != m_lospOverLevel);
  if (!levelChanged) step.level.reset();
  if (step.layers.empty() && !step.level) return;
  try {
    if (m_pendingKind == StepKind::kNewLevel) m_history.Clear();
    m_history.Record(std::move(step));
  } catch (const std::bad_alloc&) {
    // A step that cannot be kept takes the history with it, rather than
    // leaving steps that no longer lead to what the layers show.
    m_history.Clear();
  }
}

}  // namespace ormel
