#include "convert/liero_report.h"

#include <cstdio>

#include "core/materials.h"

namespace ormel {

std::string LieroReportLine(const LieroReport& report) {
  char text[256];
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
  static const char* const kWhat[] = {"worm-colour entries", "entries the game animates",
                                      "entry 0, the black of the game's screen",
                                      "entries worms walk through"};
  for (std::size_t i = 0; i < report.movedOff.size(); ++i) {
    if (report.movedOff[i] == 0) continue;
    notes.push_back(std::to_string(report.movedOff[i]) + " pixels moved off " + kWhat[i]);
  }
  return notes;
}

std::string LieroReportText(const LieroReport& report) {
  std::string text = LieroReportLine(report);
  for (const std::string& note : LieroReportNotes(report)) text += "\n" + note;
  return text;
}

}  // namespace ormel
