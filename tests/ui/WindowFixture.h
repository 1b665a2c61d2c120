// What the window tests share: a program folder in a temporary place with
// the real palette and an options file, finding and clicking the window's
// controls by name, the boxes the window shows, and screenshots for a
// person to look at.
#pragma once

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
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

// Writes `widget`, shown, to the screenshot folder as NAME.png, for a person
// to look at; false when it could not.
inline bool SaveScreenshot(QWidget& widget, const QString& name) {
  widget.show();
  const QString folder = ORMEL_SCREENSHOT_DIR;
  return QTest::qWaitForWindowExposed(&widget) && QDir().mkpath(folder) &&
         widget.grab().save(folder + "/" + name + ".png");
}

}  // namespace ormel::test
