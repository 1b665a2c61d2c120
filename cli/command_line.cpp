#include "cli/command_line.h"

#include <charconv>
#include <cstdint>
#include <functional>
#include <limits>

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

const std::vector<OptionSpec>& Options() {
  static const std::vector<OptionSpec> options{
      {'o', "out", true, [](CommandLine& c, const std::string& v) { c.settings.lospFolder = v; }},
      {'p', "palette", true, [](CommandLine& c, const std::string& v) { c.palette = v; }},
      {'n', "name", true, [](CommandLine& c, const std::string& v) { c.name = v; }},
      {'b', "background", true,
       [](CommandLine& c, const std::string& v) { c.settings.createBackground = ParseMode(v); }},
      {'d', "behind-dirt", false,
       [](CommandLine& c, const std::string&) { c.settings.behindDirt = true; }},
      {'s', "seed", true,
       [](CommandLine& c, const std::string& v) {
         c.seed = ParseNumber<std::uint32_t>(v, 0, std::numeric_limits<std::uint32_t>::max());
         if (!c.seed) throw UsageError("the seed must be a number from 0 to 4294967295");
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

// The rules between options that no single option can check.
void CheckCombination(const CommandLine& line) {
  const ConvertSettings& s = line.settings;
  if (s.lospFolder.empty()) throw UsageError("the output folder (--out DIR) is required");
  if (line.levels.empty()) throw UsageError("no LEVEL given");
  if (line.levels.size() > 1) {
    if (line.name) throw UsageError("--name goes with one LEVEL only");
    if (!s.levelPicture.empty() || !s.backgroundPicture.empty() || !s.materialsPicture.empty()) {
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

std::string UsageText() {
  return R"(Usage: ormel-convert [OPTIONS] LEVEL...
Converts Liero levels (.lev) into LOSP levels: one folder per level, holding
NAME.lev and Level.png, inside the LOSP levels folder.

  -o, --out DIR                 the LOSP levels folder to write into (required)
  -p, --palette FILE            palette file (default: Liero.act beside the program,
                                else the one installed with it)
  -n, --name NAME               level name; only with one LEVEL
                                (default: the LEVEL file's name without its extension)
  -b, --background MODE         calculate (default), coarse or fine
  -d, --behind-dirt             with calculate: fill dug dirt with random background shades
  -s, --seed N                  initial random state, 0 to 4294967295
                                (default: the time of day in milliseconds)
      --level-picture FILE      take the level layer from a picture file instead of
                                rendering it; only with one LEVEL
      --background-picture FILE the same for the background layer
      --materials-picture FILE  the same for the materials layer
  -e, --export-layers DIR       also save the three layers, before composing, as
                                DIR/NAME-level.EXT, DIR/NAME-background.EXT and
                                DIR/NAME-materials.EXT (EXT: bmp, png, ico, emf or wmf,
                                by the kind of picture each layer holds)
  -f, --force                   overwrite an existing level folder, and replace
                                read-only files there and among the exported layers,
                                as cp -f does
  -j, --jobs N                  levels converted at once (default: the number of processors;
                                more than 4 a processor, or than memory holds, is lowered)
  -q, --quiet                   no progress output
  -h, --help                    this text
      --version                 the program's version

The output folder and the layer folder are created when missing. A level
folder that exists is left as it is unless -f is given, or it holds no
Level.png (an earlier run did not finish it).

Exit status: 0 when every level was written, 1 when any failed or already
existed, 2 for a usage error (also a palette or picture file that cannot be
read, or an output folder that cannot be created: no level is converted then).

Examples:
  ormel-convert -o ~/LOSP/Levels levels/*.lev
      converts a level pack with the Liero palette
  ormel-convert -o ~/LOSP/Levels -p pack.act -b fine -s 42 -f levels/*.lev
      creates fine random backgrounds, the same ones on every run, and
      replaces levels written before
  ormel-convert -o ~/LOSP/Levels -n Arena --level-picture arena.bmp arena.lev
      takes the level layer from a retouched picture and names the level Arena
)";
}

}  // namespace ormel
