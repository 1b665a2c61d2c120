/*
 * Keeps one static table of command rows and turns each row into a QAction on the window, at the
 * same index as its row. Handlers and enabling rules are attached later by name through Bind.
 * AddButton makes buttons that mirror an action and trigger it. Dispatched commands run through
 * Dispatch, which calls onStart and onSettle around the command, turns a std::exception into an
 * error box, and then re-evaluates every enabling rule through Update.
 */
#include "Commands.h"

#include <QAction>
#include <QPushButton>
#include <QWidget>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "Dialogs.h"
#include "LayerPage.h"
#include "core/errors.h"

namespace ormel {

// The table is built once, on the first call, and its order fixes the indices that TCommands uses.
// A row's fields are name, caption, tool tip and keys, then an optional full name and the
// dispatched flag; rows that give only four fields take the defaults of the last two.
const std::vector<TCommandRow>& CommandRows() {
  // Each layer contributes its load, save and edit rows from its page design, none of them with
  // keys.
  const auto layerCommands = [](LayerId id) {
    const TLayerPageDesign& page = LayerPageDesign(id);
    return std::vector<TCommandRow>{{page.load.name, page.load.caption, page.load.toolTip, {}},
                                    {page.save.name, page.save.caption, page.save.toolTip, {}},
                                    {page.edit.name, page.edit.caption, page.edit.toolTip, {}}};
  };
  static const std::vector<TCommandRow> rows = [&] {
    std::vector<TCommandRow> all{
        {"LevelLoadButton",
         "Load Liero Level",
         "Load a Liero level (.lev) and draw its level layer. Its colours come from the palette "
         "on Options, or from the level itself when it carries one.",
         {QKeySequence(Qt::CTRL | Qt::Key_O)}},
        {"OpenLospButton",
         "Open LOSP\u2026",
         "Open a LOSP level, a folder with NAME.lev and Level.png, to retouch its three layers "
         "and save it again.",
         {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O)},
         "Open LOSP level\u2026"}};
    // The resulting order is: the level's three rows; then CalcBG, CreateBG and the background's
    // three rows; then CalcMat and the materials' three rows. All of these come after the two open
    // rows.
    for (LayerId id : {LayerId::kLevel, LayerId::kBackground, LayerId::kMaterials}) {
      if (id == LayerId::kBackground) {
        all.push_back({"CalcBGButton",
                       "Calculate",
                       "Calculate the background from the level's own background pixels. Dug "
                       "dirt gets random earth shades when \"Create behind dirt\" is ticked on "
                       "Options.",
                       {}});
        all.push_back({"CreateBGButton",
                       "Create",
                       "Create a random dirt-coloured background, coarse or fine as chosen on "
                       "Options.",
                       {}});
      } else if (id == LayerId::kMaterials) {
        all.push_back({"CalcMatButton",
                       "Calculate Materials",
                       "Paint every pixel in the flat colour of its material: dirt, rock or "
                       "background. LOSP reads what is solid from this layer.",
                       {}});
      }
      for (TCommandRow& row : layerCommands(id)) all.push_back(std::move(row));
    }
    // The last four rows pass false for dispatched, so their handlers run directly, with no
    // onStart, onSettle, error box or Update.
    const TCommandRow rest[] = {
        {"SaveLevButton",
         "Save LOSP level",
         "Save the final picture as a LOSP level with the name beside, in the LOSP Levels "
         "folder.",
         {QKeySequence(Qt::CTRL | Qt::Key_S)}},
        {"SaveLieroButton",
         "Liero\u2026",
         "Save the three layers as a Liero level: each pixel's material from the materials "
         "layer, its colour the nearest entry the game plays as that material, in the palette "
         "on Options, the loaded level's own or one fitted to the level; with the true "
         "colours for the free remake if wished.",
         {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)},
         "Save Liero level\u2026"},
        {"CreateLevButton",
         "Create Level",
         "Stack the level, background and materials layers into the final picture. Do this "
         "when the three layers are ready.",
         {}},
        {"LospPathButton", "\u2026", "Choose the LOSP Levels folder.", {}},
        {"BlankLevelButton",
         "Blank level\u2026",
         "Write the three pictures of a blank level to paint into a folder: NAME-level.png and "
         "NAME-background.png in the palette above, NAME-materials.png in the exact dirt colour "
         "(NAME: the level name of LOSP Final, else blank). Paint materials in dirt 255,160,128, "
         "rock 255,32,128 or background 0,0,0, then Save Liero level\u2026 or ormel-convert "
         "--to-liero.",
         {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N)},
         "Blank level to paint\u2026"},
        {"SetPathBut", "Save options", "Save these options, so that the next start uses them.", {}},
        {"AboutButton",
         "About",
         "Show the program's name and version.",
         {QKeySequence(Qt::Key_F1)}},
        {"UndoKey",
         "Undo",
         "Take back the last command that replaced a layer.",
         {QKeySequence(Qt::CTRL | Qt::Key_Z)}},
        {"RedoKey",
         "Redo",
         "Do again the command last taken back.",
         {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)}},
        // Named after its button, as the other commands are.
        {"OpenPackButton",
         "Open pack\u2026",
         "Show every Liero level of a folder, to convert them all at once.",
         {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P)}},
        {"ConvertPackButton",
         "Convert",
         "Convert the selected levels into the LOSP Levels folder of Options, with its palette "
         "and \"Create behind dirt\".",
         {}},
        {"PackCancelButton",
         "Cancel",
         "Stop after the levels being converted now. What was written stays; no level is left "
         "half written.",
         {}},
        {"PackOpenFolderButton",
         "Open folder",
         "Show the LOSP Levels folder in the file manager.",
         {}},
        {"QuitKey", "Quit", "", {QKeySequence(Qt::CTRL | Qt::Key_Q)}, nullptr, false},
        {"ZoomInKey",
         "Zoom in",
         "",
         {QKeySequence(QKeySequence::ZoomIn), QKeySequence(Qt::CTRL | Qt::Key_Equal)},
         nullptr,
         false},
        {"ZoomOutKey", "Zoom out", "", {QKeySequence(QKeySequence::ZoomOut)}, nullptr, false},
        {"ZoomToFitKey", "Zoom to fit", "", {QKeySequence(Qt::CTRL | Qt::Key_0)}, nullptr, false},
    };
    all.insert(all.end(), std::begin(rest), std::end(rest));
    return all;
  }();
  return rows;
}

// One action a row: the window takes its keys, its button shows it. A
// command's action is named after its button; a key of the window alone by
// its row.
TCommands::TCommands(QWidget& window, TDialogs& dialogs) : QObject(&window), m_dialogs(dialogs) {
  const std::vector<TCommandRow>& rows = CommandRows();
  // The lambda captures the index rather than a reference to the command, because m_commands grows
  // while this loop runs, and a reallocation would invalidate such a reference.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const TCommandRow& row = rows[i];
    // The action's text is the full name when there is one, else the caption. The icon text is
    // always the caption, and AddButton uses it as the button label.
    auto* action =
        new QAction(QString::fromUtf8(row.fullName ? row.fullName : row.caption), &window);
    action->setIconText(QString::fromUtf8(row.caption));
    // For example, "UndoKey" keeps its name, and "SaveLevButton" becomes "SaveLevButtonAction".
    const bool key = QString(row.name).endsWith("Key");
    action->setObjectName(key ? QString(row.name) : QString(row.name) + "Action");
    QString tip = row.toolTip;
    if (!row.keys.isEmpty()) {
      action->setShortcuts(row.keys);
      // Only the first key is named in the tool tip, for example "(Ctrl+Z)" for Undo, even when
      // more keys are set.
      tip += " (" + row.keys.first().toString(QKeySequence::PortableText) + ")";
    }
    action->setToolTip(tip);
    const bool dispatched = row.dispatched;
    connect(action, &QAction::triggered, this, [this, i, dispatched] {
      const Handler& handler = m_commands[i].handler;
      // An action triggered before Bind has given it a handler does nothing.
      if (!handler) return;
      if (dispatched) {
        Dispatch(handler);
      } else {
        handler();
      }
    });
    // Adding the action to the window is what lets its shortcuts fire while the window is active,
    // even if no button shows it.
    window.addAction(action);
    m_commands.push_back({action, {}, {}});
  }
}

// This is a linear search over the table, and the first matching name wins. An unknown name throws
// logic_error, so a misspelt name in Bind, Action or AddButton fails at that call.
std::size_t TCommands::IndexOf(const char* name) const {
  const std::vector<TCommandRow>& rows = CommandRows();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (std::string_view(rows[i].name) == name) return i;
  }
  throw std::logic_error(std::string("no command ") + name);
}

// Rebinding replaces both the handler and the rule. The enabled state does not change until the
// next Update.
void TCommands::Bind(const char* name, Handler handler, Rule enabled) {
  TCommand& command = m_commands[IndexOf(name)];
  command.handler = std::move(handler);
  command.enabled = std::move(enabled);
}

QAction* TCommands::Action(const char* name) const { return m_commands[IndexOf(name)].action; }

QPushButton* TCommands::AddButton(QWidget* parent, const char* name, QRect geometry) const {
  QAction* action = Action(name);
  auto* button = new QPushButton(action->iconText(), parent);
  button->setObjectName(name);
  button->setGeometry(geometry);
  // This copies the action's enabled state and tool tip to the button. It runs once now and then
  // on each change of the action; connecting with the button as context ends that link when the
  // button is deleted.
  const auto follow = [button, action] {
    button->setEnabled(action->isEnabled());
    button->setToolTip(action->toolTip());
  };
  follow();
  connect(action, &QAction::changed, button, follow);
  // A click goes through the action, so a button and a shortcut take the same path, including
  // Dispatch.
  connect(button, &QPushButton::clicked, action, &QAction::trigger);
  return button;
}

void TCommands::Dispatch(const Handler& command) {
  if (onStart) onStart();
  // The failure is held outside the catch so that the error box can be shown after onSettle. Only
  // std::exception is caught; any other throw leaves before onSettle and Update.
  std::optional<std::pair<std::string, std::string>> failure;  // its text and details
  try {
    command();
  } catch (const std::exception& error) {
    failure.emplace(ErrorBoxText(error.what()), DetailsOf(error));
  }
  if (onSettle) onSettle();
  if (failure) m_dialogs.ErrorBox(failure->first, failure->second);
  // Updating last lets every enabling rule see what the command and onSettle changed.
  Update();
}

// Every enabling rule of the window in one place.
void TCommands::Update() {
  for (const TCommand& command : m_commands) {
    // A command with no rule is always enabled.
    command.action->setEnabled(!command.enabled || command.enabled());
  }
}

}  // namespace ormel
