#include "LayerPage.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <algorithm>
#include <stdexcept>

#include "LayerView.h"

namespace ormel {

namespace {

// A layer view's room on its page: from its place to 8 pixels short of the
// page's right and bottom edges (the designed page leaves more).
constexpr QPoint kLayerPlace(8, 48);
QSize LayerRoom(QSize page) { return {page.width() - 16, page.height() - kLayerPlace.y() - 8}; }

// The line between a layer's buttons and its picture, short of the About
// button (which keeps to the right edge of a larger page), where a layer
// tells why its file could not be loaded again.
constexpr QRect kLayerNoticePlace(8, 34, 420, 14);
constexpr int kLayerNoticeRightMargin = 540 - 8 - 420;

}  // namespace

// The Liero tab has its level commands first and, in the room left before
// the About button, "Open LOSP…", so that nothing designed moves.
const std::vector<TLayerPageDesign>& LayerPageDesigns() {
  static const std::vector<TLayerPageDesign> designs{
      {LayerId::kLevel,
       "LieroTab",
       "Liero",
       "LevelImage",
       {"BmpLoadBut",
        "Load from bmp",
        "Load the level layer from a PNG or BMP picture, such as one you retouched.",
        {128, 8, 80, 25}},
       {"BmpSaveBut",
        "Save to bmp",
        "Save the level layer as a PNG or BMP picture, to retouch it in a paint program.",
        {216, 8, 75, 25}},
       {"EditLevelButton",
        "Edit\u2026",
        "Open the level layer in your image editor. When you save it there, it comes back here "
        "by itself.",
        {299, 8, 60, 25}},
       "Load level image",
       "Save level image",
       false,
       {{"LevelLoadButton", {8, 8, 100, 25}},
        {"BmpLoadBut", {}},
        {"BmpSaveBut", {}},
        {"EditLevelButton", {}},
        {"OpenLospButton", {366, 8, 70, 25}}}},
      {LayerId::kBackground,
       "BGTab",
       "LOSP Background",
       "BGImage",
       {"LoadBGButton",
        "Load background",
        "Load the background layer from a PNG or BMP picture.",
        {128, 8, 100, 25}},
       {"SaveBGButton",
        "Save background",
        "Save the background layer as a PNG or BMP picture, to retouch it.",
        {240, 8, 100, 25}},
       {"EditBGButton",
        "Edit\u2026",
        "Open the background layer in your image editor. When you save it there, it comes back "
        "here by itself.",
        {348, 8, 60, 25}},
       "Load Background",
       "Save Background",
       true,
       {{"CalcBGButton", {8, 8, 57, 25}},
        {"CreateBGButton", {68, 8, 40, 25}},
        {"LoadBGButton", {}},
        {"SaveBGButton", {}},
        {"EditBGButton", {}}}},
      {LayerId::kMaterials,
       "MaterialTab",
       "LOSP Materials",
       "MaterImage",
       {"LoadMatButton",
        "Load from file",
        "Load the materials layer from a PNG or BMP picture.",
        {128, 8, 80, 25}},
       {"SaveMatButton",
        "Save to file",
        "Save the materials layer as a PNG or BMP picture, to retouch it.",
        {216, 8, 80, 25}},
       {"EditMatButton",
        "Edit\u2026",
        "Open the materials layer in your image editor. When you save it there, it comes back "
        "here by itself.",
        {304, 8, 60, 25}},
       "Load Materials",
       "Save Materials",
       false,
       {{"CalcMatButton", {8, 8, 100, 25}},
        {"LoadMatButton", {}},
        {"SaveMatButton", {}},
        {"EditMatButton", {}}}},
  };
  return designs;
}

const TLayerPageDesign& LayerPageDesign(LayerId id) {
  for (const TLayerPageDesign& design : LayerPageDesigns()) {
    if (design.layer == id) return design;
  }
  throw std::logic_error("a layer without a page");
}

std::string EmptyLayerText(LayerId id, const char* what) {
  return std::string("The ") + Layer(id).role + " layer is empty: there is nothing to " + what +
         ".";
}

// A button without a place of its own is one of the layer's commands, placed
// as the command says.
TLayerPage::TLayerPage(const TLayerPageDesign& design, const LayerHolder& holder,
                       const AddButtonFn& addButton, QWidget* parent)
    : TTabSheet(design.sheet, parent), m_design(design) {
  for (TButtonPlace place : design.buttons) {
    if (place.geometry.isNull()) {
      for (const TLayerCommand* command : {&design.load, &design.save, &design.edit}) {
        if (QString(command->name) == place.command) place.geometry = command->geometry;
      }
    }
    addButton(this, place);
  }
  m_view = new TLayerView(holder, this);
  m_view->setObjectName(design.view);
  m_view->move(kLayerPlace);
  // Both lines show file names as they are, never as markup.
  m_info = new QLabel(this);
  m_info->setTextFormat(Qt::PlainText);
  m_info->setObjectName(QString(design.sheet) + "Info");
  m_info->setGeometry(kLayerNoticePlace);
  m_info->setForegroundRole(QPalette::PlaceholderText);
  m_info->hide();
  m_notice = new QLabel(this);
  m_notice->setTextFormat(Qt::PlainText);
  m_notice->setObjectName(QString(design.sheet) + "Notice");
  m_notice->setGeometry(kLayerNoticePlace);
  m_notice->setStyleSheet("color: #b00000;");
  m_notice->hide();
  m_view->ShowUsedPart(QSize(kLevelWidth, kLevelHeight));
  onResize = [this](QSize page) {
    m_view->SetRoom(LayerRoom(page), true, LargerThanDesigned(page));
    int width = std::max(kLayerNoticePlace.width(),
                         page.width() - kLayerNoticePlace.left() - kLayerNoticeRightMargin);
    if (m_lineEnd > 0) width = m_lineEnd - kLayerNoticePlace.left();
    m_notice->setFixedWidth(width);
    if (m_lineEnd > 0) m_info->setFixedWidth(width);
    FitNotice();
    ShowInfo(m_infoText, m_infoTip);
  };
  onResize(size());
}

void TLayerPage::ShowNotice(const QString& text, const QString& tip, const QString& name) {
  m_notice->setToolTip(tip.isEmpty() ? text : text + "\n" + tip);
  m_noticeText = text;
  m_noticeName = name;
  FitNotice();
  m_notice->setVisible(!text.isEmpty());
  m_info->setVisible(m_notice->isHidden() && !m_info->text().isEmpty());
}

void TLayerPage::ShowInfo(const QString& text, const QString& tip) {
  m_infoText = text;
  m_infoTip = tip;
  m_info->setToolTip(tip.isEmpty() ? text : tip);
  // A line told whole in its tooltip keeps its start; a file's line, both ends of the path.
  m_info->setText(m_info->fontMetrics().elidedText(
      text, tip.isEmpty() ? Qt::ElideMiddle : Qt::ElideRight, m_info->width()));
  m_info->setVisible(m_notice->isHidden() && !text.isEmpty());
}

// In the row of the lines, short of the About button at the designed size.
void TLayerPage::PlaceAtLineEnd(QWidget* control) {
  constexpr int kRowEnd = 432;
  const int width = control->sizeHint().width();
  control->setGeometry(kRowEnd - width, kLayerNoticePlace.top() - 1, width,
                       kLayerNoticePlace.height() + 1);
  m_lineEnd = control->x() - 6;
  onResize(size());
}

void TLayerPage::FitNotice() {
  if (!m_notice) return;
  const QFontMetrics metrics = m_notice->fontMetrics();
  const int room = m_notice->width();
  QString text = m_noticeText;
  const int over = metrics.horizontalAdvance(text) - room;
  if (over > 0 && !m_noticeName.isEmpty() && text.contains(m_noticeName)) {
    const int nameRoom = metrics.horizontalAdvance(m_noticeName) - over;
    if (nameRoom >= metrics.horizontalAdvance("x\u2026x")) {
      text.replace(m_noticeName, metrics.elidedText(m_noticeName, Qt::ElideMiddle, nameRoom));
    }
  }
  m_notice->setText(metrics.elidedText(text, Qt::ElideRight, room));
}

}  // namespace ormel
