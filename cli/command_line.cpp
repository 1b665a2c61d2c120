#include "cli/command_line.h"

#include <charconv>
#include <cstdint>
#include <functional>
#include <limits>

#include "convert/batch.h"
#include "convert/convert.h"

namespace ormel {

namespace {

struct OptionSpec {
  char shortName;  // 0: long form only
  const char* longName;
  bool takesValue;
  std::function<void(CommandLine&, const std::string&)> apply;
};

// A whole decimal number in [low, high]; nothing else, no sign, no spaces.
template <typename T>
std::optional<T> ParseNumber(const std::string& text, T low, T high) {
  unsigned long long value = 0;
  const char* end = text.data() + text.size();
  if (text.empty() || text[0] < '0' || text[0] > '9') return std::nullopt;
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  if (value < static_cast<unsigned long long>(low) ||
      value > static_cast<unsigned long long>(high)) {
    return std::nullopt;
  }
  return static_cast<T>(value);
}

// The mode "Create" draws in; none for "calculate".
std::optional<BackgroundMode> ParseMode(const std::string& text) {
  if (text == "calculate") return std::nullopt;
  if (text == "coarse") return BackgroundMode::kCoarse;
  if (text == "fine") return BackgroundMode::kFine;
  throw UsageError("unknown background mode '" + text + "' (calculate, coarse or fine)");
}

const char* ModeOption(Mode mode) {
  switch (mode) {
    case Mode::kSplit:
      return "--split";
    case Mode::kCompose:
      return "--compose";
    case Mode::kCheck:
      return "--check";
    case Mode::kToLiero:
      return "--to-liero";
    case Mode::kTemplate:
      return "--template";
    case Mode::kConvert:
      break;
  }
  return "";
}

void SetMode(CommandLine& line, Mode mode) {
  if (line.mode != Mode::kConvert && line.mode != mode) {
    throw UsageError(std::string(ModeOption(line.mode)) + " and " + ModeOption(mode) +
                     " cannot go together");
  }
  line.mode = mode;
}

const std::vector<OptionSpec>& Options() {
  static const std::vector<OptionSpec> options{
      {'o', "out", true, [](CommandLine& c, const std::string& v) { c.settings.outputFolder = v; }},
      {'p', "palette", true, [](CommandLine& c, const std::string& v) { c.palette = v; }},
      {'n', "name", true, [](CommandLine& c, const std::string& v) { c.name = v; }},
      {'b', "background", true,
       [](CommandLine& c, const std::string& v) { c.settings.createBackground = ParseMode(v); }},
      {'d', "behind-dirt", false,
       [](CommandLine& c, const std::string&) { c.settings.behindDirt = true; }},
      {'s', "seed", true,
       [](CommandLine& c, const std::string& v) {
         c.seed = ReadSeed(v);
         if (!c.seed) throw UsageError(std::string("the seed must be ") + kSeedRangeText);
       }},
      {0, "level-picture", true,
       [](CommandLine& c, const std::string& v) { c.settings.levelPicture = v; }},
      {0, "background-picture", true,
       [](CommandLine& c, const std::string& v) { c.settings.backgroundPicture = v; }},
      {0, "materials-picture", true,
       [](CommandLine& c, const std::string& v) { c.settings.materialsPicture = v; }},
      {'e', "export-layers", true,
       [](CommandLine& c, const std::string& v) { c.settings.exportFolder = v; }},
      {'f', "force", false,
       [](CommandLine& c, const std::string&) { c.settings.overwrite = true; }},
      {'j', "jobs", true,
       [](CommandLine& c, const std::string& v) {
         c.jobs = ParseNumber<int>(v, 1, 1024);
         if (!c.jobs) throw UsageError("the number of jobs must be a number from 1 to 1024");
       }},
      {'q', "quiet", false, [](CommandLine& c, const std::string&) { c.quiet = true; }},
      {0, "split", false, [](CommandLine& c, const std::string&) { SetMode(c, Mode::kSplit); }},
      {0, "compose", false, [](CommandLine& c, const std::string&) { SetMode(c, Mode::kCompose); }},
      {0, "check", false, [](CommandLine& c, const std::string&) { SetMode(c, Mode::kCheck); }},
      {0, "to-liero", false,
       [](CommandLine& c, const std::string&) { SetMode(c, Mode::kToLiero); }},
      {0, "template", true,
       [](CommandLine& c, const std::string& v) {
         SetMode(c, Mode::kTemplate);
         c.templateFolder = v;
       }},
      {0, "power-level", false,
       [](CommandLine& c, const std::string&) { c.settings.liero.fittedPalette = true; }},
      {0, "dither", false,
       [](CommandLine& c, const std::string&) { c.settings.liero.dither = true; }},
      {0, "true-colour", false,
       [](CommandLine& c, const std::string&) { c.settings.liero.trueColours = true; }},
      {0, "indexed-png", false,
       [](CommandLine& c, const std::string&) { c.settings.indexedPng = true; }},
      {'h', "help", false, [](CommandLine& c, const std::string&) { c.help = true; }},
      {0, "version", false, [](CommandLine& c, const std::string&) { c.version = true; }},
  };
  return options;
}

const OptionSpec& FindLong(const std::string& name) {
  for (const OptionSpec& spec : Options()) {
    if (name == spec.longName) return spec;
  }
  throw UsageError("unknown option '--" + name + "'");
}

const OptionSpec& FindShort(char name) {
  for (const OptionSpec& spec : Options()) {
    if (spec.shortName != 0 && spec.shortName == name) return spec;
  }
  throw UsageError(std::string("unknown option '-") + name + "'");
}

// The value of an option: the rest of its argument, or else the next one.
std::string TakeValue(const std::string& shown, std::optional<std::string> attached,
                      const std::vector<std::string>& args, std::size_t& i) {
  if (attached) return *attached;
  if (i + 1 >= args.size()) throw UsageError("option '" + shown + "' needs a value");
  return args[++i];
}

// "--name" or "--name=value" at args[i].
void ParseLong(CommandLine& line, const std::vector<std::string>& args, std::size_t& i) {
  const std::string body = args[i].substr(2);
  const std::size_t eq = body.find('=');
  const OptionSpec& spec = FindLong(body.substr(0, eq));
  const std::string shown = std::string("--") + spec.longName;
  std::optional<std::string> attached;
  if (eq != std::string::npos) attached = body.substr(eq + 1);
  if (!spec.takesValue) {
    if (attached) throw UsageError("option '" + shown + "' takes no value");
    spec.apply(line, {});
    return;
  }
  spec.apply(line, TakeValue(shown, attached, args, i));
}

// "-abc" or "-oDIR" at args[i].
void ParseShort(CommandLine& line, const std::vector<std::string>& args, std::size_t& i) {
  const std::string arg = args[i];
  for (std::size_t k = 1; k < arg.size(); ++k) {
    const OptionSpec& spec = FindShort(arg[k]);
    if (!spec.takesValue) {
      spec.apply(line, {});
      continue;
    }
    std::optional<std::string> attached;
    if (k + 1 < arg.size()) attached = arg.substr(k + 1);
    spec.apply(line, TakeValue(std::string("-") + arg[k], attached, args, i));
    return;
  }
}

bool AnyPicture(const ConvertSettings& s) {
  return !s.levelPicture.empty() || !s.backgroundPicture.empty() || !s.materialsPicture.empty();
}

// The options of a Liero level's conversion, which the other modes do not take.
void RefuseConversionOptions(const CommandLine& line) {
  const ConvertSettings& s = line.settings;
  const std::string mode = ModeOption(line.mode);
  if (line.palette || s.createBackground || s.behindDirt || line.seed || line.jobs) {
    throw UsageError(mode + " takes none of -p, -b, -d, -s and -j");
  }
  if (line.mode != Mode::kCompose && (line.name || AnyPicture(s))) {
    throw UsageError(mode + " takes neither --name nor a picture option");
  }
}

// --to-liero: from LOSP levels, or from the three pictures and a name.
void CheckToLiero(const CommandLine& line) {
  const ConvertSettings& s = line.settings;
  if (s.createBackground || s.behindDirt || line.seed) {
    throw UsageError("--to-liero takes none of -b, -d and -s");
  }
  if (!s.exportFolder.empty()) throw UsageError("--to-liero takes no --export-layers");
  if (s.outputFolder.empty()) throw UsageError("--to-liero needs the output folder (--out DIR)");
  if (!AnyPicture(s)) {
    if (line.levels.empty()) throw UsageError("no LOSP level folder given");
    if (line.name && line.levels.size() > 1)
      throw UsageError("--name goes with one LOSPLEVEL only");
    return;
  }
  if (!line.levels.empty()) throw UsageError("--to-liero takes LOSP levels or pictures, not both");
  if (s.levelPicture.empty() || s.backgroundPicture.empty() || s.materialsPicture.empty()) {
    throw UsageError(
        "--to-liero from pictures needs --level-picture, --background-picture and "
        "--materials-picture");
  }
  if (!line.name) throw UsageError("--to-liero from pictures needs the level name (--name NAME)");
}

// --template DIR: only the palette, the name, -f and -q go with it.
void CheckTemplate(CommandLine& line) {
  ConvertSettings& s = line.settings;
  if (s.createBackground || s.behindDirt || line.seed || line.jobs) {
    throw UsageError("--template takes none of -b, -d, -s and -j");
  }
  if (!s.outputFolder.empty() || !s.exportFolder.empty() || AnyPicture(s)) {
    throw UsageError("--template takes none of -o, -e and the picture options");
  }
  if (!line.levels.empty()) throw UsageError("--template takes no LEVEL");
  if (line.templateFolder->empty()) throw UsageError("--template needs a folder");
  s.exportFolder = *line.templateFolder;
  if (!line.name) line.name = kTemplateName;
}

void CheckOtherMode(CommandLine& line) {
  if (line.mode == Mode::kToLiero) {
    CheckToLiero(line);
    return;
  }
  if (line.mode == Mode::kTemplate) {
    CheckTemplate(line);
    return;
  }
  RefuseConversionOptions(line);
  ConvertSettings& s = line.settings;
  switch (line.mode) {
    case Mode::kSplit:
      if (s.exportFolder.empty()) throw UsageError("--split needs the layer folder (-e DIR)");
      if (!s.outputFolder.empty()) throw UsageError("--split takes no --out");
      if (line.levels.empty()) throw UsageError("no LOSP level folder given");
      return;
    case Mode::kCompose:
      if (!line.name) throw UsageError("--compose needs the level name (--name NAME)");
      if (s.levelPicture.empty() || s.backgroundPicture.empty() || s.materialsPicture.empty()) {
        throw UsageError(
            "--compose needs --level-picture, --background-picture and --materials-picture");
      }
      if (!line.levels.empty()) throw UsageError("--compose takes no LEVEL");
      if (!s.exportFolder.empty()) throw UsageError("--compose takes no --export-layers");
      if (s.outputFolder.empty()) s.outputFolder.push_back('.');  // the current folder
      return;
    case Mode::kCheck:
      if (!s.outputFolder.empty() || !s.exportFolder.empty() || s.overwrite) {
        throw UsageError("--check takes none of -o, -e and -f");
      }
      if (line.levels.empty()) throw UsageError("no LOSP level folder given");
      return;
    case Mode::kConvert:
    case Mode::kToLiero:
    case Mode::kTemplate:
      break;
  }
}

// The rules between options that no single option can check.
void CheckCombination(CommandLine& line) {
  const ConvertSettings& back = line.settings;
  if (line.mode != Mode::kToLiero && (back.liero.fittedPalette || back.liero.dither ||
                                      back.liero.trueColours || back.indexedPng)) {
    throw UsageError(
        "--power-level, --dither, --true-colour and --indexed-png go with --to-liero only");
  }
  if (line.mode != Mode::kConvert) {
    CheckOtherMode(line);
    return;
  }
  const ConvertSettings& s = line.settings;
  if (s.outputFolder.empty()) throw UsageError("the output folder (--out DIR) is required");
  if (line.levels.empty()) throw UsageError("no LEVEL given");
  if (line.levels.size() > 1) {
    if (line.name) throw UsageError("--name goes with one LEVEL only");
    if (AnyPicture(s)) {
      throw UsageError("a picture option goes with one LEVEL only");
    }
  }
  if (s.behindDirt && s.createBackground) {
    throw UsageError("--behind-dirt goes with --background calculate only");
  }
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      line.levels.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg[1] == '-') {
      ParseLong(line, args, i);
    } else {
      ParseShort(line, args, i);
    }
    // As the system's tools do: what follows --help or --version is not read.
    if (line.help || line.version) return line;
  }
  CheckCombination(line);
  return line;
}

std::string UsageText(bool swatches) {
  std::string text = R"(Usage: ormel-convert [OPTIONS] LEVEL...
       ormel-convert --split -e DIR [-f] [-q] LOSPLEVEL...
       ormel-convert --compose -n NAME --level-picture FILE
                     --background-picture FILE --materials-picture FILE
                     [-o DIR] [-f] [-q]
       ormel-convert --check LOSPLEVEL...
       ormel-convert --to-liero -o DIR [-p FILE] [--power-level] [--dither]
                     [--true-colour] [--indexed-png] [-f] [-q] [-j N]
                     LOSPLEVEL...
       ormel-convert --to-liero -o DIR [...] PICTUREFOLDER...
       ormel-convert --to-liero -o DIR [...] -n NAME --level-picture FILE
                     --background-picture FILE --materials-picture FILE
       ormel-convert --template DIR [-n NAME] [-p FILE] [-f] [-q]
Converts Liero levels (.lev files, or paletted PNG maps) into LOSP levels: one
folder per level, holding NAME.lev and Level.png, inside the LOSP levels
folder. Goes back from a LOSP level (its folder, or its map file) to its three
layers, makes one from three pictures, checks LOSP levels, makes Liero levels
of LOSP levels or of pictures, and writes the pictures of a blank level to
paint.

  -o, --out DIR                 the LOSP levels folder to write into (required);
                                with --to-liero, the folder the Liero levels
                                go into
  -p, --palette FILE            palette file (default: Liero.act beside the
                                program, else the one installed with it);
                                with --to-liero also a .lev with a palette
                                of its own, which the levels written carry
  -n, --name NAME               level name; only with one LEVEL (default: the
                                LEVEL file's name without its extension)
  -b, --background MODE         calculate (default), coarse or fine
  -d, --behind-dirt             with calculate: fill dug dirt with random
                                background shades
  -s, --seed N                  initial random state, 0 to 4294967295
                                (default: the time of day in milliseconds)
      --level-picture FILE      take the level layer from a picture file
                                instead of rendering it; only with one LEVEL
      --background-picture FILE the same for the background layer
      --materials-picture FILE  the same for the materials layer
  -e, --export-layers DIR       also save the three layers, before composing,
                                as DIR/NAME-level.EXT, DIR/NAME-background.EXT
                                and DIR/NAME-materials.EXT (EXT: bmp, png, ico,
                                emf or wmf, by the kind of picture each layer
                                holds)
  -f, --force                   overwrite an existing level folder, and replace
                                read-only files there and among the exported
                                layers, as cp -f does
  -j, --jobs N                  levels converted at once (default: the number
                                of processors; more than 4 a processor, or
                                than memory holds, is lowered)
  -q, --quiet                   no progress output
      --split                   write the three layers of each LOSPLEVEL as
                                DIR/NAME-level.png, DIR/NAME-background.png
                                and DIR/NAME-materials.png (-e DIR), in the
                                PNG form of Level.png
      --compose                 make the LOSP level NAME in the -o folder
                                (default: the current folder) from the three
                                picture options alone; pictures of another
                                size than 504 x 350 are clipped or padded,
                                with a warning
      --check                   say for each LOSPLEVEL "ok" or what is wrong
                                with it
      --to-liero                write the Liero level DIR/NAME.lev of each
                                LOSPLEVEL (NAME: its folder's name), of each
                                NAME of a PICTUREFOLDER that holds
                                NAME-level.png, NAME-background.png and
                                NAME-materials.png (as --split names them;
                                .bmp or .ico pictures too), or of the three
                                picture options: each pixel's class comes
                                from the materials layer, its index is the
                                entry nearest to its colour among those the
                                game plays as that class (palette: -p)
      --power-level             with --to-liero: fit the palette to the level
                                and write it into the file (a power level);
                                entry 0 and the worm and animated entries
                                keep their colours
      --dither                  with --to-liero: error diffusion within each
                                material class
      --true-colour             with --to-liero: also write each pixel's own
                                colour into the file (about 1 MB instead of
                                177 KB), which the free remake shows; the
                                classic game and its clones ignore it and
                                show the palette's colours
      --indexed-png             with --to-liero: also write DIR/NAME.png, the
                                level as a paletted PNG
      --template DIR            write the three pictures of a blank level to
                                paint: DIR/NAME-level.png, NAME-background.png
                                and NAME-materials.png (NAME: -n, default
                                blank), dirt all over in the colours of the
                                palette (-p, as above), the materials in the
                                exact dirt colour
  -h, --help                    this text
      --version                 the program's version

The materials layer is painted in three flat colours (red, green, blue);
any other colour counts as the nearest of them:
@dirt        255 160 128  #FFA080
@rock        255  32 128  #FF2080  (also special rock)
@background    0   0   0  #000000

The output folder and the layer folder are created when missing. A level
folder that exists is left as it is unless -f is given, or it holds no
Level.png (an earlier run did not finish it). With --to-liero, existing
files are left unless -f is given, and DIR may not be the LOSP level's own
folder (its map file is NAME.lev too).

Exit status: 0 when every level was written (split, sound), 1 when any failed
or already existed (or is not sound), 2 for a usage error (also a palette or
picture file that cannot be read, or an output folder that cannot be created:
no level is converted then).

Examples:
  ormel-convert -o ~/LOSP/Levels levels/*.lev
      converts a level pack with the Liero palette
  ormel-convert -o ~/LOSP/Levels -p pack.act -b fine -s 42 -f levels/*.lev
      creates fine random backgrounds, the same ones on every run, and
      replaces levels written before
  ormel-convert -o ~/LOSP/Levels -n Arena --level-picture arena.bmp arena.lev
      takes the level layer from a retouched picture and names the level Arena
  ormel-convert --split -e layers ~/LOSP/Levels/cave
      writes layers/cave-level.png, cave-background.png and cave-materials.png
  ormel-convert --compose -n cave -o ~/LOSP/Levels -f
                --level-picture layers/cave-level.png
                --background-picture layers/cave-background.png
                --materials-picture layers/cave-materials.png
      puts the retouched layers back together into the same level
  ormel-convert --check ~/LOSP/Levels/*/
      checks every level of a pack
  ormel-convert --to-liero -o liero ~/LOSP/Levels/cave
      writes liero/cave.lev in the colours of the Liero palette
  ormel-convert --to-liero --power-level --dither -o liero -n arena
                --level-picture arena.png --background-picture back.png
                --materials-picture materials.png
      makes the power level liero/arena.lev of three pictures
  ormel-convert --template paint -n arena
      writes paint/arena-level.png, arena-background.png and
      arena-materials.png to paint a level on
  ormel-convert --to-liero -o liero paint
      makes liero/NAME.lev of each level of pictures in paint
)";
  // Each material colour's line starts with its swatch, or with spaces.
  const char* const swatchOf[] = {"\033[48;2;255;160;128m  \033[0m ",
                                  "\033[48;2;255;32;128m  \033[0m ", "\033[48;2;0;0;0m  \033[0m "};
  for (const char* swatch : swatchOf) {
    const std::size_t at = text.find('@');
    text.replace(at, 1, swatches ? std::string("  ") + swatch : std::string(5, ' '));
  }
  return text;
}

}  // namespace ormel
