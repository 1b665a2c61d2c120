// The line below the pages: where a save says where it went ("Saved NAME in
// FOLDER", with a button that opens the folder), or a command says what it
// did ("Undid Calculate Materials"). It shortens its text to its width.
#pragma once

#include <QFrame>
#include <QString>
#include <string>
#include <vector>

class QLabel;

namespace ormel {

class TDialogs;

class TStatusLine : public QFrame {
 public:
  TStatusLine(TDialogs& dialogs, const QFont& font, QWidget* parent);

  // The height the window gives it below the pages.
  int DesignedHeight() const { return m_height; }
  // "Saved NAME in FOLDER" for `path`; the button opens `folder`.
  void ShowSaved(const std::string& path, const std::string& folder);
  // "Saved A, B and C in FOLDER" for files saved together in one folder.
  void ShowSaved(const std::vector<std::string>& paths, const std::string& folder);
  void ShowText(const QString& text);
  void HideNotice();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Elide();

  TDialogs& m_dialogs;
  int m_height = 0;
  QFrame* m_notice = nullptr;
  QLabel* m_text = nullptr;
  QWidget* m_openFolder = nullptr;
  std::string m_folder;
  QString m_name;   // of what was saved, or the whole text
  QString m_place;  // the folder it is in; empty for a text of its own
};

}  // namespace ormel
