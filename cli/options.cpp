/*
 * Holds the converter's table of options and turns it into help text. Each entry has a short
 * letter (0 for none), a long name, the name of its value (null when it takes none), help text,
 * and a function that stores the value into a CommandLine. Options() hands the table out as a
 * span, and OptionsHelp() lays out the same entries, so help and parsing cannot drift apart.
 * Options that choose a mode all go through SetMode, so that two different modes refuse each
 * other. Values that fail their checks raise UsageError.
 */
#include "cli/options.h"

#include <charconv>
#include <cstdint>
#include <optional>

#include "cli/command_line.h"
#include "convert/batch.h"

namespace ormel {

namespace {

// A whole decimal number in [low, high]; nothing else, no sign, no spaces.
template <typename T>
std::optional<T> ParseNumber(const std::string& text, T low, T high) {
  // The number is read as unsigned long long whatever T is; it is narrowed to T only after the
  // range check.
  unsigned long long value = 0;
  const char* end = text.data() + text.size();
  // Empty text, and any text not starting with a digit, is refused here: "-1", "+5" and " 5" never
  // reach from_chars.
  if (text.empty() || text[0] < '0' || text[0] > '9') return std::nullopt;
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // A value too big for unsigned long long sets ec; ptr short of the end refuses trailing text,
  // such as "12x" or "4 ".
  if (ec != std::errc() || ptr != end) return std::nullopt;
  // Both bounds are compared as unsigned long long. For -j, with low 1 and high 1024, "0" and
  // "1025" give nullopt, while "8" passes.
  if (value < static_cast<unsigned long long>(low) ||
      value > static_cast<unsigned long long>(high)) {
    return std::nullopt;
  }
  // The value lies within [low, high] of T here, so the cast keeps it.
  return static_cast<T>(value);
}

// The mode "Create" draws in; none for "calculate".
std::optional<BackgroundMode> ParseMode(const std::string& text) {
  // "calculate" is the default and is stored as an empty createBackground. Names match exactly, so
  // "Fine" is an unknown mode.
  if (text == "calculate") return std::nullopt;
  if (text == "coarse") return BackgroundMode::kCoarse;
  if (text == "fine") return BackgroundMode::kFine;
  throw UsageError("unknown background mode '" + text + "' (calculate, coarse or fine)");
}

// kConvert is the starting mode, so the first mode option always replaces it. Giving the same mode
// twice is accepted.
void SetMode(CommandLine& line, Mode mode) {
  // Two different modes raise an error naming both, e.g. "--split and --check cannot go together".
  // That text comes from ModeOption of the mode already set and of the new one.
  if (line.mode != Mode::kConvert && line.mode != mode) {
    throw UsageError(std::string(ModeOption(line.mode)) + " and " + ModeOption(mode) +
                     " cannot go together");
  }
  line.mode = mode;
}

using Line = CommandLine&;
using Value = const std::string&;

// Entries are listed in the order OptionsHelp prints them. A value option given twice keeps its
// last value, because each function assigns rather than adds.
constexpr Option kOptions[] = {
    {'o', "out", "DIR",
     "the LOSP levels folder to write into (required);\n"
     "with --to-liero, the folder the Liero levels\n"
     "go into",
     [](Line c, Value v) { c.settings.outputFolder = v; }},
    {'p', "palette", "FILE",
     "palette file (default: Liero.act beside the\n"
     "program, else the one installed with it);\n"
     "with --to-liero also a .lev with a palette\n"
     "of its own, which the levels written carry",
     [](Line c, Value v) { c.palette = v; }},
    {'n', "name", "NAME",
     "level name; only with one LEVEL (default: the\n"
     "LEVEL file's name without its extension)",
     [](Line c, Value v) { c.name = v; }},
    {'b', "background", "MODE", "calculate (default), coarse or fine",
     [](Line c, Value v) { c.settings.createBackground = ParseMode(v); }},
    {'d', "behind-dirt", nullptr,
     "with calculate: fill dug dirt with random\n"
     "background shades",
     [](Line c, Value) { c.settings.behindDirt = true; }},
    {0, "materials-as-played", nullptr,
     "the entries worms walk through in the game\n"
     "(1-2, 77-79 and 130) become background: cut\n"
     "from the level layer, in the background layer\n"
     "with their colours, background in the\n"
     "materials, so that worms walk through them in\n"
     "LOSP too",
     [](Line c, Value) { c.settings.materialsAsPlayed = true; }},
    {'s', "seed", "N",
     "initial random state, 0 to 4294967295\n"
     "(default: the time of day in milliseconds)",
     [](Line c, Value v) {
       // ReadSeed's empty result becomes a usage error that names the allowed range, so a bad seed
       // never reaches CommandLine::seed.
       c.seed = ReadSeed(v);
       if (!c.seed) throw UsageError(std::string("the seed must be ") + kSeedRangeText);
     }},
    {0, "level-picture", "FILE",
     "take the level layer from a picture file\n"
     "instead of rendering it; only with one LEVEL",
     [](Line c, Value v) { c.settings.pictures[LayerId::kLevel] = v; }},
    {0, "background-picture", "FILE", "the same for the background layer",
     [](Line c, Value v) { c.settings.pictures[LayerId::kBackground] = v; }},
    {0, "materials-picture", "FILE", "the same for the materials layer",
     [](Line c, Value v) { c.settings.pictures[LayerId::kMaterials] = v; }},
    {'e', "export-layers", "DIR",
     "also save the three layers, before composing,\n"
     "as DIR/NAME-level.EXT, DIR/NAME-background.EXT\n"
     "and DIR/NAME-materials.EXT (EXT: bmp, png, ico,\n"
     "emf or wmf, by the kind of picture each layer\n"
     "holds)",
     [](Line c, Value v) { c.settings.exportFolder = v; }},
    {'f', "force", nullptr,
     "overwrite an existing level folder (or Liero\n"
     "level, or pictures), and replace read-only\n"
     "files there and among the exported layers, as\n"
     "cp -f does",
     [](Line c, Value) { c.settings.overwrite = true; }},
    {'j', "jobs", "N",
     "levels converted at once (default: the number\n"
     "of processors; more than 4 a processor, or\n"
     "than memory holds, is lowered)",
     [](Line c, Value v) {
       // 1 to 1024 is only the accepted range. Run's Jobs step may still lower the count to what
       // the machine holds of the batch, and then prints a note.
       c.jobs = ParseNumber<int>(v, 1, 1024);
       if (!c.jobs) throw UsageError("the number of jobs must be a number from 1 to 1024");
     }},
    {'q', "quiet", nullptr, "no progress output", [](Line c, Value) { c.quiet = true; }},
    {0, "split", nullptr,
     "write the three layers of each LOSPLEVEL as\n"
     "DIR/NAME-level.png, DIR/NAME-background.png\n"
     "and DIR/NAME-materials.png (-e DIR), in the\n"
     "PNG form of Level.png",
     [](Line c, Value) { SetMode(c, Mode::kSplit); }},
    {0, "compose", nullptr,
     "make the LOSP level NAME in the -o folder\n"
     "(default: the current folder) from the three\n"
     "picture options alone; pictures of another\n"
     "size than 504 x 350 are clipped or padded,\n"
     "with a warning",
     [](Line c, Value) { SetMode(c, Mode::kCompose); }},
    {0, "check", nullptr,
     "say for each LOSPLEVEL \"ok\" or what is wrong\n"
     "with it, and for each Liero level (known by\n"
     "its content) \"ok\" or each thing a level\n"
     "maker should know of it in the game, with a\n"
     "count and where: pixels that play otherwise\n"
     "than they look, show the worms' colours or\n"
     "change colour, a palette that changes the\n"
     "game's own entries or that the browser remake\n"
     "ignores, true colours the classic game\n"
     "ignores, dropped colour ramps, a name longer\n"
     "than the 8 characters the game keeps (-p: the\n"
     "game's palette)",
     [](Line c, Value) { SetMode(c, Mode::kCheck); }},
    {0, "preview", "DIR",
     "write DIR/NAME-game.png of each Liero LEVEL:\n"
     "the level as the game shows it (504 x 350),\n"
     "as the Debian clone does by default: shaded\n"
     "as the game shades a level it loads, a power\n"
     "level in its own palette, the worms' colours\n"
     "on their entries, colour animation at its\n"
     "first frame (-p: the game's palette)",
     [](Line c, Value v) {
       // --preview takes its folder as the output folder, so PrepareSettings creates it as the
       // "output folder", and the previews are written there.
       SetMode(c, Mode::kPreview);
       c.settings.outputFolder = v;
     }},
    {0, "no-shadows", nullptr,
     "with --preview: as the game shows it with its\n"
     "shadow option off",
     [](Line c, Value) {
       // gameViewChanged records that one of the three view options was given, whatever value it
       // set. The same holds for the next two entries.
       c.gameView.shadows = false;
       c.gameViewChanged = true;
     }},
    {0, "no-power-palette", nullptr,
     "with --preview: every level in the game's\n"
     "palette, as with the game's extensions off",
     [](Line c, Value) {
       c.gameView.powerPalette = false;
       c.gameViewChanged = true;
     }},
    {0, "remake", nullptr,
     "with --preview: as the free remake shows it,\n"
     "pixels' own colours (a MODERNLV block) shown",
     [](Line c, Value) {
       c.gameView.remake = true;
       c.gameViewChanged = true;
     }},
    {0, "to-liero", nullptr,
     "write the Liero level DIR/NAME.lev of each\n"
     "LOSPLEVEL (NAME: its folder's name), of each\n"
     "NAME of a PICTUREFOLDER that holds\n"
     "NAME-level.png, NAME-background.png and\n"
     "NAME-materials.png (as --split names them;\n"
     ".bmp or .ico pictures too), or of the three\n"
     "picture options: each pixel's class comes\n"
     "from the materials layer, its index is the\n"
     "entry nearest to its colour among those the\n"
     "game plays as that class (palette: -p)",
     [](Line c, Value) { SetMode(c, Mode::kToLiero); }},
    {0, "power-level", nullptr,
     "with --to-liero: fit the palette to the level\n"
     "and write it into the file (a power level);\n"
     "entry 0, the worm and animated entries and\n"
     "those the game draws shells, blood and\n"
     "bullets with keep their colours",
     [](Line c, Value) { c.settings.liero.fittedPalette = true; }},
    {0, "dither", nullptr,
     "with --to-liero: error diffusion within each\n"
     "material class, among the three entries\n"
     "nearest each pixel's colour",
     [](Line c, Value) { c.settings.liero.dither = true; }},
    {0, "true-colour", nullptr,
     "with --to-liero: also write each pixel's own\n"
     "colour into the file (about 1 MB instead of\n"
     "177 KB), which the free remake shows; the\n"
     "classic game and its clones ignore it and\n"
     "show the palette's colours",
     [](Line c, Value) { c.settings.liero.trueColours = true; }},
    {0, "indexed-png", nullptr,
     "with --to-liero: also write DIR/NAME.png, the\n"
     "level as a paletted PNG",
     [](Line c, Value) { c.settings.indexedPng = true; }},
    {0, "template", "DIR",
     "write the three pictures of a blank level to\n"
     "paint: DIR/NAME-level.png, NAME-background.png\n"
     "and NAME-materials.png (NAME: -n, default\n"
     "blank), dirt all over in the colours of the\n"
     "palette (-p, as above), the materials in the\n"
     "exact dirt colour",
     [](Line c, Value v) {
       // The folder goes to templateFolder only. settings.exportFolder is left as the other
       // options set it.
       SetMode(c, Mode::kTemplate);
       c.templateFolder = v;
     }},
    {'h', "help", nullptr, "this text", [](Line c, Value) { c.help = true; }},
    {0, "version", nullptr, "the program's version", [](Line c, Value) { c.version = true; }},
};

// Where each option's help starts: after "  -o, --out DIR" and a space.
constexpr std::size_t kHelpColumn = 32;

}  // namespace

// The span views the static table, so it stays valid for the whole run.
std::span<const Option> Options() { return kOptions; }

// Each option becomes one label such as "  -o, --out DIR" (15 characters), padded with spaces to
// kHelpColumn (32), followed by its help. An option without a letter gets six spaces instead of
// "-x, ". For example, "      --background-picture FILE" is 31 characters long and gets one space
// of padding.
std::string OptionsHelp() {
  std::string text;
  for (const Option& option : kOptions) {
    std::string label =
        option.shortName ? std::string("  -") + option.shortName + ", --" : std::string("      --");
    label += option.longName;
    if (option.value) label += std::string(" ") + option.value;
    // A label too long for its column has its help start on the next line.
    text += label.size() < kHelpColumn ? label + std::string(kHelpColumn - label.size(), ' ')
                                       : label + "\n" + std::string(kHelpColumn, ' ');
    // After each newline in the help text, 32 spaces are added so that the continued lines line up
    // under the first. The help strings end without a newline, and the '\n' added after the loop
    // ends each option's entry.
    for (const char* c = option.help; *c; ++c) {
      text += *c;
      if (*c == '\n') text += std::string(kHelpColumn, ' ');
    }
    text += '\n';
  }
  return text;
}

}  // namespace ormel
