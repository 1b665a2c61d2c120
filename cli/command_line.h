// The command line of ormel-convert.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "core/game_view.h"

namespace ormel {

// A command line that cannot be run; what() says why.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What the converter is asked to do: convert Liero levels, split LOSP
// levels into their layers, compose one from three pictures, check LOSP
// levels and Liero levels, make Liero levels of LOSP levels or of pictures,
// write the pictures of a blank level to paint, or draw Liero levels as the
// game shows them.
enum class Mode { kConvert, kSplit, kCompose, kCheck, kToLiero, kTemplate, kPreview };

struct CommandLine {
  Mode mode = Mode::kConvert;
  ConvertSettings settings;         // palettePath and seed empty/0 unless given
  std::vector<std::string> levels;  // Liero levels, or LOSP level folders
  // --template: the folder the blank level's pictures go into (then also
  // settings.exportFolder).
  std::optional<std::string> templateFolder;
  std::optional<std::string> name;
  std::optional<std::string> palette;
  std::optional<std::uint32_t> seed;
  std::optional<int> jobs;
  // --preview: the game's settings the levels are drawn with.
  GameViewSettings gameView;
  bool gameViewChanged = false;  // one of --no-shadows, --no-power-palette, --remake given
  bool quiet = false;
  bool help = false;
  bool version = false;
};

// Parses the arguments after the program name as getopt_long does: options
// and levels may come in any order, a long option may be shortened to any
// prefix that names it alone, "--" ends the options; --help or --version
// ends the parsing. Raises UsageError.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// The option that asks for `mode`: "--split"; "" for kConvert.
const char* ModeOption(Mode mode);

}  // namespace ormel
