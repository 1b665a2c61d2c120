// What the window asks of the user, and what it hands to the desktop, behind
// a small interface so that tests can answer in place of a person.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/errors.h"

namespace ormel {

enum class TFileDialogKind { Open, Save };
// The kinds of file the dialogs remember a folder for: levels loaded,
// pictures, and Liero levels saved.
enum class TFileType { Level, Picture, LieroLevel };

// Where a file dialog starts instead of where it would: a folder (used when
// it exists) and a file name in it (each when not empty).
struct TFileStart {
  std::string folder;
  std::string name;
  bool operator==(const TFileStart&) const = default;
};
enum class TMsgIcon { Warning, Information, Stop, Question };
// ReplaceSkipCancel: "Replace all", "Skip existing" and "Cancel", asked once
// for the levels of a pack that already exist.
enum class TMsgButtons { OK, YesNo, ReplaceSkipCancel, YesNoCancel, SaveDiscardCancel };
enum class TMsgAnswer { OK, Yes, No, ReplaceAll, SkipExisting, Cancel, Save, Discard };

// The application title, which is also the caption of the common error box.
inline constexpr const char* kApplicationTitle = "Ormel";

// The filter of the level open dialog: levels, and maps saved as paletted PNGs.
inline constexpr const char* kLevelFilter = "Liero Levels|*.lev|PNG maps|*.png|All files|*.*";

// The text of the common error box: the message, with "." appended when its
// last byte sorts above ".".
inline std::string ErrorBoxText(const std::string& message) { return WithFinalPeriod(message); }

// When the desktop has no program to open a folder or file with.
inline std::string NothingOpensText(const std::string& path) {
  return "No program is set up to open " + path;
}

// How "Save Liero level…" makes the level: in the Options palette, or the
// loaded level's own palette, or one fitted to the level from it (a power
// level), plain or dithered, with or without each pixel's own colour.
struct TLieroSaveChoice {
  bool fitted = false;
  bool dither = false;
  bool ownPalette = false;  // the loaded level's own palette, where it has one
  bool trueColours = false;
};

// What the level a choice makes looks like in the game: its 504 x 350
// indices in the chosen palette, as 0xRRGGBB a pixel, and its report lines.
struct TLieroPreview {
  std::vector<std::uint32_t> pixels;
  std::string report;
};

// What the dialog of "Save Liero level…" offers besides its choices.
struct TLieroSaveOffer {
  bool ownPalette = false;  // the loaded level has a palette of its own
  std::string level;        // which names that palette: "Port.lev"
  std::function<TLieroPreview(const TLieroSaveChoice&)> preview;  // may be empty
};

class TDialogs {
 public:
  virtual ~TDialogs() = default;

  // The small dialog of "Save Liero level…", starting at `last`, offering the
  // loaded level's own palette when it has one and showing the level each
  // choice makes before it is written; nothing when cancelled. Without a
  // person to ask, `last` stands.
  virtual std::optional<TLieroSaveChoice> ChooseLieroSave(const TLieroSaveChoice& last,
                                                          const TLieroSaveOffer& offer) {
    (void)offer;
    return last;
  }

  // Shows the window's one open or save dialog. `filter` ("Name|*.ext|...")
  // replaces the dialog's filter when given; otherwise the last one stays.
  // Returns the chosen file name, or nothing when the user cancelled.
  // The dialog starts in the folder last used for that type of file, with
  // the name last chosen, unless `start` says otherwise. A save dialog adds
  // the extension of its type's files (".lev", else ".png") to a name typed
  // without one.
  virtual std::optional<std::string> ChooseFile(TFileDialogKind kind, TFileType type,
                                                const std::optional<std::string>& filter,
                                                const std::string& title,
                                                const TFileStart& start = {}) = 0;

  // The standard folder dialog, starting at `start`; nothing when cancelled.
  virtual std::optional<std::string> ChooseFolder(const std::string& title,
                                                  const std::string& start) = 0;

  // A message box; "\r" in `text` starts a new line. `details`, when not
  // empty, say what and why below the text in smaller words; "\n" starts a
  // new line there. Closing a Yes/No box without choosing answers No; closing
  // a box with Cancel answers Cancel.
  virtual TMsgAnswer MessageBox(const std::string& caption, TMsgIcon icon, const std::string& text,
                                TMsgButtons buttons, const std::string& details = {}) = 0;

  // The common error box: the application title, the stop icon, OK.
  virtual void ErrorBox(const std::string& text, const std::string& details = {}) = 0;

  // Hands a folder to the file manager, or a file to the program the
  // desktop opens it with; false when the desktop has none.
  virtual bool OpenExternally(const std::string& path) = 0;
};

}  // namespace ormel
