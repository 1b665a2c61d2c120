// Dialogs answered from a script: file names and answers come from queues,
// and every box and dialog set-up is recorded for the test to check.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Dialogs.h"

namespace ormel {

struct ShownBox {
  std::string caption;
  TMsgIcon icon;
  std::string text;
  TMsgButtons buttons;
  bool operator==(const ShownBox&) const = default;
};

struct DialogSetup {
  TFileDialogKind kind;
  TFileType type;
  std::optional<std::string> filter;  // nothing: the last filter stays
  std::string title;
  TFileStart start{};  // where it was asked to start
  bool operator==(const DialogSetup&) const = default;
};

class TScriptedDialogs : public TDialogs {
 public:
  std::deque<std::optional<std::string>> files;  // nothing: the user cancels
  std::deque<TMsgAnswer> answers;                // for boxes with a choice
  std::vector<DialogSetup> setups;
  std::vector<ShownBox> boxes;
  std::vector<std::string> details;       // the details of each box, in the order of `boxes`
  std::vector<std::string> folderStarts;  // where each folder dialog started
  std::vector<std::string> opened;        // handed to the desktop
  bool canOpen = true;                    // the desktop has a program for it
  int unscripted = 0;                     // questions asked with nothing left in the queue

  // Answers "Save Liero level…" when set (a test may show the real dialog);
  // otherwise the last choice stands.
  std::function<std::optional<TLieroSaveChoice>(const TLieroSaveChoice&, const TLieroSaveOffer&)>
      lieroSave;

  std::optional<TLieroSaveChoice> ChooseLieroSave(const TLieroSaveChoice& last,
                                                  const TLieroSaveOffer& offer) override {
    return lieroSave ? lieroSave(last, offer) : last;
  }

  void ClearBoxes() {
    boxes.clear();
    details.clear();
  }

  std::optional<std::string> ChooseFile(TFileDialogKind kind, TFileType type,
                                        const std::optional<std::string>& filter,
                                        const std::string& title,
                                        const TFileStart& start) override {
    setups.push_back({kind, type, filter, title, start});
    return NextFile();
  }

  // Answered from `files` too.
  std::optional<std::string> ChooseFolder(const std::string&, const std::string& start) override {
    folderStarts.push_back(start);
    return NextFile();
  }

  bool OpenExternally(const std::string& path) override {
    opened.push_back(path);
    return canOpen;
  }

  TMsgAnswer MessageBox(const std::string& caption, TMsgIcon icon, const std::string& text,
                        TMsgButtons buttons, const std::string& boxDetails = {}) override {
    boxes.push_back({caption, icon, text, buttons});
    details.push_back(boxDetails);
    if (buttons == TMsgButtons::OK) return TMsgAnswer::OK;
    if (answers.empty()) {
      ++unscripted;
      return buttons == TMsgButtons::YesNo ? TMsgAnswer::No : TMsgAnswer::Cancel;
    }
    const TMsgAnswer answer = answers.front();
    answers.pop_front();
    return answer;
  }

  void ErrorBox(const std::string& text, const std::string& boxDetails = {}) override {
    boxes.push_back({kApplicationTitle, TMsgIcon::Stop, text, TMsgButtons::OK});
    details.push_back(boxDetails);
  }

 private:
  std::optional<std::string> NextFile() {
    if (files.empty()) {
      ++unscripted;
      return std::nullopt;
    }
    auto file = files.front();
    files.pop_front();
    return file;
  }
};

}  // namespace ormel
