/*
 * Formats a LieroReport as text. A summary line gives the pixels per class and the error figures.
 * Each note is added only when its condition holds. LieroReportText joins the line and the notes
 * with newlines.
 */
#include "convert/liero_report.h"

#include <cstdio>

#include "core/materials.h"

namespace ormel {

namespace {

// Decimal components, such as "255, 128, 0".
std::string ColorText(TColor c) {
  return std::to_string(RedOf(c)) + ", " + std::to_string(GreenOf(c)) + ", " +
         std::to_string(BlueOf(c));
}

}  // namespace

std::string LieroReportLine(const LieroReport& report) {
  char text[256];
  // snprintf never writes past the 256 characters, cutting a longer line short.
  std::snprintf(text, sizeof text,
                "%zu dirt, %zu rock, %zu background, %zu special rock; colour error mean %.1f, "
                "largest %.1f",
                report.pixels[mcDirt], report.pixels[mcRock], report.pixels[mcBackground],
                report.pixels[mcSpecialRock], report.meanError, report.largestError);
  std::string line = text;
  if (report.offMaterialPixels > 0) {
    line += "; " + std::to_string(report.offMaterialPixels) +
            " pixels of no material colour took the nearest";
  }
  // ownColourPixels is set only with true colours, so a present zero still prints "0 pixels carry
  // a colour of their own".
  if (report.ownColourPixels) {
    line += "; " + std::to_string(*report.ownColourPixels) + " pixels carry a colour of their own";
  }
  return line;
}

std::vector<std::string> LieroReportNotes(const LieroReport& report) {
  std::vector<std::string> notes;
  if (report.ownPaletteDropped) {
    notes.push_back(
        "the level had a palette of its own; it is written in the Options palette instead");
  }
  if (report.meanError >= kVisibleColorError) {
    char text[200];
    // With true colours only the games that ignore them show the difference.
    std::snprintf(
        text, sizeof text, "the colours are visibly off%s (mean error %.1f)%s",
        report.ownColourPixels ? " where the true colours are not shown" : "", report.meanError,
        report.fittedPalette
            ? " even in a fitted palette"
            : ": a fitted palette (--power-level, or \"Fit the palette to the level\" in the "
              "window) follows them closer");
    notes.push_back(text);
  }
  constexpr std::size_t kNamed = 4;
  // At most four off colours are named and the rest are summed: six give four notes and "and 2
  // more".
  for (std::size_t i = 0; i < report.offColors.size() && i < kNamed; ++i) {
    const OffColor& off = report.offColors[i];
    char text[200];
    std::snprintf(text, sizeof text, "%zu pixels in %s come out as %s%s, visibly off (error %.1f)",
                  off.pixels, ColorText(off.color).c_str(), ColorText(off.shown).c_str(),
                  off.mixed ? " on average" : "", off.error);
    notes.push_back(text);
  }
  if (report.offColors.size() > kNamed) {
    notes.push_back("and " + std::to_string(report.offColors.size() - kNamed) +
                    " more colours of 1 % of the level or more are visibly off");
  }
  // The fitting suggestion repeats here only when the mean-error note did not give it: off colours
  // exist, the mean is below the threshold, and the palette was not fitted.
  if (!report.offColors.empty() && report.meanError < kVisibleColorError && !report.fittedPalette) {
    notes.push_back(
        "a fitted palette (--power-level, or \"Fit the palette to the level\" in the window) "
        "follows them closer");
  }
  // The order follows movedOff's index, which MakeLieroLevel counts as the Moved reason minus one.
  static const char* const kWhat[] = {"worm-colour entries", "entries the game animates",
                                      "entry 0, the black of the game's screen",
                                      "entries worms walk through"};
  for (std::size_t i = 0; i < report.movedOff.size(); ++i) {
    if (report.movedOff[i] == 0) continue;
    notes.push_back(std::to_string(report.movedOff[i]) + " pixels moved off " + kWhat[i]);
  }
  // These counts are set only by CountGameClassChanges; value_or(0) treats absent and zero alike.
  if (report.madeSolid.value_or(0) > 0) {
    notes.push_back(std::to_string(*report.madeSolid) +
                    " pixels of dirt that worms walked through in the level loaded are solid "
                    "dirt now");
  }
  if (report.madeStatic.value_or(0) > 0) {
    notes.push_back(std::to_string(*report.madeStatic) +
                    " pixels the game animated in the level loaded are static now");
  }
  if (report.levelName.size() > kGameNameLength) {
    notes.push_back("the game keeps " + std::to_string(kGameNameLength) +
                    " characters of a level's name: \"" + report.levelName +
                    "\" plays, but after a restart the game has forgotten it");
  }
  // Every power level gets this note, fitted or carried.
  if (report.powerLevel) {
    notes.push_back(
        "the level carries its palette: the game shows it only with its extensions on (F1 in "
        "lierolibre)");
  }
  return notes;
}

std::string LieroReportText(const LieroReport& report) {
  std::string text = LieroReportLine(report);
  for (const std::string& note : LieroReportNotes(report)) text += "\n" + note;
  return text;
}

}  // namespace ormel
