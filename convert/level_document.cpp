#include "convert/level_document.h"

#include <filesystem>
#include <map>
#include <utility>

#include "convert/convert.h"
#include "core/errors.h"
#include "core/file_io.h"
#include "core/options.h"
#include "io/layer_files.h"
#include "io/losp_writer.h"

namespace ormel {

namespace {

// How the question names each layer, in the order of kLayers.
constexpr const char* kLayerNames[] = {"level layer", "background", "materials"};
// How the question about blank layers names them, before "layer".
constexpr const char* kBlankLayerNames[] = {"level", "background", "materials"};

std::string FileNameOf(const std::string& file) {
  return std::filesystem::path(file).filename().string();
}

}  // namespace

const char* LayerName(LayerId id) { return kLayerNames[static_cast<int>(id)]; }

bool IsDrawnByCommand(LayerSource source) {
  switch (source) {
    case LayerSource::kLevel:
    case LayerSource::kCalculate:
    case LayerSource::kCreate:
    case LayerSource::kMaterials:
      return true;
    case LayerSource::kBlank:
    case LayerSource::kPictureFile:
    case LayerSource::kLospLevel:
      break;
  }
  return false;
}

LevelDocument::LevelDocument(PaletteFolders palettes, LayerReplaced replaced)
    : m_palettes(std::move(palettes)), m_replaced(std::move(replaced)) {}

std::string LevelDocument::PalettePath() const {
  return FindPalette(m_palettes.programFolder, m_palettes.dataFolder, m_ws.options.PaletteName);
}

std::string LevelDocument::LoadLevel(const std::string& levelFile) {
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
  Replaced(LayerId::kLevel, LayerSource::kLevel);
  // The level layer shows the level file as it is: nothing to save there.
  RecordOf(LayerId::kLevel).saved = m_ws.LevelImage.Changes();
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
  LospLevel level = OpenLospLevel(m_ws, path);
  if (m_levelLoaded) m_lospOverLevel = level.name;
  for (const LayerIdentity& layer : kLayers) {
    Replaced(layer.id, LayerSource::kLospLevel, path);
    LayerRecord& record = RecordOf(layer.id);
    record.saved = record.composed = (m_ws.*layer.holder).Changes();
  }
  m_composed = m_composedWhole = true;
  return level;
}

bool LevelDocument::LoadPicture(LayerId id, const std::string& file) {
  const bool sizeDiffers = LoadLayerPicture(m_ws.*Layer(id).holder, file);
  Replaced(id, LayerSource::kPictureFile, file);
  return sizeDiffers;
}

bool LevelDocument::PlacePicture(LayerId id, LayerPicture picture, const std::string& file) {
  const bool sizeDiffers = PlaceLayerPicture(m_ws.*Layer(id).holder, std::move(picture));
  Replaced(id, LayerSource::kPictureFile, file);
  return sizeDiffers;
}

void LevelDocument::CalculateBackground() {
  RenderBackgroundLayer(m_ws, m_ws.options.CreateBehindDirt);
  Replaced(LayerId::kBackground, LayerSource::kCalculate);
}

void LevelDocument::CreateBackground() {
  GenerateBackground(m_ws, m_ws.options.BGMode);
  Replaced(LayerId::kBackground, LayerSource::kCreate);
}

void LevelDocument::CalculateMaterials() {
  RenderMaterialLayer(m_ws);
  Replaced(LayerId::kMaterials, LayerSource::kMaterials);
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
  switch (Record(id).source) {
    case LayerSource::kLevel:
      RenderLevelLayer(m_ws);
      Replaced(id, LayerSource::kLevel);
      break;
    case LayerSource::kCalculate:
      CalculateBackground();
      break;
    case LayerSource::kCreate:
      CreateBackground();
      break;
    case LayerSource::kMaterials:
      CalculateMaterials();
      break;
    case LayerSource::kBlank:
    case LayerSource::kPictureFile:
    case LayerSource::kLospLevel:
      break;
  }
}

// Layers from picture files are the user's choice and never asked about.
std::optional<std::string> LevelDocument::ForeignLayersQuestion() const {
  std::vector<std::size_t> foreign;
  for (std::size_t i = 0; i < m_layers.size(); ++i) {
    const LayerRecord& layer = m_layers[i];
    if (IsDrawnByCommand(layer.source) && layer.drawnFor != m_levelFile &&
        layer.acceptedFor != m_levelFile) {
      foreign.push_back(i);
    }
  }
  if (foreign.empty()) return std::nullopt;
  // Names alone, unless an old file has the new one's name.
  bool sameNames = false;
  for (std::size_t i : foreign) {
    sameNames = sameNames || FileNameOf(m_layers[i].drawnFor) == FileNameOf(m_levelFile);
  }
  const auto shown = [sameNames](const std::string& file) {
    return sameNames ? file : FileNameOf(file);
  };
  const auto plural = [](const std::vector<std::size_t>& layers) {
    return layers.size() > 1 || std::string(kLayerNames[layers[0]]) == "materials";
  };
  std::string text;
  std::map<std::string, std::vector<std::size_t>> byLevel;
  for (std::size_t i : foreign) byLevel[m_layers[i].drawnFor].push_back(i);
  for (const auto& [level, layers] : byLevel) {
    std::string names;
    for (std::size_t i = 0; i < layers.size(); ++i) {
      names += i == 0 ? "" : i + 1 == layers.size() ? " and " : ", ";
      names += kLayerNames[layers[i]];
    }
    text += (text.empty() ? "The " : "\rThe ") + names + (plural(layers) ? " were" : " was") +
            " made for " + shown(level) + ".";
  }
  text += std::string("\rCalculate ") + (plural(foreign) ? "them" : "it") + " again for " +
          shown(m_levelFile) + "?";
  return text;
}

void LevelDocument::AnswerForeignLayers(LayerAnswer answer) {
  if (answer == LayerAnswer::kCancel) return;
  for (const LayerIdentity& layer : kLayers) {
    const LayerRecord& record = Record(layer.id);
    if (!IsDrawnByCommand(record.source) || record.drawnFor == m_levelFile ||
        record.acceptedFor == m_levelFile) {
      continue;
    }
    if (answer == LayerAnswer::kCalculateAgain) {
      Redraw(layer.id);
    } else {
      RecordOf(layer.id).acceptedFor = m_levelFile;
    }
  }
}

// The Liero level still loaded is hidden behind the LOSP level's layers: a
// command drawing from it unasked would save a level whose layers disagree.
std::optional<std::string> LevelDocument::HiddenLevelQuestion(LevelCommand command) const {
  if (m_lospOverLevel.empty()) return std::nullopt;
  const std::string level = FileNameOf(m_levelFile);
  std::string action;
  switch (command) {
    case LevelCommand::kCalculateBackground:
      action = "Calculate the background from " + level;
      break;
    case LevelCommand::kCreateBackground:
      if (!m_levelContents.ownPalette) return std::nullopt;
      action = "Create the background in the colours of " + level;
      break;
    case LevelCommand::kCalculateMaterials:
      action = "Calculate the materials from " + level;
      break;
  }
  return "The layers open are those of the LOSP level " + m_lospOverLevel +
         ", but the Liero level loaded is " + level + ".\r" + action + "?";
}

void LevelDocument::DrawFromHiddenLevel() { m_lospOverLevel.clear(); }

std::optional<std::string> LevelDocument::BlankLayersQuestion(bool uncomposed) const {
  if (!m_composed && !uncomposed) return std::nullopt;
  std::vector<std::string> blank;
  for (const LayerIdentity& layer : kLayers) {
    if ((m_ws.*layer.holder).IsEmpty())
      blank.push_back(kBlankLayerNames[static_cast<int>(layer.id)]);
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
    if (Record(layer.id).saved != (m_ws.*layer.holder).Changes()) return true;
  }
  return false;
}

bool LevelDocument::Save(const std::string& levelsFolder, const std::string& name,
                         const std::vector<std::string>& moreInputs,
                         const std::function<bool()>& confirmReplace,
                         const std::function<bool()>& confirmCreateFolder) {
  CheckLevelsFolderSet(levelsFolder);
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
  if (!SaveLevelGuarded(m_ws, save, InputFiles(inputs))) return false;
  for (const LayerIdentity& layer : kLayers) {
    RecordOf(layer.id).saved = (m_ws.*layer.holder).Changes();
  }
  return true;
}

MadeLieroLevel LevelDocument::MakeLiero(const LieroChoices& choices) const {
  const bool own = choices.carryPalette && HasOwnPalette();
  Palette palette = m_ws.palette;
  if (!own) ReadPaletteFile(PalettePath(), palette);
  LieroChoices made = choices;
  made.carryPalette = own;
  MadeLieroLevel level = MakeLieroLevel(StackLayers(m_ws), palette, made);
  level.report.ownPaletteDropped = HasOwnPalette() && !own && !choices.fittedPalette;
  return level;
}

LieroReport LevelDocument::SaveLiero(const std::string& file, const LieroChoices& choices,
                                     const std::vector<std::string>& moreInputs) const {
  std::vector<std::string> inputs{m_levelFile, PalettePath()};
  inputs.insert(inputs.end(), moreInputs.begin(), moreInputs.end());
  for (const LayerRecord& record : m_layers) {
    if (record.file.empty()) continue;
    if (record.source == LayerSource::kLospLevel) {
      for (std::string& input : LospLevelInputs(record.file)) inputs.push_back(std::move(input));
    } else {
      inputs.push_back(record.file);
    }
  }
  const MadeLieroLevel level = MakeLiero(choices);
  InputFiles(inputs).CheckOutput(file);
  WriteLieroFiles(level, file, {});
  return level.report;
}

}  // namespace ormel
