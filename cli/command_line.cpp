/*
 * Turns the converter's argument list into a CommandLine and rejects option combinations the
 * chosen mode cannot take. ParseCommandLine builds getopt_long's short-option string and
 * long-option table from the Options() table, giving each option a code from CodeOf. It then runs
 * getopt_long over a copied argv, hands each option found to that option's apply, collects free
 * arguments as levels, and turns getopt errors into UsageError through BadOption. After every
 * argument is read, unless --help or --version stops it early, CheckCombination checks the rules
 * between options: the plain conversion directly, every other mode through CheckOtherMode.
 */
#include "cli/command_line.h"

#include <getopt.h>

#include <span>
#include <string_view>

#include "cli/options.h"
#include "convert/batch.h"
#include "convert/convert.h"

namespace ormel {

namespace {

// The option of the table that getopt_long reports as `code`: its short
// name, or for a long-only option kLongOnly plus its place in the table.
constexpr int kLongOnly = 256;

// An option with a short name is reported as that character. Otherwise the code is kLongOnly plus
// its index, so a long-only option at index 3 gets 259, above any single-byte character.
int CodeOf(const Option& option, std::size_t index) {
  return option.shortName ? option.shortName : kLongOnly + static_cast<int>(index);
}

// Searches linearly and recomputes each code. Returns nullptr when nothing matches, for example
// code 0, which BadOption passes when getopt named no option.
const Option* OptionOf(int code) {
  const std::span<const Option> options = Options();
  for (std::size_t i = 0; i < options.size(); ++i) {
    if (CodeOf(options[i], i) == code) return &options[i];
  }
  return nullptr;
}

// The long options a mistyped "--name" or "--name=value" could mean: those
// whose name starts with it.
std::vector<std::string> LongOptionsStartingWith(const std::string& arg) {
  // When there is no '=', find returns npos and substr runs to the end. So "--ov=1" gives "ov" and
  // "--ov" gives "ov" too.
  const std::string typed = arg.substr(2, arg.find('=') - 2);
  std::vector<std::string> found;
  for (const Option& option : Options()) {
    if (std::string_view(option.longName).starts_with(typed)) {
      found.push_back(std::string("--") + option.longName);
    }
  }
  return found;
}

// "a, b or c".
std::string OneOf(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Three names give "--a, --b or --c", two give "--a or --b", and one gives just that name.
    if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
    text += names[i];
  }
  return text;
}

// What getopt_long found wrong, told in the converter's words. `arg` is the
// argument it was reading; `code` the option it reported, 0 for none.
UsageError BadOption(int result, int code, const std::string& arg) {
  // The option is shown as the user typed it: its long name if the argument began with "--",
  // otherwise its short letter. An option that is not recognised is shown as the argument cut at
  // '='.
  const Option* option = OptionOf(code);
  const bool longForm = arg.starts_with("--");
  const std::string shown = option && longForm ? std::string("--") + option->longName
                            : option           ? std::string("-") + option->shortName
                                               : arg.substr(0, arg.find('='));
  // getopt_long returns ':' only because the short-option string starts with ':'. It means a value
  // was missing.
  if (result == ':') return UsageError("option '" + shown + "' needs a value");
  // A recognised option that still produced '?' can only be one given a value it does not take,
  // such as "--flag=x".
  if (option) return UsageError("option '" + shown + "' takes no value");
  // A nonzero code for an unrecognised option is an unknown short letter, which optopt holds.
  if (code != 0)
    return UsageError(std::string("unknown option '-") + static_cast<char>(code) + "'");
  // An unknown long option is called ambiguous when more than one long name begins with what was
  // typed. When none does, it is simply unknown.
  const std::vector<std::string> meant = LongOptionsStartingWith(arg);
  if (meant.size() > 1) {
    return UsageError("option '" + shown + "' is ambiguous: " + OneOf(meant));
  }
  return UsageError("unknown option '" + shown + "'");
}

// True when at least one picture path is set. AllPictures below is true only when none is empty.
bool AnyPicture(const ConvertSettings& s) {
  return std::any_of(s.pictures.begin(), s.pictures.end(),
                     [](const std::string& picture) { return !picture.empty(); });
}

bool AllPictures(const ConvertSettings& s) {
  return std::none_of(s.pictures.begin(), s.pictures.end(),
                      [](const std::string& picture) { return picture.empty(); });
}

// The options of a Liero level's conversion, which the other modes do not
// take; --check and --preview take the palette the game is judged in.
void RefuseConversionOptions(const CommandLine& line) {
  const ConvertSettings& s = line.settings;
  const std::string mode = ModeOption(line.mode);
  // Only --check and --preview accept -p. The three checks after this run in order so that each
  // mode's message lists exactly the options it refuses: --preview still allows -j, and --check
  // does not.
  const bool takesPalette = line.mode == Mode::kCheck || line.mode == Mode::kPreview;
  if (line.mode == Mode::kPreview && (s.createBackground || s.behindDirt || line.seed)) {
    throw UsageError(mode + " takes none of -b, -d and -s");
  }
  if (line.mode == Mode::kCheck && (s.createBackground || s.behindDirt || line.seed || line.jobs)) {
    throw UsageError(mode + " takes none of -b, -d, -s and -j");
  }
  if (!takesPalette &&
      (line.palette || s.createBackground || s.behindDirt || line.seed || line.jobs)) {
    throw UsageError(mode + " takes none of -p, -b, -d, -s and -j");
  }
  // Of the modes that reach here, only --compose names its level or takes the picture options.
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
  // With no picture option set, the input is LOSP level folders. A --name can rename only a single
  // folder.
  if (!AnyPicture(s)) {
    if (line.levels.empty()) throw UsageError("no LOSP level folder given");
    if (line.name && line.levels.size() > 1)
      throw UsageError("--name goes with one LOSPLEVEL only");
    return;
  }
  // The picture form needs all three pictures and a name, and no level folders.
  if (!line.levels.empty()) throw UsageError("--to-liero takes LOSP levels or pictures, not both");
  if (!AllPictures(s)) {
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
  // The template is written to the export folder. The name falls back to kTemplateName when none
  // was given.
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
  // Only --split, --compose, --check and --preview get here, since --to-liero and --template
  // return above and the plain conversion never calls this function.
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
      if (!AllPictures(s)) {
        throw UsageError(
            "--compose needs --level-picture, --background-picture and --materials-picture");
      }
      if (!line.levels.empty()) throw UsageError("--compose takes no LEVEL");
      if (!s.exportFolder.empty()) throw UsageError("--compose takes no --export-layers");
      // --compose without --out writes to ".".
      if (s.outputFolder.empty()) s.outputFolder.push_back('.');  // the current folder
      return;
    case Mode::kCheck:
      if (!s.outputFolder.empty() || !s.exportFolder.empty() || s.overwrite) {
        throw UsageError("--check takes none of -o, -e and -f");
      }
      if (line.levels.empty()) throw UsageError("no level given");
      return;
    case Mode::kPreview:
      if (!s.exportFolder.empty()) throw UsageError("--preview takes no --export-layers");
      if (line.levels.empty()) throw UsageError("no LEVEL given");
      if (s.outputFolder.empty()) throw UsageError("--preview needs a folder");
      return;
    // These cases are listed so the switch covers every Mode. Control never reaches them.
    case Mode::kConvert:
    case Mode::kToLiero:
    case Mode::kTemplate:
      break;
  }
}

// The rules between options that no single option can check.
void CheckCombination(CommandLine& line) {
  const ConvertSettings& back = line.settings;
  // Options that belong to a single mode are checked before the mode dispatch, so every mode
  // refuses them in the same way.
  if (line.mode != Mode::kToLiero && (back.liero.fittedPalette || back.liero.dither ||
                                      back.liero.trueColours || back.indexedPng)) {
    throw UsageError(
        "--power-level, --dither, --true-colour and --indexed-png go with --to-liero only");
  }
  if (line.mode != Mode::kPreview && line.gameViewChanged) {
    throw UsageError("--no-shadows, --no-power-palette and --remake go with --preview only");
  }
  if (line.mode != Mode::kConvert && back.materialsAsPlayed) {
    throw UsageError("--materials-as-played goes with converting Liero levels only");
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
  // The check says --behind-dirt goes only with the calculated background, so it is refused
  // whenever createBackground is set.
  if (s.behindDirt && s.createBackground) {
    throw UsageError("--behind-dirt goes with --background calculate only");
  }
}

}  // namespace

// The plain conversion has no mode option, so it maps to an empty string.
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
    case Mode::kPreview:
      return "--preview";
    case Mode::kConvert:
      break;
  }
  return "";
}

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  // getopt_long's tables, made of the option table: "-" keeps the levels in
  // their places among the options, ":" reports a missing value apart.
  const std::span<const Option> options = Options();
  std::string shortOptions = "-:";
  std::vector<option> longOptions;
  for (std::size_t i = 0; i < options.size(); ++i) {
    const Option& spec = options[i];
    if (spec.shortName) {
      shortOptions += spec.shortName;
      // A ':' after the letter tells getopt_long that the option takes a value.
      if (spec.value) shortOptions += ':';
    }
    longOptions.push_back(
        {spec.longName, spec.value ? required_argument : no_argument, nullptr, CodeOf(spec, i)});
  }
  // getopt_long finds the end of the long-option table by an all-zero entry.
  longOptions.push_back({});

  // getopt_long starts reading at argv[1], so a program name is put first. The copies must outlive
  // the loop because argv points into their buffers, and argv ends with a null pointer.
  std::vector<std::string> copies{"ormel-convert"};
  copies.insert(copies.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(copies.size());

  CommandLine line;
  // Turns off getopt's own error printing so that BadOption alone reports errors.
  opterr = 0;
  optind = 0;  // starts getopt_long afresh
  for (;;) {
    const int result =
        getopt_long(argc, argv.data(), shortOptions.c_str(), longOptions.data(), nullptr);
    if (result == -1) break;
    // Because of the leading '-', each free argument comes back as code 1, in its place among the
    // options.
    if (result == 1) {
      line.levels.emplace_back(optarg);
    } else if (result == '?' || result == ':') {
      // The argument before optind is passed on as the one being read when the error occurred.
      throw BadOption(result, optopt, copies[static_cast<std::size_t>(optind) - 1]);
    } else {
      // OptionOf cannot fail here, because every code getopt_long returns came from tables built
      // from the same Options(). An option without a value receives "".
      OptionOf(result)->apply(line, optarg ? optarg : "");
    }
    // As the system's tools do: what follows --help or --version is not read.
    if (line.help || line.version) return line;
  }
  // After "--".
  for (int i = optind; i < argc; ++i) line.levels.emplace_back(copies[static_cast<std::size_t>(i)]);
  // The combination rules run only once every argument is read, so the order in which options are
  // given does not matter.
  CheckCombination(line);
  return line;
}

}  // namespace ormel
