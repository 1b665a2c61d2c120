/*
 * Builds the Options tab's controls on a sheet and keeps the workspace options and those controls
 * in step. The constructor builds the controls, gives them tooltips by object name, connects their
 * edits and binds the tab's three buttons to commands. From then on each edit writes its option
 * straight into the document's workspace. The exception is while ShowOptions copies the options
 * into the controls, which the m_showingOptions flag marks. ReadOptionsFile fills the options, and
 * ShowOptions then shows them. UpdateNote reruns whenever the folder text changes.
 */
#include "OptionsTab.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTextDocumentFragment>
#include <cerrno>
#include <utility>

#include "ColorSelector.h"
#include "Commands.h"
#include "Controls.h"
#include "StatusLine.h"
#include "convert/convert.h"
#include "convert/level_document.h"
#include "core/errors.h"
#include "core/file_io.h"
#include "io/options_file.h"

namespace ormel {

namespace {

// Shown by ReadOptionsFile when ReadOptions returns true for an options file that exists.
constexpr const char* kFileCorruptText =
    "File corrupt.\rProbably this is caused by upgrading from an older version.\r"
    "Please resave your file.";
// The modes of the "BG creation" items, in their order.
constexpr BackgroundMode kBGModeButtons[] = {BackgroundMode::kCoarse, BackgroundMode::kFine};
// The levels folder's tip; the folder follows it whole, as the field may cut it.
constexpr const char* kLospPathTip = "The folder of LOSP levels, where \"Save LOSP level\" writes.";
// Both the note's first text in Build and the text UpdateNote picks for a folder that is set but
// missing.
constexpr const char* kMissingFolderNote =
    "This folder does not exist; Save and Pack offer to create it.";

// Tooltips of the controls that are not commands.
constexpr std::pair<const char*, const char*> kToolTips[] = {
    {"PaletteEdit",
     "The palette file, beside the program or installed with it, that gives a level its "
     "colours, unless the level carries its own."},
    {"BGBox",
     "How \"Create\" draws the background: coarse in 2 x 2 blocks, or fine pixel by pixel."},
    {"DirtBox", "Let \"Calculate\" fill dug dirt with random earth shades."},
    {"PlayedBox",
     "Make the layers as Liero plays the level: the entries worms walk through in the game "
     "(1-2, 77-79 and 130) become background in the materials, leave the level layer and show "
     "in the background layer, so that worms walk through them in LOSP too."},
};

}  // namespace

// Build must run first: the tooltip loop finds widgets by the object names Build gives them, and
// ConnectControls uses the pointers Build sets.
TOptionsTab::TOptionsTab(LevelDocument& doc, TDialogs& dialogs, TCommands& commands,
                         TStatusLine& status, std::string optionsPath,
                         std::function<std::string()> levelName, QWidget* sheet)
    : QObject(sheet),
      m_doc(doc),
      m_dialogs(dialogs),
      m_status(status),
      m_optionsPath(std::move(optionsPath)),
      m_levelName(std::move(levelName)),
      m_commands(commands) {
  Build(sheet);
  // A name with no matching child is passed over, and its tip is not set.
  for (const auto& [name, tip] : kToolTips) {
    if (auto* widget = sheet->findChild<QWidget*>(name)) widget->setToolTip(tip);
  }
  ConnectControls();
  // The names match the buttons Build adds through m_commands.AddButton, so each click runs its
  // handler through the command table.
  commands.Bind("LospPathButton", [this] { ChooseLevelsFolder(); });
  commands.Bind("SetPathBut", [this] { SaveOptions(); });
  commands.Bind("BlankLevelButton", [this] { WriteBlankLevel(); });
}

void TOptionsTab::Build(QWidget* tab) {
  AddLabel(tab, "Label2", {24, 24}, "LOSP Levels folder");
  // ConnectControls is not connected yet, so this first text does not reach the options;
  // ShowOptions replaces it later.
  m_lospPath = AddEdit(tab, "LospPath", {32, 40, 161, 21}, DefaultLospFolder().c_str());
  m_commands.AddButton(tab, "LospPathButton", {197, 40, 24, 21});
  // In the free row below the field, so that nothing designed moves.
  m_lospPathNote = AddLabel(tab, "LospPathNote", {32, 62}, kMissingFolderNote);
  // Rich text, so that the link UpdateNote writes can be clicked; the note stays hidden until
  // UpdateNote finds something to say.
  m_lospPathNote->setTextFormat(Qt::RichText);
  m_lospPathNote->hide();
  // The folder proposed in place of one that is not set.
  connect(m_lospPathNote, &QLabel::linkActivated, this, [this] {
    // The textChanged handler picks this up, so the option and the note follow as they would for a
    // typed edit.
    m_lospPath->setText(QFile::decodeName(DefaultLospFolder().c_str()));
    m_lospPath->setCursorPosition(0);
  });
  AddLabel(tab, "Label7", {24, 80}, "Palette to use");
  m_paletteEdit = AddEdit(tab, "PaletteEdit", {32, 96, 121, 21}, kDefaultPaletteName);
  // In the free room beside the palette it paints with, so that nothing designed moves.
  m_commands.AddButton(tab, "BlankLevelButton", {161, 94, 92, 25});

  QGroupBox* colorBox = AddGroupBox(tab, "ColorBox", {16, 136, 169, 177}, " Colors ");
  // One row of the Colors box: a caption label and a colour selector, each with its own name and
  // height.
  struct Swatch {
    const char* label;
    const char* caption;
    int labelY;
    const char* name;
    int swatchY;
    std::size_t color;  // index in SwatchColors
  };
  const Swatch swatches[] = {{"Label3", "Dirt", 24, "DirtColor", 20, 0},
                             {"Label5", "Background", 60, "BGColor", 56, 1},
                             {"Label4", "Rock", 100, "RockColor", 96, 2},
                             {"Label8", "Special rock", 136, "SRockColor", 136, 3}};
  for (const Swatch& s : swatches) {
    // Both the label and the selector are disabled, so the swatches only show the colours.
    AddLabel(colorBox, s.label, {16, s.labelY}, s.caption)->setEnabled(false);
    auto* selector = new TColorSelector(m_doc.Work().options.SwatchColors[s.color], colorBox);
    selector->setObjectName(s.name);
    selector->setGeometry(104, s.swatchY, 42, 21);
    selector->setEnabled(false);
  }

  // GroupBox1 first, so that BGBox lies above it and hides its caption.
  QGroupBox* groupBox1 = AddGroupBox(tab, "GroupBox1", {208, 216, 185, 97}, "GroupBox1");
  m_dirtBox = new QCheckBox("Create behind dirt", groupBox1);
  m_dirtBox->setObjectName("DirtBox");
  m_dirtBox->setGeometry(8, 48, 121, 17);
  // In the free room below it, so that nothing designed moves.
  m_playedBox = new QCheckBox("Materials as Liero plays them", groupBox1);
  m_playedBox->setObjectName("PlayedBox");
  m_playedBox->setGeometry(8, 70, 172, 17);

  QGroupBox* bgBox = AddGroupBox(tab, "BGBox", {208, 136, 185, 100}, " BG creation ");
  // Filling its own background makes the box opaque, which is what lets it cover GroupBox1's
  // caption.
  bgBox->setAutoFillBackground(true);
  m_bgModes = new QButtonGroup(bgBox);
  const char* modes[] = {"Coarse", "Fine"};
  for (int i = 0; i < 2; ++i) {
    auto* radio = new QRadioButton(modes[i], bgBox);
    radio->setObjectName(modes[i]);
    // Items share the space below the caption, as a radio group lays them out.
    radio->setGeometry(8, 14 + 41 * i, 175, 41);
    // The ids 0 and 1 are also the indices into kBGModeButtons, which is how ConnectControls and
    // ShowOptions map a button to a mode.
    m_bgModes->addButton(radio, i);
  }
  m_bgModes->button(0)->setChecked(true);

  // The bold type sets the options button apart from the other buttons on the tab.
  auto* save = m_commands.AddButton(tab, "SetPathBut", {304, 328, 90, 30});
  QFont bold = save->font();
  bold.setBold(true);
  save->setFont(bold);
}

// Every edit of an option control changes its option at once.
void TOptionsTab::ConnectControls() {
  connect(m_lospPath, &QLineEdit::textChanged, this, [this](const QString& text) {
    // UpdateNote runs even while m_showingOptions is set, so the note always matches the text in
    // the field.
    if (!m_showingOptions) m_doc.Work().options.LospFolder = text.toStdString();
    UpdateNote();
  });
  connect(m_paletteEdit, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (!m_showingOptions) m_doc.Work().options.PaletteName = text.toStdString();
  });
  connect(m_bgModes, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
    // idToggled fires for the button that goes off as well. Going from Coarse to Fine sends (0,
    // false) then (1, true), and only the second one sets Fine.
    if (!m_showingOptions && checked) m_doc.Work().options.BGMode = kBGModeButtons[id];
  });
  connect(m_dirtBox, &QCheckBox::toggled, this, [this](bool checked) {
    if (!m_showingOptions) m_doc.Work().options.CreateBehindDirt = checked;
  });
  connect(m_playedBox, &QCheckBox::toggled, this, [this](bool checked) {
    // The change goes through Dispatch, as a command does, rather than being written straight into
    // the options.
    if (!m_showingOptions)
      m_commands.Dispatch([this, checked] { m_doc.SetMaterialsAsPlayed(checked); });
  });
}

// A folder that is missing or cannot be written is noted, so that a save
// into it is no surprise.
void TOptionsTab::UpdateNote() {
  // The checks run in order (not set, missing, not writable), and only the first that applies
  // gives the note. A usable folder leaves the note empty and hidden.
  const std::string folder = m_lospPath->text().toStdString();
  QString note;
  if (!IsLevelsFolderSet(folder)) {
    // Written out whole: the field takes no "~".
    note = QString(folder.empty() ? "No folder is set" : "Not a full path, so not used") +
           "; <a href=\"use\">use " +
           QFile::decodeName(DefaultLospFolder().c_str()).toHtmlEscaped() + "</a>";
  } else if (!FolderExists(folder)) {
    note = kMissingFolderNote;
  } else if (const int error = FolderWriteError(folder)) {
    // EROFS is the errno for a read-only file system; any other write error gets the general
    // wording.
    note = error == EROFS ? "This folder is on a read-only disk; levels cannot be saved in it."
                          : "You may not write in this folder; levels cannot be saved in it.";
  }
  // The full path goes in the tooltip, since the field may be too narrow to show all of it.
  m_lospPath->setToolTip(QString(kLospPathTip) + "\n" + m_lospPath->text());
  m_lospPathNote->setText(note);
  // The tooltip is the same note with the HTML link markup stripped to plain text.
  m_lospPathNote->setToolTip(QTextDocumentFragment::fromHtml(note).toPlainText());
  // Resized so that the label fits its new text.
  m_lospPathNote->adjustSize();
  m_lospPathNote->setVisible(!note.isEmpty());
}

void TOptionsTab::ShowOptions() {
  // Raised before any control is set, so that none of the handlers write these values back into
  // the options.
  m_showingOptions = true;
  const OptionValues& options = m_doc.Work().options;
  for (auto [edit, text] : {std::pair{m_lospPath, &options.LospFolder},
                            std::pair{m_paletteEdit, &options.PaletteName}}) {
    edit->setText(QString::fromStdString(*text));
    edit->setCursorPosition(0);  // show the start of a long path
  }
  // -1 selects no item.
  m_bgModes->setExclusive(false);
  for (int i = 0; i < 2; ++i) m_bgModes->button(i)->setChecked(options.BGMode == kBGModeButtons[i]);
  m_bgModes->setExclusive(true);
  m_dirtBox->setChecked(options.CreateBehindDirt);
  m_playedBox->setChecked(options.MaterialsAsPlayed);
  m_showingOptions = false;
  // Called directly because setText with unchanged text emits no textChanged, so the handler would
  // not refresh the note.
  UpdateNote();
}

bool TOptionsTab::ReadOptionsFile() {
  Workspace& ws = m_doc.Work();
  // Reset before the file is read, whatever the file holds.
  ws.materialColors = kDefaultMaterialColors;
  bool show = false;
  if (FileExists(m_optionsPath)) {
    // A true result from ReadOptions is taken as a corrupt file: the user is warned and the tab is
    // brought to the front.
    if (ReadOptions(m_optionsPath, ws.options)) {
      m_dialogs.MessageBox("Warning", TMsgIcon::Warning, kFileCorruptText, TMsgButtons::OK);
      show = true;
    }
  } else {
    // When there is no file, a default one is written and the tab comes to the front; ws.options
    // is not read from it here.
    WriteDefaultOptions(m_optionsPath);
    show = true;
  }
  // Seeded whatever happened with the file.
  ws.random.SeedFromTimeOfDay();
  return show;
}

void TOptionsTab::SaveOptions() {
  WriteOptions(m_optionsPath, m_doc.Work().options);
  m_status.ShowSaved(m_optionsPath, FolderOf(m_optionsPath));
}

// The pictures of a blank level, named after the level name, in the palette
// of Options; existing ones are asked about.
void TOptionsTab::WriteBlankLevel() {
  const auto folder =
      m_dialogs.ChooseFolder("Blank level to paint", m_doc.Work().options.LospFolder);
  // The folder dialog starts at the levels folder; a cancel returns nothing and nothing is
  // written.
  if (!folder) return;
  std::string name = m_levelName();
  // With no level name, the pictures are named kTemplateName.
  if (name.empty()) name = kTemplateName;
  ConvertSettings settings;
  settings.exportFolder = *folder;
  settings.palettePath = m_doc.PalettePath();
  settings.replaceReadOnly = false;
  // The first attempt does not overwrite. kExisting means pictures by that name are already there,
  // and the user is asked before a second attempt with overwrite set.
  LevelReport report = WriteLevelTemplate(name, settings);
  if (report.outcome == LevelOutcome::kExisting) {
    if (m_dialogs.MessageBox("Warning", TMsgIcon::Warning,
                             "The pictures of " + name + " exist. Replace them?",
                             TMsgButtons::YesNo, report.message) != TMsgAnswer::Yes) {
      return;
    }
    settings.overwrite = true;
    report = WriteLevelTemplate(name, settings);
  }
  // Any other outcome, including kExisting on the second attempt, is thrown as an Error carrying
  // the report's message.
  if (report.outcome != LevelOutcome::kWritten) throw Error(report.message);
  m_status.ShowSaved(TemplateFilesOf(*folder, name), *folder);
}

void TOptionsTab::ChooseLevelsFolder() {
  if (const auto folder =
          m_dialogs.ChooseFolder("LOSP Levels folder", m_doc.Work().options.LospFolder)) {
    // setText fires textChanged, so the option and the note follow the chosen folder.
    m_lospPath->setText(QFile::decodeName(folder->c_str()));
    m_lospPath->setCursorPosition(0);
  }
}

}  // namespace ormel
