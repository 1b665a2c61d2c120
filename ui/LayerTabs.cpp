#include "LayerTabs.h"

#include <QCheckBox>
#include <QColor>
#include <QFile>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>

#include "Commands.h"
#include "Controls.h"
#include "LayerPage.h"
#include "LayerView.h"
#include "LinkedLayers.h"
#include "StatusLine.h"
#include "core/errors.h"
#include "io/layer_files.h"
#include "io/level_reader.h"
#include "io/picture_kinds.h"

namespace ormel {

TLayerTabs::TLayerTabs(LevelDocument& doc, TDialogs& dialogs, TCommands& commands,
                       TLinkedLayers& linked, TStatusLine& status, QTabWidget* tabs)
    : QObject(tabs),
      m_doc(doc),
      m_dialogs(dialogs),
      m_commands(commands),
      m_linked(linked),
      m_status(status),
      m_tabs(tabs) {
  const auto addButton = [this](QWidget* page, const TButtonPlace& place) {
    return m_commands.AddButton(page, place.command, place.geometry);
  };
  for (const TLayerPageDesign& design : LayerPageDesigns()) {
    auto* page =
        new TLayerPage(design, m_doc.Work().*Layer(design.layer).holder, addButton, m_tabs);
    m_tabs->addTab(page, design.caption);
    m_pages.push_back(page);
  }
  // In the free room at the end of the Liero tab's line, so that nothing designed moves.
  TLayerPage& liero = PageOf(LayerId::kLevel);
  m_gameViewBox = new QCheckBox("As the game shows it", &liero);
  m_gameViewBox->setObjectName("GameViewBox");
  m_gameViewBox->setToolTip(
      QString("Show the Liero level as the game shows it once a game starts on it: its "
              "shading, the worms' colours on their entries, colour animation at its first "
              "frame; as the Debian clone shows it by default: ") +
      QString::fromStdString(GameViewSettingsText(GameViewSettings())) + ".");
  m_gameViewBox->setEnabled(false);
  liero.PlaceAtLineEnd(m_gameViewBox);
  connect(m_gameViewBox, &QCheckBox::toggled, this,
          [this] { m_commands.Dispatch([this] { ShowGameView(); }); });
  connect(&m_linked, &TLinkedLayers::notice, this,
          [this](LayerId id, const QString& text, const QString& tip, const QString& name) {
            ShowNotice(id, text, tip, name);
          });
  connect(&m_linked, &TLinkedLayers::info, this,
          [this](LayerId id, const QString& text) { PageOf(id).ShowInfo(text); });
  BindCommands();
}

// The commands that draw from the level need one, once one has loaded.
void TLayerTabs::BindCommands() {
  TCommands& c = m_commands;
  const auto levelLoaded = [this] { return m_doc.LevelLoaded(); };
  c.Bind("LevelLoadButton", [this] { ChooseLevel(); });
  c.Bind("OpenLospButton", [this] { ChooseLosp(); });
  c.Bind(
      "CalcBGButton", [this] { DrawFromLevel(LevelCommand::kCalculateBackground); }, levelLoaded);
  c.Bind(
      "CreateBGButton", [this] { DrawFromLevel(LevelCommand::kCreateBackground); }, levelLoaded);
  c.Bind(
      "CalcMatButton", [this] { DrawFromLevel(LevelCommand::kCalculateMaterials); }, levelLoaded);
  for (const TLayerPageDesign& page : LayerPageDesigns()) {
    const LayerId id = page.layer;
    c.Bind(page.load.name, [this, id] { ChooseLayerFile(id); });
    c.Bind(page.save.name, [this, id] { SaveLayer(id); });
    c.Bind(page.edit.name, [this, id] { m_linked.Edit(id); });
  }
  c.Bind(
      "UndoKey", [this] { ShowUndone("Undid ", m_doc.Undo()); },
      [this] { return m_doc.CanUndo(); });
  c.Bind(
      "RedoKey", [this] { ShowUndone("Redid ", m_doc.Redo()); },
      [this] { return m_doc.CanRedo(); });
}

std::vector<TLayerView*> TLayerTabs::Views() const {
  std::vector<TLayerView*> views;
  for (TLayerPage* page : m_pages) views.push_back(page->View());
  return views;
}

TLayerPage& TLayerTabs::PageOf(LayerId id) const { return *m_pages[static_cast<std::size_t>(id)]; }

std::optional<LayerId> TLayerTabs::LayerAt(QWidget* window, QPoint place) const {
  for (TLayerPage* page : m_pages) {
    TLayerView* view = page->View();
    if (view->isVisible() && view->rect().contains(view->mapFrom(window, place))) {
      return page->Design().layer;
    }
  }
  return std::nullopt;
}

// Shows what the command left in the holders at once, at their current sizes.
void TLayerTabs::Refresh() {
  for (TLayerPage* page : m_pages) page->View()->Refresh();
}

void TLayerTabs::ChooseLevel() {
  const auto file = m_dialogs.ChooseFile(TFileDialogKind::Open, TFileType::Level, kLevelFilter,
                                         "Load Liero Level");
  if (file) LoadLevel(*file);
}

void TLayerTabs::LoadLevel(const std::string& file) {
  const std::string warning = m_doc.LoadLevel(file);
  PageOf(LayerId::kLevel).View()->ZoomToFit();
  ShowLevelInfo();
  ShowGameView();
  emit levelLoaded(file);
  if (!warning.empty()) {
    Refresh();
    m_dialogs.MessageBox("Warning", TMsgIcon::Warning, WithFinalPeriod(warning), TMsgButtons::OK,
                         "It was loaded as a level all the same.");
  }
  // Colour ramps the game would not play either are said once, at the load.
  const std::string& dropped = m_doc.LevelContents().dropped;
  if (!dropped.empty()) {
    Refresh();
    m_dialogs.MessageBox("Warning", TMsgIcon::Warning,
                         WithFinalPeriod(FileNameOf(file).toStdString() + ": " + dropped),
                         TMsgButtons::OK);
  }
}

void TLayerTabs::ChooseLosp() {
  const auto folder = m_dialogs.ChooseFolder("Open LOSP level", m_doc.Work().options.LospFolder);
  if (folder) OpenLosp(*folder);
}

// The three thirds of Level.png become the three layers, as bitmaps, and the
// whole picture the final one; the level name names the level.
void TLayerTabs::OpenLosp(const std::string& path) {
  const LospLevel level = m_doc.OpenLosp(path);
  PageOf(LayerId::kLevel).ShowInfo({});
  ShowGameView();
  emit lospOpened(QFile::decodeName(level.name.c_str()));
}

// "cave.lev: own palette; 2 things to know in the game: 1200 pixels worms
// walk through, ...", each finding whole in the tooltip.
void TLayerTabs::ShowLevelInfo() {
  TLayerPage& page = PageOf(LayerId::kLevel);
  if (!m_doc.LevelLoaded() || !m_doc.LospName().empty()) {
    page.ShowInfo({});
    return;
  }
  std::vector<std::string> findings;
  try {
    findings = m_doc.LevelFindings();
  } catch (const std::exception&) {
    // The palette to judge in cannot be read now: the line tells what it can.
  }
  const QString read = QString::fromStdString(DescribeLevelFile(m_doc.LevelContents()));
  QString text = FileNameOf(m_doc.LevelFile()) + ": " + read + (read.isEmpty() ? "" : "; ");
  QString tip = text;
  if (findings.empty()) {
    text += "the game plays it as it looks";
    tip = text;
  } else {
    const QString count =
        findings.size() == 1 ? QString("1 thing") : QString::number(findings.size()) + " things";
    text += count + " to know in the game: " + QString::fromStdString(findings.front());
    tip += count + " to know in the game:";
    for (const std::string& finding : findings)
      tip += "\n\u2022 " + QString::fromStdString(finding);
  }
  page.ShowInfo(text, tip);
}

void TLayerTabs::ShowGameView() {
  const bool may = m_doc.LevelLoaded() && m_doc.LospName().empty();
  m_gameViewBox->setEnabled(may);
  TLayerView* view = PageOf(LayerId::kLevel).View();
  const LayerHolder& layer = m_doc.Work().LevelImage;
  if (may && m_gameViewBox->isChecked()) {
    m_gameView.SetPicture(m_doc.GameView(GameViewSettings()));
    view->Show(m_gameView);
  } else if (&view->Shown() != &layer) {
    view->Show(layer);
  }
  if (&view->Shown() != &m_gameView) m_gameView.SetPicture(LayerPicture());
}

void TLayerTabs::ChooseLayerFile(LayerId id) {
  const auto file = m_dialogs.ChooseFile(TFileDialogKind::Open, TFileType::Picture,
                                         PicturesFilter(), LayerPageDesign(id).loadTitle);
  if (file) LoadLayerFrom(id, *file);
}

void TLayerTabs::LoadLayerFrom(LayerId id, const std::string& file) {
  const bool sizeDiffers = m_doc.LoadPicture(id, file);
  m_linked.Link(id, file);
  Refresh();
  if (sizeDiffers) ShowSizeWarning(id);
}

void TLayerTabs::SaveLayer(LayerId id) {
  const LayerHolder& holder = m_doc.Work().*Layer(id).holder;
  if (holder.IsEmpty()) {
    m_dialogs.MessageBox("Information", TMsgIcon::Information, EmptyLayerText(id, "save"),
                         TMsgButtons::OK);
    return;
  }
  const TLayerPageDesign& page = LayerPageDesign(id);
  const std::optional<std::string> filter =
      page.saveSetsFilter ? std::optional<std::string>(PicturesFilter()) : std::nullopt;
  const auto file =
      m_dialogs.ChooseFile(TFileDialogKind::Save, TFileType::Picture, filter, page.saveTitle);
  if (!file) return;
  SaveLayerPicture(holder, *file);
  m_linked.Link(id, *file);
  m_status.ShowSaved(*file, FolderOf(*file));
}

void TLayerTabs::ShowNotice(LayerId id, const QString& text, const QString& tip,
                            const QString& name) {
  PageOf(id).ShowNotice(text, tip, name);
  m_noticeShown[id] = !text.isEmpty();
  PaintTab(id);
}

// Red while the layer tells of a failure; amber while it belongs to another
// level than the level layer.
void TLayerTabs::PaintTab(LayerId id) {
  const QColor colour = m_noticeShown[id]             ? QColor(0xb0, 0, 0)
                        : !m_levelNotes[id].isEmpty() ? QColor(0xa0, 0x60, 0)
                                                      : QColor();
  m_tabs->tabBar()->setTabTextColor(m_tabs->indexOf(&PageOf(id)), colour);
}

// A note replaces no other line: a layer of a level is no picture file that
// tells of its link.
void TLayerTabs::ShowLayerLevels() {
  for (const LayerIdentity& layer : kLayers) {
    const QString note = QString::fromStdString(m_doc.LayerLevelNote(layer.id));
    QString& shown = m_levelNotes[layer.id];
    if (note == shown) continue;
    TLayerPage& page = PageOf(layer.id);
    if (!note.isEmpty() || page.InfoText() == shown) page.ShowInfo(note);
    shown = note;
    PaintTab(layer.id);
  }
}

void TLayerTabs::ShowSizeWarning(LayerId id) {
  const LayerHolder& holder = m_doc.Work().*Layer(id).holder;
  m_dialogs.MessageBox("Warning", TMsgIcon::Warning,
                       SizeMismatchText(holder.Width(), holder.Height()), TMsgButtons::OK,
                       SizeMismatchSizes(holder.Width(), holder.Height()));
}

// "The layers open are those of the LOSP level Cave, but the Liero level
// loaded is other.lev. Calculate the materials from other.lev?"
void TLayerTabs::DrawFromLevel(LevelCommand command) {
  const std::optional<std::string> question = m_doc.HiddenLevelQuestion(command);
  if (!Confirmed(m_dialogs, question)) return;
  m_doc.Draw(command, question.has_value());
}

// A step that loaded another level tells what the level file held again.
void TLayerTabs::ShowUndone(const char* done, const std::string& step) {
  if (step.empty()) return;
  ShowLevelInfo();
  ShowGameView();
  m_status.ShowText(done + QString::fromStdString(step));
}

}  // namespace ormel
