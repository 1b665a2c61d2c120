// The page of one layer: its buttons, the line that tells why its file
// could not be loaded again, and its view. The window makes one for each
// row of the layer table.
#pragma once

#include <QRect>
#include <functional>
#include <string>
#include <vector>

#include "TabSheet.h"
#include "core/workspace.h"

class QLabel;
class QPushButton;

namespace ormel {

class TLayerView;

// A button of a page: the command it shows and where it lies.
struct TButtonPlace {
  const char* command;
  QRect geometry;
};

// A layer command as its button and dialog show it.
struct TLayerCommand {
  const char* name;  // of its button
  const char* caption;
  const char* toolTip;
  QRect geometry;
};

// What a layer page shows, one row for each layer of kLayers.
struct TLayerPageDesign {
  LayerId layer;
  const char* sheet;  // the page's name
  const char* caption;
  const char* view;  // the view's name
  TLayerCommand load, save, edit;
  const char* loadTitle;
  const char* saveTitle;
  bool saveSetsFilter;                // the save dialog takes the pictures filter
  std::vector<TButtonPlace> buttons;  // every button of the page, in the order of the Tab key
};

const std::vector<TLayerPageDesign>& LayerPageDesigns();
const TLayerPageDesign& LayerPageDesign(LayerId id);

// What a layer command says of an empty layer: "The materials layer is
// empty: there is nothing to save." for `what` "save".
std::string EmptyLayerText(LayerId id, const char* what);

class TLayerPage : public TTabSheet {
 public:
  // `addButton` makes the button of a command on this page.
  using AddButtonFn = std::function<QPushButton*(QWidget* page, const TButtonPlace& place)>;
  TLayerPage(const TLayerPageDesign& design, const LayerHolder& holder,
             const AddButtonFn& addButton, QWidget* parent);

  const TLayerPageDesign& Design() const { return m_design; }
  TLayerView* View() const { return m_view; }
  // The line between the buttons and the picture; an empty text hides it.
  // `tip` adds a line to its tooltip. When the line is too short, `name`
  // (a file name in the text) is shortened first.
  void ShowNotice(const QString& text, const QString& tip, const QString& name = {});
  // A quieter line in the same place, shown while there is no notice; an
  // empty text hides it. `tip`: its tooltip, the text when empty.
  void ShowInfo(const QString& text, const QString& tip = {});
  const QString& InfoText() const { return m_infoText; }
  // Puts `control` at the right end of the lines' row, which then stop short of it.
  void PlaceAtLineEnd(QWidget* control);

 private:
  const TLayerPageDesign& m_design;
  TLayerView* m_view = nullptr;
  QLabel* m_notice = nullptr;
  QLabel* m_info = nullptr;
  QString m_noticeText, m_noticeName;
  QString m_infoText, m_infoTip;
  int m_lineEnd = 0;  // where the lines stop; 0: where the page's room ends
  void FitNotice();
};

}  // namespace ormel
