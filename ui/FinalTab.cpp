/*
 * Builds and runs the final page: the Save Level, Create Level and Save Liero level buttons, the
 * level name field, and a scroll box holding the final picture. The constructor binds the three
 * commands to this page's methods, and Save Level is enabled only while a name is typed. Every
 * path that composes or saves first asks the level document's questions through the dialogs:
 * foreign layers, then blank layers, then for Save Level an overwrite or folder creation. The
 * level name follows each loaded level file until the user types one of their own. SaveForQuit
 * composes the level when needed and then goes through SaveLevel.
 */
#include "FinalTab.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <optional>
#include <vector>

#include "Commands.h"
#include "Controls.h"
#include "LayerView.h"
#include "LinkedLayers.h"
#include "StatusLine.h"
#include "TabSheet.h"
#include "convert/convert.h"
#include "convert/level_document.h"
#include "core/errors.h"
#include "core/game_view.h"
#include "io/losp_writer.h"

namespace ormel {

namespace {

constexpr const char* kOverwriteText = "Level already exists. Overwrite?";
constexpr const char* kNotSavedText = "Level not saved";
// "Save Liero level…" writes Liero level files alone.
constexpr const char* kLieroSaveFilter = "Liero Levels|*.lev|All files|*.*";
constexpr const char* kLevelNameTip =
    "The name of the LOSP level. It is filled in from the level file's name.";

}  // namespace

TFinalTab::TFinalTab(LevelDocument& doc, TDialogs& dialogs, TCommands& commands,
                     TLinkedLayers& linked, TStatusLine& status, TTabSheet* sheet)
    : QObject(sheet),
      m_doc(doc),
      m_dialogs(dialogs),
      m_commands(commands),
      m_linked(linked),
      m_status(status) {
  Build(sheet);
  // The rule reads the name field, so Save Level's button is enabled exactly while the field holds
  // text.
  commands.Bind(
      "SaveLevButton", [this] { SaveLevel(); },
      [this] { return m_levelName && !m_levelName->text().isEmpty(); });
  commands.Bind("SaveLieroButton", [this] { SaveLiero(); });
  commands.Bind("CreateLevButton", [this] { CreateLevel(); });
}

void TFinalTab::Build(TTabSheet* tab) {
  m_commands.AddButton(tab, "SaveLevButton", {8, 8, 100, 25});
  QPushButton* create = m_commands.AddButton(tab, "CreateLevButton", {128, 8, 100, 25});
  create->setFont(PixelFont("MS Sans Serif", 11, true));
  // In the room between "Create Level" and the level name, so that nothing designed moves.
  m_commands.AddButton(tab, "SaveLieroButton", {232, 8, 52, 25});
  AddLabel(tab, "Label1", {288, 4}, "Level name:");
  m_levelName = AddEdit(tab, "LevelName", {288, 20, 121, 21}, "");
  m_levelName->setToolTip(kLevelNameTip);
  // Each edit goes through Dispatch so that the enabling rules are checked again, and Save Level's
  // button follows the text as it is typed or cleared.
  connect(m_levelName, &QLineEdit::textChanged, this,
          [this] { m_commands.Dispatch([this] { m_commands.Update(); }); });

  m_scrollBox1 = new QScrollArea(tab);
  m_scrollBox1->setObjectName("ScrollBox1");
  m_scrollBox1->setFrameShape(QFrame::NoFrame);
  m_scrollBox1->setGeometry(0, 44, 540, 365);
  m_scrollContent = new QWidget;
  m_image3 = new TLayerView(m_doc.Work().Image3, m_scrollContent);
  m_image3->setObjectName("Image3");
  m_image3->move(8, 4);
  // The content is the picture plus its 8,4 offset, so scrolling reaches the picture's whole
  // extent.
  m_scrollContent->resize(8 + m_image3->width(), 4 + m_image3->height());
  m_scrollBox1->setWidget(m_scrollContent);
  // The scroll box fills the page below the buttons; the final picture fits its width.
  tab->onResize = [this](QSize page) {
    m_scrollBox1->setGeometry(0, 44, page.width(), page.height() - 44);
    const int scrollBar = m_scrollBox1->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // The width is what is left after the scroll bar and a 16-pixel margin, and the height is
    // unbounded, so the picture fits the width. With a 16-pixel scroll bar, a 540-wide page leaves
    // 508.
    m_image3->SetRoom({page.width() - scrollBar - 16, QWIDGETSIZE_MAX}, false,
                      LargerThanDesigned(page));
  };
  // Applied once now, so the first layout matches the page's current size.
  tab->onResize(tab->size());
  // The picture can change its own size in SetRoom, and the filter below keeps the scroll content
  // in step with it.
  m_image3->installEventFilter(this);
}

// The final picture's scroll box follows its size.
bool TFinalTab::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_image3 && event->type() == QEvent::Resize) {
    m_scrollContent->resize(8 + m_image3->width(), 4 + m_image3->height());
  }
  return QObject::eventFilter(watched, event);
}

std::string TFinalTab::LevelName() const { return m_levelName->text().toStdString(); }

void TFinalTab::FillLevelName(const std::string& levelFile) {
  const QString name = QFile::decodeName(LevelNameOf(levelFile).c_str());
  const QString current = m_levelName->text();
  // A name the user typed stays. Only an empty field, or one still holding the last filled-in
  // name, is replaced. After cave.lev fills "cave", loading other.lev gives "other", but a typed
  // "mine" stays.
  if (!current.isEmpty() && current != m_autoLevelName) return;
  m_autoLevelName = name;
  m_levelName->setText(name);
}

void TFinalTab::SetLevelName(const QString& name) {
  // Recorded as filled in, so the next level file loaded may still replace it.
  m_autoLevelName = name;
  m_levelName->setText(name);
}

// "The background and materials were made for cave.lev. Calculate them again
// for other.lev?"
bool TFinalTab::LayersFitLevel() {
  const std::optional<std::string> question = m_doc.ForeignLayersQuestion();
  if (!question) return true;
  // Cancel, or closing the box, lands in the default case and stops the command.
  switch (m_dialogs.MessageBox("Warning", TMsgIcon::Warning, *question, TMsgButtons::YesNoCancel)) {
    case TMsgAnswer::Yes:
      m_doc.AnswerForeignLayers(LayerAnswer::kCalculateAgain);
      return true;
    case TMsgAnswer::No:
      m_doc.AnswerForeignLayers(LayerAnswer::kUseThem);
      return true;
    default:
      return false;
  }
}

void TFinalTab::CreateLevel() {
  if (LayersFitLevel()) m_doc.Compose();
}

void TFinalTab::SaveLiero() {
  if (!LayersFitLevel()) return;
  if (!Confirmed(m_dialogs, m_doc.BlankLayersQuestion(true))) return;
  // The preview shows the level as the classic game will: shaded as it loads it, without
  // its true colours.
  const auto choicesOf = [](const TLieroSaveChoice& c) {
    LieroChoices choices;
    choices.fittedPalette = c.fitted;
    choices.dither = c.dither;
    choices.carryPalette = c.ownPalette;
    return choices;
  };
  TLieroSaveOffer offer;
  offer.ownPalette = m_doc.HasOwnPalette();
  if (offer.ownPalette) offer.level = FileNameOf(m_doc.LevelFile()).toStdString();
  // The preview captures by reference and is only valid while ChooseLieroSave runs. Each row of
  // the drawn view is copied as kLevelWidth 32-bit pixels.
  offer.preview = [&](const TLieroSaveChoice& c) {
    TLieroPreview preview;
    const MadeLieroLevel level = m_doc.MakeLiero(choicesOf(c));
    // The game's own settings: shading on, a power level in its own palette.
    const Bitmap shown = DrawGameView(level.indices, level.palette, nullptr, {}, {});
    preview.pixels.reserve(level.indices.size());
    for (int y = 0; y < kLevelHeight; ++y) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(shown.Row(y));
      preview.pixels.insert(preview.pixels.end(), row, row + kLevelWidth);
    }
    preview.report = LieroReportText(level.report);
    return preview;
  };
  // A level with a palette of its own starts in it, until the user chooses
  // otherwise for that level.
  TLieroSaveChoice start = m_lieroSave;
  // A new level file with its own palette starts in that palette. For the same file, the user's
  // last choice stands.
  if (offer.ownPalette && m_lieroSaveLevel != m_doc.LevelFile()) {
    start.ownPalette = true;
    start.fitted = false;
  }
  const std::optional<TLieroSaveChoice> choice = m_dialogs.ChooseLieroSave(start, offer);
  if (!choice) return;
  // The choice is remembered even if the file dialog that follows is cancelled.
  m_lieroSave = *choice;
  m_lieroSaveLevel = m_doc.LevelFile();
  const std::optional<std::string> file =
      m_dialogs.ChooseFile(TFileDialogKind::Save, TFileType::LieroLevel, kLieroSaveFilter,
                           "Save Liero level", LieroSaveStart());
  if (!file) return;
  LieroChoices choices = choicesOf(*choice);
  choices.trueColours = choice->trueColours;
  const LieroReport report = m_doc.SaveLiero(*file, choices, m_linked.Files());
  // The message reads "Power level" only when a fitted palette was chosen, or the level's own
  // palette was chosen and the level has one.
  const bool power = choice->fitted || (choice->ownPalette && m_doc.HasOwnPalette());
  m_dialogs.MessageBox("Information", TMsgIcon::Information,
                       std::string(power ? "Power level" : "Liero level") + " saved",
                       TMsgButtons::OK, *file + "\n" + LieroReportText(report));
}

// The game's own folder, where it finds the levels it plays, when it is
// there; NAME.lev after the level name (or the level file's, while no name
// is typed).
TFileStart TFinalTab::LieroSaveStart() const {
  TFileStart start;
  const QString game = QDir::homePath() + "/.lierolibre";
  // The folder is only given when it exists; otherwise the dialog starts where it last was.
  if (QFileInfo(game).isDir()) start.folder = QFile::encodeName(game).toStdString();
  std::string name = LevelName();
  if (name.empty() && !m_doc.LevelFile().empty()) name = LevelNameOf(m_doc.LevelFile());
  // A name is only offered when IsSafeLevelName accepts it; otherwise the dialog keeps its last
  // name.
  if (IsSafeLevelName(name)) start.name = name + ".lev";
  return start;
}

// Saves what the layers are now; false when nothing was saved.
bool TFinalTab::SaveLevel() {
  CheckLevelName(LevelName());  // before any question
  // The foreign layers question matters only once the level has been composed.
  if (m_doc.Composed() && !LayersFitLevel()) return false;
  if (!Confirmed(m_dialogs, m_doc.BlankLayersQuestion())) return false;
  const std::string levels = m_doc.Work().options.LospFolder;
  const std::string name = m_levelName->text().toStdString();
  const auto confirm = [this] {
    return m_dialogs.MessageBox("Warning", TMsgIcon::Warning, kOverwriteText, TMsgButtons::YesNo) ==
           TMsgAnswer::Yes;
  };
  const auto confirmCreate = [this, &levels] {
    return ConfirmCreateLevelsFolder(m_dialogs, levels);
  };
  // Save calls confirm and confirmCreate only when they are needed, and returns false when it
  // saved nothing.
  if (!m_doc.Save(levels, name, m_linked.Files(), confirm, confirmCreate)) {
    m_dialogs.MessageBox("Information", TMsgIcon::Information, kNotSavedText, TMsgButtons::OK);
    return false;
  }
  const std::string folder = LevelFolderPath(levels, name);
  m_status.ShowSaved(folder, folder);
  emit saved();
  return true;
}

bool TFinalTab::SaveForQuit() {
  // The focus moves to the field first, so that after the error box the user can type the name
  // straight away.
  if (m_levelName->text().isEmpty()) {
    m_levelName->setFocus();
    throw Error("Type a level name to save the level");
  }
  // An uncomposed level is composed before it is saved, and Cancel on the foreign layers question
  // stops the save.
  if (!m_doc.Composed()) {
    if (!LayersFitLevel()) return false;
    m_doc.Compose();
  }
  return SaveLevel();
}

}  // namespace ormel
