// What the window tests share: a program folder in a temporary place with
// the real palette and an options file, finding and clicking the window's
// controls by name, showing a window and waiting for it, dropping files on
// it, the boxes the window shows, and screenshots for a person to look at.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "MainUnit.h"
#include "ScriptedDialogs.h"
#include "test_support.h"

namespace ormel::test {

inline QString Q(const std::string& text) { return QString::fromStdString(text); }

// The options file: the levels folder, the four swatch colours, the palette,
// the background mode and the create-behind-dirt switch.
inline std::string OptionsText(const std::string& lospFolder,
                               const std::string& palette = "Liero.act",
                               const std::string& mode = "0",
                               const std::string& behindDirt = "FALSE") {
  return lospFolder + "\r\n$80A0FF\r\n$8020FF\r\n$000000\r\n$8020FF\r\n" + palette + "\r\n" + mode +
         "\r\n" + behindDirt + "\r\n";
}

// A program folder with the real palette beside it and options naming its
// levels folder, and the dialogs a script answers.
struct ProgramFolder {
  QTemporaryDir dir;
  std::string folder = dir.path().toStdString() + "/";
  std::string levels = folder + "levels";
  TScriptedDialogs dialogs;

  explicit ProgramFolder(bool withPalette = true, bool withOptions = true) {
    if (withPalette) QFile::copy(ORMEL_BIN_DIR "/Liero.act", Q(folder + "Liero.act"));
    if (withOptions) WriteBytes(folder + "ormel.ini", OptionsText(levels));
    QDir().mkpath(Q(levels));
  }
  // The window, not yet shown.
  std::unique_ptr<TOrmelForm> Make() { return std::make_unique<TOrmelForm>(folder, dialogs); }
};

template <typename T = QWidget>
T* Find(QWidget& root, const char* name) {
  T* widget = root.findChild<T*>(name);
  if (!widget) throw std::runtime_error(std::string("no widget ") + name);
  return widget;
}

inline void Click(QWidget& form, const char* name) { Find<QAbstractButton>(form, name)->click(); }

// "Load Liero Level" on `form`, the open dialog answered with `file`
// (nothing: the user cancels it).
inline void LoadLevel(ProgramFolder& program, QWidget& form,
                      const std::optional<std::string>& file) {
  program.dialogs.files.push_back(file);
  Click(form, "LevelLoadButton");
}

inline QString CurrentTab(QWidget& form) {
  return Find<QTabWidget>(form, "Tabs")->currentWidget()->objectName();
}

inline ShownBox ErrorShown(const std::string& text) {
  return {"Ormel", TMsgIcon::Stop, text, TMsgButtons::OK};
}

// The boxes shown, for a failed check's message.
inline std::string BoxesText(const std::vector<ShownBox>& boxes) {
  std::string text;
  for (const ShownBox& box : boxes) text += "[" + box.caption + ": " + box.text + "] ";
  return text;
}

// Shows `widget` and waits until it is on the screen; false when it did not
// come within Qt Test's usual time.
inline bool ShowAndWait(QWidget& widget) {
  widget.show();
  return QTest::qWaitForWindowExposed(&widget);
}

// The same, until it is the active window (it has the keyboard).
inline bool ShowAndActivate(QWidget& widget) {
  widget.show();
  return QTest::qWaitForWindowActive(&widget);
}

// Drags `files` over `window` to the point `at` of its child `on` and drops
// them there, as a file manager does; whether the window took them (false
// when it refused the drag already).
inline bool Drop(QWidget& window, const std::vector<std::string>& files, QWidget& on, QPoint at) {
  QMimeData data;
  QList<QUrl> urls;
  for (const std::string& file : files) urls << QUrl::fromLocalFile(Q(file));
  data.setUrls(urls);
  const QPoint place = on.mapTo(&window, at);
  QDragEnterEvent enter(place, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&window, &enter);
  if (!enter.isAccepted()) return false;
  QDropEvent drop(place, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&window, &drop);
  return drop.isAccepted();
}

// Dropped at (200, 200) of the window.
inline bool Drop(QWidget& window, const std::vector<std::string>& files) {
  return Drop(window, files, window, QPoint(200, 200));
}

// Writes `widget`, shown, to the screenshot folder as NAME.png, for a person
// to look at; false when it could not.
inline bool SaveScreenshot(QWidget& widget, const QString& name) {
  const QString folder = ORMEL_SCREENSHOT_DIR;
  return ShowAndWait(widget) && QDir().mkpath(folder) &&
         widget.grab().save(folder + "/" + name + ".png");
}

}  // namespace ormel::test
