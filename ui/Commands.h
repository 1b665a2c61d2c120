// The window's commands in one table: each row a name (its button's, or for
// a key of the window alone the key's), caption, tooltip and keys, and one
// action a row. The rooms of the window bind what each command does and
// when it is enabled; the enabling is set in one place, Update. A button
// shows its command's action, so that a key never runs a command whose
// button is disabled.
#pragma once

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QRect>
#include <functional>
#include <string>
#include <vector>

class QAction;
class QPushButton;
class QWidget;

namespace ormel {

class TDialogs;

struct TCommandRow {
  const char* name;  // of its button, or of a key of the window alone (ending in "Key")
  const char* caption;
  const char* toolTip;
  QList<QKeySequence> keys;
  const char* fullName = nullptr;  // the command's name where the caption is shorter
  bool dispatched = true;          // false: the key works on the window alone, not a command
};

// Every row, the layers' Load, Save and Edit from the layer pages' designs;
// the window's own keys, which no button shows, come last.
const std::vector<TCommandRow>& CommandRows();

class TCommands : public QObject {
 public:
  using Handler = std::function<void()>;
  using Rule = std::function<bool()>;

  // The actions belong to `window`, which takes their keys.
  TCommands(QWidget& window, TDialogs& dialogs);

  // What the command `name` does, and when it is enabled (always without a rule).
  void Bind(const char* name, Handler handler, Rule enabled = {});
  QAction* Action(const char* name) const;
  // The button of a command: it shows the command's caption and tooltip, is
  // enabled exactly while the command is, and triggers it.
  QPushButton* AddButton(QWidget* parent, const char* name, QRect geometry) const;

  // Runs one command; an error it raises ends it and shows in the error box.
  // `onStart` runs before it, `onSettle` after it whether it failed or not
  // (and before its error is shown), then the enabling rules.
  void Dispatch(const Handler& command);
  void Update();
  Handler onStart;
  Handler onSettle;

 private:
  struct TCommand {
    QAction* action;
    Handler handler;
    Rule enabled;
  };
  std::size_t IndexOf(const char* name) const;

  TDialogs& m_dialogs;
  std::vector<TCommand> m_commands;  // in the order of CommandRows()
};

}  // namespace ormel
