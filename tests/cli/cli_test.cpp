// Drives the built ormel-convert in a temporary folder and checks what it
// writes against the engine run in-process on the same inputs.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "cli/command_line.h"
#include "cli/terminal_text.h"
#include "cli/usage_text.h"
#include "convert/convert.h"
#include "core/game_view.h"
#include "core/workspace.h"
#include "io/layer_files.h"
#include "io/level_reader.h"
#include "io/liero_writer.h"
#include "io/little_endian.h"
#include "io/losp_reader.h"
#include "io/png_codec.h"
#include "png_maps.h"
#include "shared_samples.h"
#include "test_support.h"

extern char** environ;

namespace ormel {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using test::FileNames;
using test::ReadBytes;
using test::ReadText;
using test::TempFolder;
using test::WriteBytes;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::size_t kLevelBytes = 176400;
constexpr char kMapFile[] = "[Map]\r\nLevel = Level.png\r\n";

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

// Where a run's two outputs go instead of the files that catch them.
struct Redirect {
  std::string out;
  std::string err;
  bool closeErr = false;  // started without standard error, as `2>&-` does
};

// Runs `program` with `args` in `cwd`, standard input empty, its two outputs
// caught in files beside `cwd` unless redirected.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const fs::path& cwd, const Redirect& redirect = {}) {
  const fs::path outFile = !redirect.out.empty()
                               ? fs::path(redirect.out)
                               : cwd.parent_path() / (cwd.filename().string() + ".stdout");
  const fs::path errFile = !redirect.err.empty()
                               ? fs::path(redirect.err)
                               : cwd.parent_path() / (cwd.filename().string() + ".stderr");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  if (redirect.closeErr) {
    posix_spawn_file_actions_addclose(&actions, 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
  }
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  std::vector<std::string> all{program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);

  RunResult result;
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(spawned);
    return result;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (redirect.out.empty()) result.out = ReadText(outFile);
  if (redirect.err.empty() && !redirect.closeErr) result.err = ReadText(errFile);
  return result;
}

// Level bytes drawn from every material class, about half of them dirt, so
// that the background and materials layers all depend on the content.
Bytes MakeLevel(std::uint32_t variant, std::size_t size = kLevelBytes) {
  static const std::uint8_t kIndices[] = {1,  2,  12,  18,  55,  82,  94,  120, 176, 180, 19,
                                          29, 59, 123, 160, 161, 163, 164, 167, 0,   3,   200};
  Bytes bytes(size);
  std::uint32_t state = variant * 2654435761u + 17u;
  for (std::uint8_t& b : bytes) {
    state = state * 1103515245u + 12345u;
    b = kIndices[(state >> 16) % std::size(kIndices)];
  }
  return bytes;
}

Bytes MakePalette(std::uint32_t variant) {
  Bytes bytes(768);
  for (int i = 0; i < 256; ++i) {
    bytes[3 * i] = static_cast<std::uint8_t>(i * 5 + variant);
    bytes[3 * i + 1] = static_cast<std::uint8_t>(255 - i + variant * 3);
    bytes[3 * i + 2] = static_cast<std::uint8_t>(i * 3 + 7);
  }
  return bytes;
}

// A 24-bit BMP file of w x h with a pattern.
Bytes MakeBmp(int w, int h) {
  const std::uint32_t stride = (static_cast<std::uint32_t>(w) * 3 + 3) & ~3u;
  const std::uint32_t imageSize = stride * static_cast<std::uint32_t>(h);
  Bytes file(54 + imageSize);
  file[0] = 'B';
  file[1] = 'M';
  Put32(file, 2, static_cast<std::uint32_t>(file.size()));
  Put32(file, 10, 54);
  Put32(file, 14, 40);
  Put32(file, 18, static_cast<std::uint32_t>(w));
  Put32(file, 22, static_cast<std::uint32_t>(h));
  file[26] = 1;
  file[28] = 24;
  Put32(file, 34, imageSize);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &file[54 + static_cast<std::size_t>(y) * stride + 3 * x];
      p[0] = static_cast<std::uint8_t>(x ^ y);
      p[1] = static_cast<std::uint8_t>(x * 3);
      p[2] = static_cast<std::uint8_t>(y * 5);
    }
  }
  return file;
}

// The choices of one conversion, for the engine road below.
struct Road {
  fs::path palette;
  fs::path level;
  std::string mode = "calculate";  // empty: no background render
  bool behindDirt = false;
  std::uint32_t seed = 0;
  std::function<void(Workspace&)> afterLoad;  // e.g. a picture loaded into a holder
  bool renderMaterials = true;
};

// The window's road for one level, up to the composed picture.
std::unique_ptr<Workspace> EngineCompose(const Road& road) {
  auto ws = std::make_unique<Workspace>();
  ws->random.SetState(road.seed);
  LoadLieroLevel(*ws, road.palette.string(), road.level.string(), OtherKinds::kRefuse);
  if (road.afterLoad) road.afterLoad(*ws);
  if (road.mode == "calculate") {
    RenderBackgroundLayer(*ws, road.behindDirt);
  } else if (!road.mode.empty()) {
    GenerateBackground(*ws,
                       road.mode == "coarse" ? BackgroundMode::kCoarse : BackgroundMode::kFine);
  }
  if (road.renderMaterials) RenderMaterialLayer(*ws);
  ComposeFinalImage(*ws);
  return ws;
}

Bytes EnginePng(const Road& road) {
  return EncodeRgbPng(*EngineCompose(road)->Image3.Picture().Shown());
}

std::string ConvertPath() { return ORMEL_CONVERT_PATH; }

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(Work());
    fs::create_directory(Out());
    WriteBytes(PalettePath(), MakePalette(0));
  }

  // A folder of its own for each test, removed afterwards.
  fs::path Root() const { return m_tmp.Path(); }
  fs::path Work() const { return Root() / "work"; }
  fs::path Out() const { return Root() / "out"; }
  fs::path PalettePath() const { return Work() / "test.act"; }

  fs::path AddLevel(const std::string& fileName, const Bytes& bytes) const {
    const fs::path path = Work() / fileName;
    WriteBytes(path, bytes);
    return path;
  }

  // ormel-convert run in the work folder.
  RunResult Convert(const std::vector<std::string>& args, const Redirect& redirect = {}) const {
    return RunProgram(ConvertPath(), args, Work(), redirect);
  }

  // The level folder holds the map file and exactly the expected picture.
  void ExpectLevel(const fs::path& out, const std::string& name, const Bytes& png) const {
    EXPECT_EQ(ReadText(out / name / (name + ".lev")), kMapFile) << name;
    const Bytes written = ReadBytes(out / name / "Level.png");
    EXPECT_EQ(written.size(), png.size()) << name;
    EXPECT_TRUE(written == png) << name << ": Level.png differs from the engine's";
  }

  // The arguments with "OUT" in any of them standing for Out().
  // "OUT" in each argument stands for the output folder.
  std::vector<std::string> WithOut(std::vector<std::string> args) const {
    for (std::string& arg : args) {
      for (std::size_t at = arg.find("OUT"); at != std::string::npos; at = arg.find("OUT", at)) {
        arg.replace(at, 3, Out().string());
        at += Out().string().size();
      }
    }
    return args;
  }

  bool OutIsEmpty() const { return fs::is_empty(Out()); }

  TempFolder m_tmp;
};

struct ModeCase {
  std::string mode;
  bool behindDirt;
  std::uint32_t seed;
};

void PrintTo(const ModeCase& c, std::ostream* os) {
  *os << c.mode << (c.behindDirt ? " behind dirt" : "") << " seed " << c.seed;
}

class BackgroundModeTest : public CliTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(BackgroundModeTest, WritesTheEnginesLevel) {
  const ModeCase& c = GetParam();
  const fs::path level = AddLevel("cave.lev", MakeLevel(1));
  std::vector<std::string> args{"-o",
                                Out().string(),
                                "-p",
                                PalettePath().string(),
                                "-b",
                                c.mode,
                                "--seed=" + std::to_string(c.seed),
                                "cave.lev"};
  if (c.behindDirt) args.push_back("-d");
  const RunResult r = Convert(args);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "1 written, 0 existing, 0 failed\n");
  ExpectLevel(Out(), "cave",
              EnginePng({PalettePath(), level, c.mode, c.behindDirt, c.seed, nullptr, true}));
  EXPECT_EQ(std::distance(fs::directory_iterator(Out() / "cave"), {}), 2) << "stray files";
}

INSTANTIATE_TEST_SUITE_P(Modes, BackgroundModeTest,
                         ::testing::Values(ModeCase{"calculate", false, 0},
                                           ModeCase{"calculate", true, 4294967295u},
                                           ModeCase{"coarse", false, 1},
                                           ModeCase{"fine", false, 123456789}));

TEST_F(CliTest, DefaultPaletteIsTheOneBesideTheProgram) {
  const fs::path level = AddLevel("cave.lev", MakeLevel(2));
  const RunResult r = Convert({"-o", Out().string(), "-s", "7", "-q", "cave.lev"});
  ASSERT_EQ(r.status, 0) << r.err;
  ExpectLevel(Out(), "cave",
              EnginePng({fs::path(ORMEL_BIN_DIR) / "Liero.act", level, "calculate", false, 7,
                         nullptr, true}));
}

// The program copied into a folder of its own, with the palette under another
// spelling, or with none.
class PaletteBesideProgramTest : public CliTest,
                                 public ::testing::WithParamInterface<std::string> {};

TEST_P(PaletteBesideProgramTest, FindsItIgnoringCase) {
  const std::string paletteName = GetParam();
  const fs::path folder = Root() / "program";
  fs::create_directory(folder);
  fs::copy_file(ConvertPath(), folder / "ormel-convert");
  if (!paletteName.empty()) WriteBytes(folder / paletteName, MakePalette(9));
  const fs::path level = AddLevel("cave.lev", MakeLevel(3));

  const RunResult r = RunProgram((folder / "ormel-convert").string(),
                                 {"-o", Out().string(), "-s", "3", "cave.lev"}, Work());
  if (paletteName.empty()) {
    EXPECT_EQ(r.status, 2);
    // Where the default palette was looked for: beside the program, then
    // where an installed one keeps it.
    EXPECT_THAT(r.err,
                ::testing::StartsWith("ormel-convert: palette " + (folder / "Liero.act").string() +
                                      ": File not found. The palette Liero.act is in none "
                                      "of the folders it is looked for in: " +
                                      folder.string() + "/ and "));
    EXPECT_THAT(r.err, ::testing::EndsWith(".\n"));
    EXPECT_THAT(r.err, Not(HasSubstr("--help")));
    EXPECT_TRUE(OutIsEmpty());
    return;
  }
  ASSERT_EQ(r.status, 0) << r.err;
  ExpectLevel(Out(), "cave",
              EnginePng({folder / paletteName, level, "calculate", false, 3, nullptr, true}));
}

INSTANTIATE_TEST_SUITE_P(Spellings, PaletteBesideProgramTest,
                         ::testing::Values("Liero.act", "liero.act", "LIERO.ACT", ""));

TEST_F(CliTest, EmbeddedPaletteWinsOverThePaletteFile) {
  Bytes bytes = MakeLevel(4);
  bytes.resize(176410, 0);
  for (int i = 0; i < 768; ++i) bytes.push_back(static_cast<std::uint8_t>((i * 7) % 65));
  ASSERT_EQ(bytes.size(), 177178u);
  const fs::path level = AddLevel("own colours.lev", bytes);

  const RunResult r = Convert({"-o", Out().string(), "-p", PalettePath().string(), "-s", "5", "-b",
                               "calculate", "-d", level.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const Bytes expected = EnginePng({PalettePath(), level, "calculate", true, 5, nullptr, true});
  ExpectLevel(Out(), "own colours", expected);

  // The same pixels in the palette file's colours would be another picture.
  const fs::path plain = AddLevel("plain.lev", MakeLevel(4));
  EXPECT_FALSE(expected == EnginePng({PalettePath(), plain, "calculate", true, 5, nullptr, true}));
}

struct FailureCase {
  std::string label;
  std::vector<std::string> args;  // "OUT" stands for the output folder
  std::string expectedError;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.label; }

class FailingLevelTest : public CliTest, public ::testing::WithParamInterface<FailureCase> {};

// Each fault names the file at fault and says what is wrong with it, and
// nothing is written.
TEST_P(FailingLevelTest, NamesTheFaultAndExitsWithOne) {
  AddLevel("short.lev", MakeLevel(5, kLevelBytes - 1));
  AddLevel("empty.lev", {});
  AddLevel("good.lev", MakeLevel(5));
  AddLevel("bad.bmp", {'B', 'M', 1, 2, 3});
  fs::create_directory(Work() / "pack.lev");
  fs::create_directory(Work() / "taken");
  AddLevel("taken/good.lev", MakeLevel(5));
  fs::create_directory(Out() / "ok");
  WriteBytes(Out() / "ok" / "good", "");  // a file where that level's folder would go
  const RunResult r = Convert(WithOut(GetParam().args));
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr(WithOut({GetParam().expectedError})[0] + "\n"));
  EXPECT_EQ(std::distance(fs::directory_iterator(Out() / "ok"), {}), 1) << "files written";
  EXPECT_EQ(r.out, "0 written, 0 existing, 1 failed\n");
}

INSTANTIATE_TEST_SUITE_P(
    Failures, FailingLevelTest,
    ::testing::Values(
        FailureCase{"ShortLevel",
                    {"-o", "OUT/ok", "-p", "test.act", "-s", "1", "short.lev"},
                    "short.lev: Read beyond end of file. short.lev is 176399 bytes long; a Liero "
                    "level is 176400 bytes, or 177178 with a palette."},
        FailureCase{"EmptyLevel",
                    {"-o", "OUT/ok", "-p", "test.act", "-s", "1", "empty.lev"},
                    "empty.lev: Read beyond end of file. empty.lev is 0 bytes long; a Liero level "
                    "is 176400 bytes, or 177178 with a palette."},
        FailureCase{"FolderAsLevel",
                    {"-o", "OUT/ok", "-p", "test.act", "-s", "1", "pack.lev"},
                    "pack.lev: File access denied. pack.lev is a folder, not a Liero level file."},
        FailureCase{"MissingLevel",
                    {"-o", "OUT/ok", "-p", "test.act", "-s", "1", "gone.lev"},
                    "gone.lev: File not found. There is no file gone.lev in the current folder."},
        FailureCase{"FileInPlaceOfTheLevelFolder",
                    {"-o", "OUT/ok", "-p", "test.act", "-s", "1", "taken/good.lev"},
                    "taken/good.lev: Level folder OUT/ok/good: Invalid filename. A part of "
                    "OUT/ok/good/good.lev is a file, not a folder."},
        FailureCase{
            "UnreadablePicture",
            {"-o", "OUT/ok", "-p", "test.act", "-s", "1", "--level-picture", "bad.bmp", "good.lev"},
            "good.lev: level picture bad.bmp: Stream read error. bad.bmp ends after 5 bytes, "
            "before the picture does."}),
    [](const auto& info) { return info.param.label; });

struct UsageCase {
  std::vector<std::string> args;  // "OUT" stands for the output folder
  std::string line;               // the one line said, after "ormel-convert: "
};

void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.line; }

class UsageErrorTest : public CliTest, public ::testing::WithParamInterface<UsageCase> {
 protected:
  // Runs the case with the files its command lines name; what it says on
  // standard error, and nothing else written or said.
  std::string Refused() {
    AddLevel("a.lev", MakeLevel(6));
    AddLevel("b.lev", MakeLevel(7));
    AddLevel("short.act", MakePalette(1));
    fs::resize_file(Work() / "short.act", 700);
    fs::create_directory(Work() / "sub");
    WriteBytes(Work() / "cave.emf", MakeBmp(2, 2));
    WriteBytes(Work() / "big.png", Bytes{0x89, 'P', 'N', 'G'});
    fs::resize_file(Work() / "big.png", (160 << 20) + 1);  // sparse
    const RunResult r = Convert(WithOut(GetParam().args));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(OutIsEmpty());
    return r.err;
  }
};

// A command line that cannot run is told once in one line before any level
// is touched, with the way to the options.
TEST_P(UsageErrorTest, SaysOneLineAndPointsToTheHelp) {
  EXPECT_EQ(Refused(), "ormel-convert: " + GetParam().line + "\nTry 'ormel-convert --help'.\n");
}

// An input every level needs that cannot be used is told the same way; the
// command line was sound, so the help is not offered.
using InputFaultTest = UsageErrorTest;
TEST_P(InputFaultTest, SaysOneLineBeforeAnyLevel) {
  EXPECT_EQ(Refused(), "ormel-convert: " + GetParam().line + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    BadCommandLines, UsageErrorTest,
    ::testing::Values(
        UsageCase{{"-o", "OUT", "-b", "weird", "a.lev"},
                  "unknown background mode 'weird' (calculate, coarse or fine)"},
        UsageCase{{"-o", "OUT", "--background=Fine", "a.lev"},
                  "unknown background mode 'Fine' (calculate, coarse or fine)"},
        UsageCase{{"a.lev"}, "the output folder (--out DIR) is required"},
        UsageCase{{"--split", "a"}, "--split needs the layer folder (-e DIR)"},
        UsageCase{{"--split", "--check", "a"}, "--split and --check cannot go together"},
        UsageCase{{"--check", "-o", "OUT", "a"}, "--check takes none of -o, -e and -f"},
        UsageCase{{"--check", "-s", "1", "a"}, "--check takes none of -b, -d, -s and -j"},
        UsageCase{{"--split", "-e", "x", "-p", "p.act", "a"},
                  "--split takes none of -p, -b, -d, -s and -j"},
        UsageCase{{"--preview", "shots"}, "no LEVEL given"},
        UsageCase{{"--preview", "shots", "-s", "2", "a.lev"},
                  "--preview takes none of -b, -d and -s"},
        UsageCase{{"-o", "OUT", "--remake", "a.lev"},
                  "--no-shadows, --no-power-palette and --remake go with --preview only"},
        UsageCase{{"--to-liero", "-o", "OUT", "--materials-as-played", "a"},
                  "--materials-as-played goes with converting Liero levels only"},
        UsageCase{{"--compose", "-o", "OUT", "--level-picture", "p.bmp"},
                  "--compose needs the level name (--name NAME)"},
        UsageCase{{"--compose", "-n", "x", "-o", "OUT", "--level-picture", "p.bmp"},
                  "--compose needs --level-picture, --background-picture and --materials-picture"},
        UsageCase{{"-o", "OUT"}, "no LEVEL given"},
        UsageCase{{"-o", "OUT", "-n", "x", "a.lev", "b.lev"}, "--name goes with one LEVEL only"},
        UsageCase{{"-o", "OUT", "--level-picture", "p.bmp", "a.lev", "b.lev"},
                  "a picture option goes with one LEVEL only"},
        UsageCase{{"-o", "OUT", "-s", "4294967296", "a.lev"},
                  "the seed must be a number from 0 to 4294967295"},
        UsageCase{{"-o", "OUT", "-s", "-1", "a.lev"},
                  "the seed must be a number from 0 to 4294967295"},
        UsageCase{{"-o", "OUT", "-s", "12x", "a.lev"},
                  "the seed must be a number from 0 to 4294967295"},
        UsageCase{{"-o", "OUT", "-s", "", "a.lev"},
                  "the seed must be a number from 0 to 4294967295"},
        UsageCase{{"-o", "OUT", "-j", "0", "a.lev"},
                  "the number of jobs must be a number from 1 to 1024"},
        UsageCase{{"-o", "OUT", "--bogus", "a.lev"}, "unknown option '--bogus'"},
        UsageCase{{"-o", "OUT", "--bogus=1", "a.lev"}, "unknown option '--bogus'"},
        UsageCase{{"-o", "OUT", "--b", "fine", "a.lev"},
                  "option '--b' is ambiguous: --background, --behind-dirt or --background-picture"},
        UsageCase{{"-o", "OUT", "--qu=yes", "a.lev"}, "option '--quiet' takes no value"},
        UsageCase{{"a.lev", "--ou"}, "option '--out' needs a value"},
        UsageCase{{"-o", "OUT", "-x", "a.lev"}, "unknown option '-x'"},
        UsageCase{{"-o", "OUT", "--quiet=yes", "a.lev"}, "option '--quiet' takes no value"},
        UsageCase{{"-o", "OUT", "-b", "fine", "-d", "a.lev"},
                  "--behind-dirt goes with --background calculate only"},
        UsageCase{{"a.lev", "-o"}, "option '-o' needs a value"},
        // Going back to Liero levels.
        UsageCase{{"--to-liero", "a"}, "--to-liero needs the output folder (--out DIR)"},
        UsageCase{{"--to-liero", "-o", "OUT"}, "no LOSP level folder given"},
        UsageCase{{"--to-liero", "--split", "-o", "OUT", "a"},
                  "--to-liero and --split cannot go together"},
        UsageCase{{"--to-liero", "-o", "OUT", "-b", "fine", "a"},
                  "--to-liero takes none of -b, -d and -s"},
        UsageCase{{"--to-liero", "-o", "OUT", "-e", "x", "a"},
                  "--to-liero takes no --export-layers"},
        UsageCase{{"--to-liero", "-o", "OUT", "-n", "x", "a", "b"},
                  "--name goes with one LOSPLEVEL only"},
        UsageCase{{"--to-liero", "-o", "OUT", "-n", "x", "--level-picture", "p.bmp"},
                  "--to-liero from pictures needs --level-picture, --background-picture and "
                  "--materials-picture"},
        UsageCase{{"--to-liero", "-o", "OUT", "--level-picture", "p.bmp", "--background-picture",
                   "p.bmp", "--materials-picture", "p.bmp"},
                  "--to-liero from pictures needs the level name (--name NAME)"},
        UsageCase{{"--to-liero", "-o", "OUT", "--level-picture", "p.bmp", "a"},
                  "--to-liero takes LOSP levels or pictures, not both"},
        UsageCase{
            {"-o", "OUT", "--dither", "a.lev"},
            "--power-level, --dither, --true-colour and --indexed-png go with --to-liero only"},
        UsageCase{
            {"--check", "--indexed-png", "a"},
            "--power-level, --dither, --true-colour and --indexed-png go with --to-liero only"},
        UsageCase{{"--template", "T", "-o", "OUT"},
                  "--template takes none of -o, -e and the picture options"},
        UsageCase{{"--template", "T", "-s", "1"}, "--template takes none of -b, -d, -s and -j"},
        UsageCase{{"--template", "T", "a.lev"}, "--template takes no LEVEL"},
        UsageCase{{"--template", "T", "--to-liero"},
                  "--template and --to-liero cannot go together"},
        UsageCase{
            {"--template", "T", "--dither"},
            "--power-level, --dither, --true-colour and --indexed-png go with --to-liero only"}));

INSTANTIATE_TEST_SUITE_P(
    FilesEveryLevelNeeds, InputFaultTest,
    ::testing::Values(
        UsageCase{{"-o", "OUT", "-p", "none.act", "a.lev", "b.lev"},
                  "palette none.act: File not found. There is no file none.act in the current "
                  "folder."},
        UsageCase{{"-o", "OUT", "-p", "sub", "a.lev"}, "palette sub: Is a folder"},
        UsageCase{{"-o", "OUT", "-p", "short.act", "a.lev"},
                  "palette short.act: Read beyond end of file. short.act is 700 bytes long; a "
                  "palette file holds 768 (256 times red, green, blue)."},
        UsageCase{{"-o", "OUT", "-p", "test.act", "--level-picture", "gone.bmp", "a.lev"},
                  "level picture gone.bmp: File not found. There is no file gone.bmp in the "
                  "current folder."},
        UsageCase{{"-o", "OUT", "-p", "test.act", "--materials-picture", "sub", "a.lev"},
                  "materials picture sub: Is a folder"},
        UsageCase{{"-o", "OUT", "-p", "test.act", "--background-picture", "no/sky.png", "a.lev"},
                  "background picture no/sky.png: Invalid filename. The folder no does not "
                  "exist."},
        UsageCase{{"-o", "OUT", "-p", "test.act", "--level-picture", "/dev/stdin", "a.lev"},
                  "level picture /dev/stdin: a picture is read from a file whose name ends in "
                  ".bmp, .png or .ico"},
        UsageCase{{"-o", "OUT", "-p", "test.act", "--background-picture", "cave.emf", "a.lev"},
                  "background picture cave.emf: a metafile has no pixels to compose into a "
                  "level; use a .bmp, .png or .ico picture"},
        UsageCase{{"-o", "OUT", "-p", "test.act", "--materials-picture", "big.png", "a.lev"},
                  "materials picture big.png: File is 167772161 bytes long; a picture file may "
                  "have 167772160 (160 MB) at most"},
        UsageCase{{"-o", "a.lev/levels", "-p", "test.act", "a.lev"},
                  "cannot create the output folder a.lev/levels: Not a directory"},
        UsageCase{{"-o", "OUT", "-p", "test.act", "-e", "a.lev/layers", "a.lev"},
                  "cannot create the layer folder a.lev/layers: Not a directory"},
        UsageCase{{"--to-liero", "-o", "OUT", "-p", "short.act", "a"},
                  "palette short.act: Read beyond end of file. short.act is 700 bytes long; a "
                  "palette file holds 768 (256 times red, green, blue)."},
        UsageCase{
            {"--to-liero", "-o", "OUT", "-p", "test.act", "-n", "x", "--level-picture", "gone.bmp",
             "--background-picture", "gone.bmp", "--materials-picture", "gone.bmp"},
            "level picture gone.bmp: File not found. There is no file gone.bmp in the "
            "current folder."}));

struct FormCase {
  std::vector<std::string> args;  // "OUT" stands for the output folder
  std::string name;               // of the level written
};

class OptionFormTest : public CliTest, public ::testing::WithParamInterface<FormCase> {};

// Every spelling asks for the calculated background behind dirt, seed 1 and
// the test palette.
TEST_P(OptionFormTest, IsUnderstood) {
  const fs::path level = AddLevel(GetParam().name + ".lev", MakeLevel(16));
  const RunResult r = Convert(WithOut(GetParam().args));
  ASSERT_EQ(r.status, 0) << r.err;
  ExpectLevel(Out(), GetParam().name,
              EnginePng({PalettePath(), level, "calculate", true, 1, nullptr, true}));
}

INSTANTIATE_TEST_SUITE_P(
    Spellings, OptionFormTest,
    ::testing::Values(
        FormCase{{"-oOUT", "-ptest.act", "-s1", "-dq", "cave.lev"}, "cave"},
        FormCase{{"--out=OUT", "--palette=test.act", "--seed=1", "--behind-dirt", "--quiet",
                  "--background=calculate", "cave.lev"},
                 "cave"},
        FormCase{{"cave.lev", "-s", "1", "-qdp", "test.act", "-o", "OUT", "-j", "3"}, "cave"},
        FormCase{{"-o", "OUT", "-p", "test.act", "-s", "1", "-d", "--", "-cave.lev"}, "-cave"},
        // A long option shortened to a prefix that names it alone.
        FormCase{{"--ou=OUT", "--pal", "test.act", "--se", "1", "--beh", "--q", "cave.lev"},
                 "cave"}));

TEST_F(CliTest, HelpAndVersionGoToStandardOutput) {
  RunResult r = Convert({"--help", "-o"});  // what follows is not read
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_THAT(r.out, HasSubstr("Usage: ormel-convert [OPTIONS] LEVEL..."));
  // Every line fits a terminal of 80 columns.
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
  // It ends with examples a user can copy.
  const std::size_t examples = r.out.find("\nExamples:\n");
  ASSERT_NE(examples, std::string::npos);
  EXPECT_LT(r.out.find("\nExit status:"), examples);
  EXPECT_THAT(r.out.substr(examples), HasSubstr("\n  ormel-convert -o "));
  // The material colours to paint with; a terminal shows each beside a swatch
  // in its colour, of the same width.
  EXPECT_THAT(r.out, HasSubstr("\n     dirt        255 160 128  #FFA080\n"));
  EXPECT_THAT(r.out, HasSubstr("\n     rock        255  32 128  #FF2080"));
  EXPECT_THAT(r.out, HasSubstr("\n     background    0   0   0  #000000\n"));
  EXPECT_EQ(r.out.find('\033'), std::string::npos);
  EXPECT_EQ(UsageText(), r.out);
  EXPECT_THAT(UsageText(true),
              HasSubstr("\n  \033[48;2;255;160;128m  \033[0m dirt        255 160 128  #FFA080\n"));
  r = Convert({"-q", "--version", "--bogus"});
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.out, HasSubstr("ormel-convert 0.55"));
}

TEST_F(CliTest, ExistingLevelIsLeftUnlessForced) {
  const fs::path level = AddLevel("cave.lev", MakeLevel(8));
  const std::vector<std::string> common{"-o", Out().string(), "-p",      PalettePath().string(),
                                        "-b", "fine",         "cave.lev"};
  auto with = [&](std::vector<std::string> extra) {
    extra.insert(extra.end(), common.begin(), common.end());
    return Convert(extra);
  };
  const Bytes first = EnginePng({PalettePath(), level, "fine", false, 1, nullptr, true});
  const Bytes second = EnginePng({PalettePath(), level, "fine", false, 2, nullptr, true});
  ASSERT_FALSE(first == second);

  ASSERT_EQ(with({"-s", "1"}).status, 0);
  const RunResult left = with({"-s", "2"});
  EXPECT_EQ(left.status, 1);
  EXPECT_EQ(left.err, "ormel-convert: cave.lev: Level folder " + (Out() / "cave").string() +
                          " exists (use -f to replace it)\n"
                          "[1/1] cave: exists (use -f to replace it)\n");
  EXPECT_EQ(left.out, "0 written, 1 existing (use -f to replace it), 0 failed\n");
  ExpectLevel(Out(), "cave", first);

  const RunResult forced = with({"-s", "2", "--force"});
  EXPECT_EQ(forced.status, 0) << forced.err;
  ExpectLevel(Out(), "cave", second);
}

// A level folder without Level.png is what an interrupted run leaves: the
// next run completes it without being forced.
TEST_F(CliTest, UnfinishedLevelFolderIsCompleted) {
  const fs::path level = AddLevel("cave.lev", MakeLevel(8));
  const Bytes expected = EnginePng({PalettePath(), level, "calculate", false, 3, nullptr, true});
  const std::vector<std::string> args{"-o", Out().string(), "-p", PalettePath().string(), "-s",
                                      "3",  "cave.lev"};
  fs::create_directory(Out() / "cave");  // empty
  RunResult r = Convert(args);
  EXPECT_EQ(r.status, 0) << r.err;
  ExpectLevel(Out(), "cave", expected);

  fs::remove(Out() / "cave" / "Level.png");  // the map file alone
  r = Convert(args);
  EXPECT_EQ(r.status, 0) << r.err;
  ExpectLevel(Out(), "cave", expected);
}

// The converter never writes over a file it converts from: not a level kept
// inside its own level folder (an "unfinished" folder only ever loses a map
// file that holds exactly the map text), not a picture or a palette under
// another name (a hard link), not with -f.
TEST_F(CliTest, InputFilesAreNeverWrittenOver) {
  fs::create_directories(Out() / "cave");
  const Bytes level = MakeLevel(8);
  WriteBytes(Out() / "cave" / "cave.lev", level);
  const std::string inside = (Out() / "cave" / "cave.lev").string();
  RunResult r = Convert({"-o", Out().string(), "-p", PalettePath().string(), "-s", "1", inside});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "0 written, 1 existing (use -f to replace it), 0 failed\n");
  r = Convert({"-f", "-o", Out().string(), "-p", PalettePath().string(), inside});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr(inside + ": Level folder " + (Out() / "cave").string() + ": " +
                               inside + " is one of the files this level is converted from"));
  EXPECT_TRUE(ReadBytes(inside) == level);
  EXPECT_EQ(FileNames(Out() / "cave"), std::vector<std::string>{"cave.lev"});

  // A map file of other text in a folder without Level.png is not completed.
  AddLevel("hill.lev", MakeLevel(9));
  fs::create_directories(Out() / "hill");
  WriteBytes(Out() / "hill" / "hill.lev", std::string("[Map]\r\nLevel = Mine.png\r\n"));
  r = Convert({"-o", Out().string(), "-p", PalettePath().string(), "hill.lev"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(ReadText(Out() / "hill" / "hill.lev"), "[Map]\r\nLevel = Mine.png\r\n");

  // The level picture is the level folder's Level.png under another name; the
  // exported layers would go over the palette and the picture.
  ASSERT_EQ(Convert({"-o", Out().string(), "-p", PalettePath().string(), "hill.lev", "-f"}).status,
            0);
  const Bytes png = ReadBytes(Out() / "hill" / "Level.png");
  fs::create_hard_link(Out() / "hill" / "Level.png", Work() / "picture.png");
  r = Convert({"-f", "-o", Out().string(), "-p", PalettePath().string(), "--level-picture",
               "picture.png", "hill.lev"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr((Out() / "hill" / "Level.png").string() + " is one of the files"));
  EXPECT_TRUE(ReadBytes(Out() / "hill" / "Level.png") == png);

  fs::create_directories(Root() / "layers");
  WriteBytes(Root() / "layers" / "hill-level.png", png);
  r = Convert({"-f", "-o", (Root() / "other").string(), "-p", PalettePath().string(), "-e",
               (Root() / "layers").string(), "--level-picture",
               (Root() / "layers" / "hill-level.png").string(), "hill.lev"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr((Root() / "layers" / "hill-level.png").string() +
                               " is one of the files this level is converted from"));
  EXPECT_TRUE(ReadBytes(Root() / "layers" / "hill-level.png") == png);
}

// Nor over a file another level of the same batch is read from: not the
// Liero level named after it on the command line, not a LOSP level's own
// files reached through a link among the layers --split writes.
TEST_F(CliTest, NoLevelWritesOverAnotherInputOfItsBatch) {
  AddLevel("a.lev", MakeLevel(8));
  fs::create_directories(Out() / "a");
  const Bytes level = MakeLevel(9);
  const std::string inside = (Out() / "a" / "a.lev").string();
  WriteBytes(inside, level);
  RunResult r =
      Convert({"-f", "-o", Out().string(), "-p", PalettePath().string(), "a.lev", inside});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr(inside + " is one of the files another level of this batch is "
                                        "converted from; it is not written over"));
  EXPECT_TRUE(ReadBytes(inside) == level);

  ASSERT_EQ(
      Convert({"-q", "-o", Out().string(), "-p", PalettePath().string(), "-n", "cave", "a.lev"})
          .status,
      0);
  const Bytes png = ReadBytes(Out() / "cave" / "Level.png");
  fs::create_symlink("Level.png", Out() / "cave" / "cave-level.png");
  r = Convert(WithOut({"--split", "-f", "-e", "OUT/cave", "OUT/cave"}));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "0 split, 0 existing, 1 failed\n");
  EXPECT_THAT(r.err, HasSubstr((Out() / "cave" / "cave-level.png").string() +
                               " is one of the files this level is converted from"));
  EXPECT_TRUE(ReadBytes(Out() / "cave" / "Level.png") == png);
  EXPECT_FALSE(fs::exists(Out() / "cave" / "cave-background.png"));  // nothing written
}

// The temporary files a killed run left of the files a run is about to
// write go, in every mode, also when the run then leaves the files as they
// are (no -f).
TEST_F(CliTest, TemporaryFilesOfAKilledRunGoWithTheNextRun) {
  AddLevel("cave.lev", MakeLevel(8));
  const std::string palette = PalettePath().string();
  ASSERT_EQ(Convert({"-q", "-o", Out().string(), "-p", palette, "cave.lev"}).status, 0);
  const struct {
    const char* mode;
    std::vector<std::string> args;
    std::string folder;
    std::vector<std::string> files;
  } cases[] = {
      {"convert",
       {"-q", "-o", "OUT", "-p", palette, "cave.lev"},
       "OUT/cave",
       {"Level.png", "cave.lev"}},
      {"to-liero",
       {"--to-liero", "-q", "-o", "liero", "-p", palette, "--indexed-png", "OUT/cave"},
       "liero",
       {"cave.lev", "cave.png"}},
      {"template",
       {"--template", "paint", "-q", "-p", palette},
       "paint",
       {"blank-background.png", "blank-level.png", "blank-materials.png"}},
      {"split",
       {"--split", "-q", "-e", "layers", "OUT/cave"},
       "layers",
       {"cave-background.png", "cave-level.png", "cave-materials.png"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    const std::vector<std::string> args = WithOut(c.args);
    const fs::path folder = Work() / WithOut({c.folder})[0];  // an absolute one stays as it is
    Convert(args);
    for (const std::string& file : c.files) {
      WriteBytes(folder / ("." + file + ".ormel-0123456789abcdef"), "half");
    }
    EXPECT_EQ(Convert(args).status, 1);  // left as it is
    EXPECT_EQ(FileNames(folder), c.files);
  }
}

// A read-only file in the level folder is refused, and the save takes back
// what it wrote; -f replaces it, as cp -f does.
TEST_F(CliTest, ReadOnlyFilesAreReplacedOnlyWhenForced) {
  const fs::path level = AddLevel("cave.lev", MakeLevel(8));
  const Bytes expected = EnginePng({PalettePath(), level, "calculate", false, 3, nullptr, true});
  const std::vector<std::string> args{"-o", Out().string(), "-p", PalettePath().string(), "-s",
                                      "3",  "cave.lev"};
  fs::create_directory(Out() / "cave");
  std::ofstream(Out() / "cave" / "cave.lev") << kMapFile;  // an unfinished level's
  fs::permissions(Out() / "cave" / "cave.lev", fs::perms::owner_read | fs::perms::group_read);
  RunResult r = Convert(args);
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("cave.lev: Level folder " + (Out() / "cave").string() +
                               ": File access denied. " + (Out() / "cave/cave.lev").string() +
                               " is read-only.\n"));
  EXPECT_FALSE(fs::exists(Out() / "cave" / "Level.png"));

  std::vector<std::string> forced = args;
  forced.push_back("-f");
  r = Convert(forced);
  EXPECT_EQ(r.status, 0) << r.err;
  ExpectLevel(Out(), "cave", expected);
}

// Every layout of a 504 x 350 level converts as the classic level with the
// same indices and palette: a sized level, a palette block before a display
// block, a paletted PNG map, junk after the pixels.
TEST_F(CliTest, LevelLayoutsConvertAsTheClassicLevelWithTheirIndices) {
  const Bytes indices = MakeLevel(9);
  Bytes sixBit(768);
  for (std::size_t i = 0; i < sixBit.size(); ++i) sixBit[i] = static_cast<std::uint8_t>(i * 7 % 64);
  const fs::path plain = AddLevel("plain.lev", indices);
  const fs::path classic = AddLevel("classic.lev", test::Joined({indices, Bytes(10, 0), sixBit}));
  AddLevel("junk.lev", test::Joined({indices, Bytes(5000, 7)}));
  AddLevel("sized.lev", test::Joined({test::SizedHeader(504, 350), indices}));
  const Bytes nothingAuthored =
      test::DisplayBlock([](int) { return 0xFF123456u; }, [](int) { return std::uint8_t{0}; });
  AddLevel("powered.lev", test::Joined({indices, test::PaletteBlock(sixBit), nothingAuthored}));
  Bytes plte(768);
  for (std::size_t i = 0; i < plte.size(); ++i) plte[i] = static_cast<std::uint8_t>(sixBit[i] * 4);
  AddLevel("map.png", test::PalettedPng(504, 350, 8, false, plte, [&](int x, int y) {
             return indices[static_cast<std::size_t>(y) * 504 + x];
           }));
  const RunResult r = Convert({"-o", Out().string(), "-p", PalettePath().string(), "-s", "6",
                               "junk.lev", "sized.lev", "powered.lev", "map.png"});
  EXPECT_EQ(r.status, 0) << r.err;
  const Bytes plainPng = EnginePng({PalettePath(), plain, "calculate", false, 6, nullptr, true});
  const Bytes ownPalettePng =
      EnginePng({PalettePath(), classic, "calculate", false, 6, nullptr, true});
  EXPECT_FALSE(plainPng == ownPalettePng);
  ExpectLevel(Out(), "junk", plainPng);
  ExpectLevel(Out(), "sized", plainPng);
  ExpectLevel(Out(), "powered", ownPalettePng);
  ExpectLevel(Out(), "map", ownPalettePng);
}

// A level of another size, a display block cut short and a picture that is
// no map are refused, naming the file and the cause; nothing is written.
TEST_F(CliTest, LevelsThatCannotBeConvertedAreRefusedNamingTheCause) {
  AddLevel("big.lev", test::Joined({test::SizedHeader(600, 400), Bytes(240000, 12)}));
  AddLevel("cut.lev", test::Joined({MakeLevel(9), test::DisplayBlock([](int) { return 0u; },
                                                                     [](int) { return 1; })}));
  fs::resize_file(Work() / "cut.lev", kLevelBytes + 5000);
  AddLevel("photo.png", EncodeRgbPng(Bitmap(504, 350)));
  AddLevel("wide.png", test::PalettedPng(640, 350, 8, false, Bytes(30, 9),
                                         [](int, int) { return std::uint8_t{1}; }));
  const RunResult r = Convert({"-o", Out().string(), "-p", PalettePath().string(), "-j", "1",
                               "big.lev", "cut.lev", "photo.png", "wide.png"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("big.lev: big.lev is a 600 \u00D7 400 level; a LOSP level is "
                               "504 \u00D7 350\n"));
  EXPECT_THAT(r.err, HasSubstr("cut.lev: Read beyond end of file. cut.lev ends within its true "
                               "colours (the MODERNLV block): 882000 bytes from offset 176408, "
                               "and the file is 181400 bytes long.\n"));
  EXPECT_THAT(
      r.err, HasSubstr("photo.png: photo.png is a true-colour picture; a map is a paletted PNG\n"));
  EXPECT_THAT(r.err, HasSubstr("wide.png: wide.png is a 640 \u00D7 350 map; a LOSP level is "
                               "504 \u00D7 350\n"));
  EXPECT_THAT(r.out, HasSubstr("0 written, 0 existing, 4 failed"));
  EXPECT_TRUE(FileNames(Out()).empty());
}

// The free remake's own level: its authored colours show in the level layer,
// its materials follow the indices.
TEST_F(CliTest, TrueColourLevelShowsItsAuthoredColours) {
  const std::string sample = ORMEL_SHARED_DIR "/levels/modern_test.lev";
  ORMEL_GTEST_NEEDS_SHARED(sample);
  const RunResult r = Convert({"-o", Out().string(), "-p", PalettePath().string(), sample});
  EXPECT_EQ(r.status, 0) << r.err;
  const Bitmap level = DecodePng(ReadBytes(Out() / "modern_test" / "Level.png")).display;
  EXPECT_EQ(level.GetPixel(0, 60), MakeColor(0x66, 0x33, 0x22));     // authored dirt
  EXPECT_EQ(level.GetPixel(0, 0), MakeColor(0x1A, 0x3A, 0x6A));      // a ramp's first frame
  EXPECT_EQ(level.GetPixel(0, 700 + 60), MakeColor(255, 160, 128));  // dirt's material
}

TEST_F(CliTest, MissingOutputAndLayerFoldersAreCreated) {
  const fs::path level = AddLevel("cave.lev", MakeLevel(8));
  const RunResult r =
      Convert({"-o", (Out() / "new" / "levels").string(), "-p", PalettePath().string(), "-s", "3",
               "-e", (Out() / "new" / "layers").string(), "cave.lev"});
  EXPECT_EQ(r.status, 0) << r.err;
  ExpectLevel(Out() / "new" / "levels", "cave",
              EnginePng({PalettePath(), level, "calculate", false, 3, nullptr, true}));
  EXPECT_TRUE(fs::exists(Out() / "new" / "layers" / "cave-materials.bmp"));
}

// Exported layers that are there already, a retouched one among them, are
// left unless -f, with a warning; the level itself goes its own way.
TEST_F(CliTest, ExportedLayersThatExistAreLeftUnlessForced) {
  AddLevel("cave.lev", MakeLevel(8));
  const std::vector<std::string> args{"-q", "-o", Out().string(), "-p",     PalettePath().string(),
                                      "-s", "3",  "-e",           "layers", "cave.lev"};
  ASSERT_EQ(Convert(args).status, 0);
  const Bytes background = ReadBytes(Work() / "layers" / "cave-background.bmp");
  WriteBytes(Work() / "layers" / "cave-background.bmp", "retouched");
  fs::remove_all(Out() / "cave");
  RunResult r = Convert(args);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "ormel-convert: cave.lev: its layers are not exported: layers/cave-level.bmp exists "
            "(use -f to replace it)\n");
  EXPECT_EQ(ReadText(Work() / "layers" / "cave-background.bmp"), "retouched");
  EXPECT_TRUE(fs::exists(Out() / "cave" / "Level.png"));

  std::vector<std::string> forced = args;
  forced.push_back("-f");
  r = Convert(forced);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(ReadBytes(Work() / "layers" / "cave-background.bmp") == background);
}

// A file that is plainly of another kind is refused for what it is, whatever
// its size; a LOSP map file given as a level says what it is.
TEST_F(CliTest, FilesOfAnotherKindAreNamed) {
  Bytes png = MakeLevel(5);
  const Bytes signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::copy(signature.begin(), signature.end(), png.begin());
  AddLevel("photo.lev", png);
  const std::string map = "[Map]\r\nLevel = Level.png\r\n";
  AddLevel("Arena.lev", Bytes(map.begin(), map.end()));
  AddLevel("one.lev", Bytes{7});
  const RunResult r = Convert({"-o", Out().string(), "-p", PalettePath().string(), "-s", "1", "-j",
                               "1", "photo.lev", "Arena.lev", "one.lev"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("photo.lev: photo.lev is a PNG picture that does not start with "
                               "its size (IHDR)\n"));
  EXPECT_THAT(r.err, HasSubstr("Arena.lev: Read beyond end of file. Arena.lev is 26 bytes long; a "
                               "Liero level is 176400 bytes, or 177178 with a palette. Arena.lev "
                               "is the map file of a LOSP level, not a Liero level.\n"));
  EXPECT_THAT(r.err, HasSubstr("one.lev: Read beyond end of file. one.lev is 1 byte long;"));
  EXPECT_EQ(r.out, "0 written, 0 existing, 3 failed\n");
  EXPECT_FALSE(fs::exists(Out() / "photo"));
}

// Names come from file names: a terminal must not act on the bytes in them.
TEST_F(CliTest, ControlCharactersInNamesAreEscaped) {
  AddLevel("red\033[31m\n.lev", MakeLevel(9, 10));
  const RunResult r =
      Convert({"-o", Out().string(), "-p", PalettePath().string(), "red\033[31m\n.lev"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "ormel-convert: red\\033[31m\\n.lev: Read beyond end of file. red\\033[31m\\n.lev is "
            "10 bytes "
            "long; a Liero level is 176400 bytes, or 177178 with a palette.\n"
            "[1/1] red\\033[31m\\n: failed\n");
}

struct WriteFailureCase {
  std::string label;
  std::vector<std::string> args;  // "OUT" stands for the output folder
  Redirect redirect;
  std::string err;  // what standard error says, when it can be read
};

void PrintTo(const WriteFailureCase& c, std::ostream* os) { *os << c.label; }

class WriteFailureTest : public CliTest, public ::testing::WithParamInterface<WriteFailureCase> {};

// Output that cannot be written fails the run even when every level was.
TEST_P(WriteFailureTest, EndsInExitStatusOne) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  AddLevel("cave.lev", MakeLevel(9));
  const RunResult r = Convert(WithOut(GetParam().args), GetParam().redirect);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, GetParam().err);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, WriteFailureTest,
    ::testing::Values(
        WriteFailureCase{"Summary",
                         {"-o", "OUT", "-p", "test.act", "-s", "1", "cave.lev"},
                         {"/dev/full", ""},
                         "[1/1] cave: written\normel-convert: write error: No space left on "
                         "device\n"},
        WriteFailureCase{"Progress",
                         {"-o", "OUT", "-p", "test.act", "-s", "1", "cave.lev"},
                         {"", "/dev/full"},
                         ""},
        WriteFailureCase{"Help",
                         {"--help"},
                         {"/dev/full", ""},
                         "ormel-convert: write error: No space left on device\n"}),
    [](const auto& info) { return info.param.label; });

TEST_F(CliTest, TooManyJobsAreLowered) {
  const fs::path level = AddLevel("cave.lev", MakeLevel(8));
  const RunResult r = Convert(
      {"-o", Out().string(), "-p", PalettePath().string(), "-s", "3", "-j", "1024", "cave.lev"});
  EXPECT_EQ(r.status, 0) << r.err;
  if (std::thread::hardware_concurrency() < 256) {
    EXPECT_THAT(r.err, ::testing::StartsWith("ormel-convert: -j 1024 lowered to "));
  }
  ExpectLevel(Out(), "cave",
              EnginePng({PalettePath(), level, "calculate", false, 3, nullptr, true}));
}

TEST_F(CliTest, TwoJobsWriteWhatOneJobWrites) {
  std::vector<std::string> levels;
  for (int i = 0; i < 4; ++i) {
    levels.push_back("level" + std::to_string(i) + ".lev");
    AddLevel(levels.back(), MakeLevel(20 + i));
  }
  levels.insert(levels.begin() + 2, "broken.lev");
  AddLevel("broken.lev", MakeLevel(30, 1000));

  std::vector<std::vector<std::string>> progressLines;
  for (const char* jobs : {"1", "2"}) {
    const fs::path out = Out() / (std::string("jobs") + jobs);
    fs::create_directory(out);
    std::vector<std::string> args{"-o", out.string(), "-p", PalettePath().string(), "-s", "99",
                                  "-d", "-j",         jobs};
    args.insert(args.end(), levels.begin(), levels.end());
    const RunResult r = Convert(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "4 written, 0 existing, 1 failed\n");
    EXPECT_THAT(r.err, HasSubstr("broken.lev: Read beyond end of file. broken.lev is 1000 bytes"));
    EXPECT_THAT(r.err, HasSubstr("[5/5] "));
  }
  // Every level starts from the seed, whatever ran before it.
  for (int i = 0; i < 4; ++i) {
    const std::string name = "level" + std::to_string(i);
    const Bytes expected =
        EnginePng({PalettePath(), Work() / (name + ".lev"), "calculate", true, 99, nullptr, true});
    ExpectLevel(Out() / "jobs1", name, expected);
    ExpectLevel(Out() / "jobs2", name, expected);
  }
  EXPECT_FALSE(fs::exists(Out() / "jobs2" / "broken"));
}

// Started without standard error, the files the jobs write would take its
// number, and the progress lines of the other jobs would land in levels.
TEST_F(CliTest, ClosedStandardErrorNeverReachesALevel) {
  const fs::path level = AddLevel("cave.lev", MakeLevel(12));
  std::vector<std::string> args{"-o", Out().string(), "-p", PalettePath().string(), "-s",
                                "5",  "-j",           "4"};
  constexpr int kLevels = 8;
  for (int i = 0; i < kLevels; ++i) {
    const std::string name = "lev" + std::to_string(i) + ".lev";
    fs::create_hard_link(level, Work() / name);
    args.push_back(name);
  }
  Redirect redirect;
  redirect.closeErr = true;
  const RunResult r = Convert(args, redirect);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::to_string(kLevels) + " written, 0 existing, 0 failed\n");
  const Bytes expected = EnginePng({PalettePath(), level, "calculate", false, 5, nullptr, true});
  for (int i = 0; i < kLevels; ++i) ExpectLevel(Out(), "lev" + std::to_string(i), expected);
}

TEST_F(CliTest, QuietLeavesOnlyTheSummary) {
  AddLevel("cave.lev", MakeLevel(10));
  const RunResult r =
      Convert({"-q", "-o", Out().string(), "-p", PalettePath().string(), "-s", "1", "cave.lev"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "1 written, 0 existing, 0 failed\n");
}

struct UnsafeCase {
  std::string label;
  std::string fileName;                // the level file
  std::vector<std::string> extraArgs;  // e.g. a --name
};

void PrintTo(const UnsafeCase& c, std::ostream* os) { *os << c.label; }

class UnsafeNameTest : public CliTest, public ::testing::WithParamInterface<UnsafeCase> {};

TEST_P(UnsafeNameTest, IsRefusedAndNothingIsWritten) {
  const UnsafeCase& c = GetParam();
  AddLevel(c.fileName, MakeLevel(11));
  // The output folder lies two levels down, so "../.." would reach the temp folder.
  const fs::path out = Out() / "levels";
  fs::create_directory(out);
  std::vector<std::string> args{"-o", out.string(), "-p", PalettePath().string(), "-s", "1"};
  args.insert(args.end(), c.extraArgs.begin(), c.extraArgs.end());
  args.push_back(c.fileName);
  const RunResult r = Convert(args);
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("is not a plain folder name"));
  EXPECT_TRUE(fs::is_empty(out));
  EXPECT_EQ(std::distance(fs::directory_iterator(Out()), {}), 1);
  EXPECT_FALSE(fs::exists(Root() / "escape"));
}

INSTANTIATE_TEST_SUITE_P(Names, UnsafeNameTest,
                         ::testing::Values(UnsafeCase{"DotFromFileName", "..lev", {}},
                                           UnsafeCase{"BackslashFromFileName", "a\\b.lev", {}},
                                           UnsafeCase{
                                               "ParentGiven", "cave.lev", {"-n", "../../escape"}},
                                           UnsafeCase{"DotDotGiven", "cave.lev", {"--name=.."}},
                                           UnsafeCase{"EmptyGiven", "cave.lev", {"--name="}}),
                         [](const auto& info) { return info.param.label; });

TEST_F(CliTest, SecondLevelOfTheSameNameIsNotConverted) {
  fs::create_directory(Work() / "a");
  fs::create_directory(Work() / "b");
  const fs::path first = AddLevel("a/cave.lev", MakeLevel(12));
  AddLevel("b/cave.lev", MakeLevel(13));
  const RunResult r = Convert({"-o", Out().string(), "-p", PalettePath().string(), "-s", "1", "-j",
                               "2", "--force", "a/cave.lev", "b/cave.lev"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "1 written, 0 existing, 1 failed\n");
  EXPECT_THAT(r.err, HasSubstr("b/cave.lev: Level name \"cave\" is also the name of a/cave.lev"));
  ExpectLevel(Out(), "cave",
              EnginePng({PalettePath(), first, "calculate", false, 1, nullptr, true}));
}

// Pictures larger than a layer, when the layers are not exported, are kept
// only in the part a layer uses; the level is the one the whole pictures
// make, and the warnings name the pictures' own sizes.
TEST_F(CliTest, LargePicturesMakeTheLevelTheWholePicturesMake) {
  const fs::path level = AddLevel("cave.lev", MakeLevel(14));
  const fs::path picture = Work() / "tall.bmp";
  WriteBytes(picture, MakeBmp(300, 480));
  Bitmap painted(700, 400);
  for (int y = 0; y < 400; ++y) {
    for (int x = 0; x < 700; ++x) painted.SetPixel(x, y, MakeColor(x, y, (x * y) & 0xFF));
  }
  const fs::path background = Work() / "wide.png";
  WriteBytes(background, EncodeRgbPng(painted));
  const RunResult r = Convert({"-o", Out().string(), "-p", PalettePath().string(), "-s", "4",
                               "--level-picture", picture.string(), "--background-picture",
                               background.string(), "-n", "Large", "cave.lev"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("300 \u00D7 480, a layer is 504 \u00D7 350; the picture will not "
                               "fill it either.\n"));
  EXPECT_THAT(r.err, HasSubstr("700 \u00D7 400, a layer is 504 \u00D7 350.\n"));

  Road road{PalettePath(), level, "", false, 4, nullptr, true};
  road.afterLoad = [&](Workspace& ws) {
    LoadLayerPicture(ws.LevelImage, picture.string());
    LoadLayerPicture(ws.BGImage, background.string());
  };
  const std::unique_ptr<Workspace> ws = EngineCompose(road);
  ExpectLevel(Out(), "Large", EncodeRgbPng(*ws->Image3.Picture().Shown()));
}

TEST_F(CliTest, PicturesAreComposedAndExported) {
  const fs::path level = AddLevel("cave.lev", MakeLevel(14));
  const fs::path picture = Work() / "retouched.bmp";
  WriteBytes(picture, MakeBmp(640, 480));
  const fs::path background = Work() / "sky.bmp";
  WriteBytes(background, MakeBmp(504, 350));
  const RunResult r = Convert({"-o", Out().string(), "-p", PalettePath().string(), "-s", "4",
                               "--level-picture", picture.string(), "--background-picture",
                               background.string(), "-e", "layers", "-n", "Retouched", "cave.lev"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("cave.lev: level picture " + picture.string() +
                               ": Image size does not match. Image will be clipped. 640 \u00D7 "
                               "480, a layer is 504 \u00D7 350.\n"));
  EXPECT_THAT(r.err, Not(HasSubstr("sky.bmp")));

  Road road{PalettePath(), level, "", false, 4, nullptr, true};
  road.afterLoad = [&](Workspace& ws) {
    LoadLayerPicture(ws.LevelImage, picture.string());
    LoadLayerPicture(ws.BGImage, background.string());
  };
  const std::unique_ptr<Workspace> ws = EngineCompose(road);
  ExpectLevel(Out(), "Retouched", EncodeRgbPng(*ws->Image3.Picture().Shown()));

  // Each exported layer is what the window's layer save writes for its holder.
  const fs::path expected = Root() / "expected";
  fs::create_directory(expected);
  const std::pair<const LayerHolder*, std::string> layers[] = {
      {&ws->LevelImage, "level"}, {&ws->BGImage, "background"}, {&ws->MaterImage, "materials"}};
  for (const auto& [holder, role] : layers) {
    const std::string file = "Retouched-" + role + ".bmp";
    SaveLayerPicture(*holder, (expected / file).string());
    EXPECT_TRUE(ReadBytes(Work() / "layers" / file) == ReadBytes(expected / file)) << file;
  }
}

// A PNG file of w x h in one colour type and depth, made through the
// codec's own writer; pixel (x, y) shows PngCase::Color(x, y).
struct PngCase {
  const char* name;
  std::uint8_t colorType;  // 0 grey, 2 RGB, 3 palette, 6 RGBA
  std::uint8_t depth;
  int width = 504;
  int height = 350;

  static TColor Color(int x, int y) { return MakeColor(x & 0xFF, y & 0xFF, (x + 2 * y) & 0xFF); }
  TColor Shown(int x, int y) const {
    if (colorType == 0) return MakeColor(x & 0xFF, x & 0xFF, x & 0xFF);
    if (colorType == 3) return MakeColor((x + y) & 0xFF, 255 - ((x + y) & 0xFF), 9);
    return Color(x, y);
  }

  Bytes File() const {
    PngFileForm png;
    Bytes ihdr(13, 0);
    for (int i = 0; i < 4; ++i) {
      ihdr[3 - i] = static_cast<std::uint8_t>(width >> (8 * i));
      ihdr[7 - i] = static_cast<std::uint8_t>(height >> (8 * i));
    }
    ihdr[8] = depth;
    ihdr[9] = colorType;
    png.chunks.push_back({{'I', 'H', 'D', 'R'}, ihdr});
    if (colorType == 3) {
      Bytes plte;
      for (int i = 0; i < 256; ++i)
        plte.insert(plte.end(), {std::uint8_t(i), std::uint8_t(255 - i), 9});
      png.chunks.push_back({{'P', 'L', 'T', 'E'}, plte});
    }
    png.imageDataPosition = png.chunks.size();
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const TColor c = Color(x, y);
        Bytes samples;
        if (colorType == 0) samples = {RedOf(c)};
        if (colorType == 2) samples = {RedOf(c), GreenOf(c), BlueOf(c)};
        if (colorType == 3) samples = {static_cast<std::uint8_t>((x + y) & 0xFF)};
        if (colorType == 6) samples = {RedOf(c), GreenOf(c), BlueOf(c), 77};
        for (std::uint8_t sample : samples) {
          png.imageData.push_back(sample);
          if (depth == 16) png.imageData.push_back(0x5A);  // the low byte is not shown
        }
      }
    }
    return EncodePngPicture(png);
  }
};

// A PNG layer is composed as the bitmap it becomes; the layers exported then
// load back into the same level.
// A PNG layer is composed as the bitmap it becomes, in the third of its
// layer; the layers exported then load back into the same level.
TEST_F(CliTest, PngPicturesAreComposedAndTheirExportLoadsBack) {
  AddLevel("cave.lev", MakeLevel(15));
  const PngCase cases[] = {
      {"rgb", 2, 8},  {"rgba", 6, 8},   {"palette", 3, 8},
      {"grey", 0, 8}, {"rgb16", 2, 16}, {"large", 2, 8, 640, 480},
  };
  const char* const roles[] = {"level", "background", "materials"};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const PngCase& c = cases[i];
    const std::string role = roles[i % 3];
    SCOPED_TRACE(std::string(c.name) + " as the " + role + " picture");
    const fs::path picture = Work() / (std::string(c.name) + ".PNG");
    WriteBytes(picture, c.File());
    const std::string name = c.name;
    const fs::path layers = Root() / c.name;
    const RunResult r = Convert({"-o", Out().string(), "-p", PalettePath().string(), "-s", "4",
                                 "--" + role + "-picture", picture.string(), "-e", layers.string(),
                                 "cave.lev", "-n", name});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("Image size does not match") != std::string::npos, c.width != 504);
    const Bytes level = ReadBytes(Out() / name / "Level.png");
    const Bitmap shown = DecodePng(level).display;
    const int top = 350 * static_cast<int>(i % 3);
    for (int y = 0; y < 350; y += 7) {
      for (int x = 0; x < 504; x += 3) {
        ASSERT_EQ(shown.GetPixel(x, top + y), c.Shown(x, y)) << x << "," << y;
      }
    }

    // The PNG layer is exported as PNG, the rendered ones as BMP.
    std::vector<std::string> args{"-o",      Out().string(), "-p", PalettePath().string(),
                                  "-s",      "99",           "-n", name + "-again",
                                  "cave.lev"};
    for (const char* layer : roles) {
      const std::string file = name + "-" + layer + (layer == role ? ".png" : ".bmp");
      args.insert(args.end(), {std::string("--") + layer + "-picture", (layers / file).string()});
    }
    const RunResult back = Convert(args);
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_TRUE(ReadBytes(Out() / (name + "-again") / "Level.png") == level) << "Level.png differs";
  }
}

// Split then compose gives back Level.png byte for byte, for levels of every
// background mode; the layers are PNG files encoded as Level.png is.
TEST_F(CliTest, SplitThenComposeGivesBackLevelPng) {
  AddLevel("calm.lev", MakeLevel(50));
  AddLevel("wild.lev", MakeLevel(51));
  ASSERT_EQ(Convert(WithOut({"-q", "-o", "OUT", "-p", PalettePath().string(), "-b", "fine", "-s",
                             "4", "calm.lev"}))
                .status,
            0);
  ASSERT_EQ(
      Convert(WithOut({"-q", "-o", "OUT", "-p", PalettePath().string(), "-d", "wild.lev"})).status,
      0);
  ASSERT_EQ(Convert(WithOut({"-q", "-o", "OUT", "-p", PalettePath().string(), "-b", "fine", "-s",
                             "4", "calm.lev"}))
                .status,
            1);  // left as it is: it exists
  const RunResult split =
      Convert(WithOut({"--split", "-e", "layers", "OUT/calm", "OUT/wild/wild.lev"}));
  EXPECT_EQ(split.status, 0) << split.err;
  EXPECT_EQ(split.out, "2 split, 0 existing, 0 failed\n");
  for (const std::string name : {"calm", "wild"}) {
    const fs::path layers = Work() / "layers";
    for (const LayerIdentity& layer : kLayers) {
      const Bytes file = ReadBytes(layers / (name + "-" + layer.role + ".png"));
      ASSERT_FALSE(file.empty()) << name << " " << layer.role;
      const Bitmap third = DecodePng(file).display;
      EXPECT_TRUE(EncodeRgbPng(third) == file) << name << " " << layer.role;
    }
    const RunResult compose =
        Convert(WithOut({"--compose", "-n", name + "2", "-o", "OUT", "--level-picture",
                         "layers/" + name + "-level.png", "--background-picture",
                         "layers/" + name + "-background.png", "--materials-picture",
                         "layers/" + name + "-materials.png"}));
    EXPECT_EQ(compose.status, 0) << compose.err;
    EXPECT_EQ(compose.out, "1 written, 0 existing, 0 failed\n");
    EXPECT_EQ(compose.err, "");
    ExpectLevel(Out(), name + "2", ReadBytes(Out() / name / "Level.png"));
  }
}

// A layer that cannot be written (here: the file size limit, as a full disk
// would) is said with the level and the file, not with the error alone.
TEST_F(CliTest, SplitErrorsNameTheLevelAndTheFile) {
  AddLevel("calm.lev", MakeLevel(50));
  ASSERT_EQ(Convert(WithOut({"-q", "-o", "OUT", "-p", PalettePath().string(), "calm.lev"})).status,
            0);
  fs::create_directory(Work() / "layers");
  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  const rlimit small{1024, old.rlim_max};
  const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);  // the converter inherits both
  ::setrlimit(RLIMIT_FSIZE, &small);
  const RunResult split = Convert(WithOut({"--split", "-e", "layers", "OUT/calm"}));
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(split.status, 1);
  EXPECT_EQ(split.out, "0 split, 0 existing, 1 failed\n");
  EXPECT_THAT(split.err, HasSubstr("LOSP level " + (Out() / "calm").string() + ": " +
                                   "layers/calm-level.png: Disk full. layers/calm-level.png "
                                   "would grow larger than the system allows.\n"));
  EXPECT_TRUE(fs::is_empty(Work() / "layers"));
}

// --split leaves existing pictures, a retouched one among them, as the
// other modes leave their files, and says which and why; -f replaces them,
// read-only ones too, as cp -f does.
TEST_F(CliTest, SplitLeavesExistingPicturesUnlessForced) {
  AddLevel("calm.lev", MakeLevel(50));
  ASSERT_EQ(Convert(WithOut({"-q", "-o", "OUT", "-p", PalettePath().string(), "calm.lev"})).status,
            0);
  const std::vector<std::string> args = WithOut({"--split", "-e", "layers", "OUT/calm"});
  ASSERT_EQ(Convert(args).status, 0);
  const Bytes background = ReadBytes(Work() / "layers" / "calm-background.png");
  WriteBytes(Work() / "layers" / "calm-background.png", "retouched");
  fs::permissions(Work() / "layers" / "calm-materials.png", fs::perms::owner_read);
  RunResult r = Convert(args);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "0 split, 1 existing, 0 failed (use -f to replace it)\n");
  EXPECT_EQ(r.err, "ormel-convert: LOSP level " + (Out() / "calm").string() +
                       ": layers/calm-level.png exists (use -f to replace it)\n");
  EXPECT_EQ(ReadText(Work() / "layers" / "calm-background.png"), "retouched");

  std::vector<std::string> forced = args;
  forced.push_back("-f");
  r = Convert(forced);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "1 split, 0 existing, 0 failed\n");
  EXPECT_TRUE(ReadBytes(Work() / "layers" / "calm-background.png") == background);
}

// Pictures of another size are clipped or padded into their third, with the
// warning "Create Level" gives; an existing level is left unless forced.
TEST_F(CliTest, ComposeTakesPicturesOfAnySize) {
  WriteBytes(Work() / "big.bmp", MakeBmp(640, 480));
  WriteBytes(Work() / "small.bmp", MakeBmp(100, 50));
  const std::vector<std::string> args = {"--compose", "-n",
                                         "made",      "-o",
                                         "OUT",       "--level-picture",
                                         "big.bmp",   "--background-picture",
                                         "small.bmp", "--materials-picture",
                                         "big.bmp"};
  const RunResult r = Convert(WithOut(args));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("made: level picture big.bmp: Image size does not match. Image "
                               "will be clipped. 640 \u00D7 480, a layer is 504 \u00D7 350.\n"));
  EXPECT_THAT(r.err, HasSubstr("made: background picture small.bmp: Image size does not match. "
                               "Image will not fill the layer. 100 \u00D7 50, a layer is "
                               "504 \u00D7 350.\n"));
  Workspace ws;
  for (const auto& [layer, file] :
       {std::pair{LayerId::kLevel, "big.bmp"}, std::pair{LayerId::kBackground, "small.bmp"},
        std::pair{LayerId::kMaterials, "big.bmp"}}) {
    LoadLayerPicture(ws.*Layer(layer).holder, (Work() / file).string());
  }
  ComposeFinalImage(ws);
  ExpectLevel(Out(), "made", EncodeRgbPng(*ws.Image3.Picture().Shown()));

  const RunResult again = Convert(WithOut(args));
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.out, "0 written, 1 existing, 0 failed\n");
}

// Colour ramps the game would not play are dropped: the level is written
// with its static colours, and the converter says so once.
TEST_F(CliTest, BrokenColourRampsAreDroppedAndSaidOnce) {
  const Bytes display =
      test::DisplayBlock([](int i) { return 0xFF000000u | i; }, [](int i) { return i % 2; },
                         {{0, {}}}, [](int i) { return i % 4 == 1; });
  AddLevel("cave.lev", test::Joined({MakeLevel(52), display}));
  const RunResult r =
      Convert(WithOut({"-q", "-s", "1", "-o", "OUT", "-p", PalettePath().string(), "cave.lev"}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "ormel-convert: cave.lev: its colour animation is dropped (colour ramp 1 of 1 has 0 "
            "colours; a ramp "
            "has 1 to 4096); it loads with its static colours\n");
  EXPECT_TRUE(fs::exists(Out() / "cave" / "Level.png"));
}

// --check: "ok" or what is wrong, one line a level; exit 1 when any is not sound.
TEST_F(CliTest, CheckSaysOkOrWhatIsWrong) {
  AddLevel("cave.lev", MakeLevel(52));
  ASSERT_EQ(Convert(WithOut({"-q", "-o", "OUT", "-p", PalettePath().string(), "cave.lev"})).status,
            0);
  const fs::path cave = Out() / "cave";
  const RunResult good = Convert({"--check", cave.string()});
  EXPECT_EQ(good.status, 0);
  EXPECT_EQ(good.out, "LOSP level " + cave.string() + ": ok\n");

  fs::create_directory(Out() / "empty");
  AddLevel("other.lev", {'[', 'M', 'a', 'p', ']', '\n'});
  const RunResult bad =
      Convert({"--check", cave.string(), (Out() / "empty").string(), "other.lev"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "LOSP level " + cave.string() + ": ok\nLOSP level " +
                         (Out() / "empty").string() +
                         ": no map file empty.lev\nLOSP level .: the map file other.lev names no "
                         "picture (no line \"Level = Level.png\")\n");

  // A control character in the picture's name shows as its picture, not escaped twice.
  fs::create_directory(Out() / "nul");
  WriteBytes(Out() / "nul" / "nul.lev", std::string("[Map]\r\nLevel = Level.png\0.bmp\r\n", 31));
  EXPECT_EQ(Convert({"--check", (Out() / "nul").string()}).out,
            "LOSP level " + (Out() / "nul").string() +
                ": the map file nul.lev names the picture Level.png\u2400.bmp, not Level.png (the "
                "name holds a control character)\n");
}

// --check takes Liero levels too, known by their content: "ok", or a line
// for each finding; exit 1 when there is something to say. -p is the game's
// palette, read only when a Liero level is checked.
TEST_F(CliTest, CheckSaysWhatTheGameDoesWithALieroLevel) {
  Bytes clean(kLevelBytes, 160);
  AddLevel("clean.lev", clean);
  Bytes open = clean;
  open[4 * 504 + 3] = 1;
  AddLevel("open.lev", open);
  const RunResult good = Convert({"--check", "clean.lev"});
  EXPECT_EQ(good.status, 0) << good.err;
  EXPECT_EQ(good.out, "Liero level clean.lev: ok\n");
  const RunResult said =
      Convert({"--check", "-p", PalettePath().string(), "open.lev", "clean.lev"});
  EXPECT_EQ(said.status, 1);
  EXPECT_EQ(said.out,
            "Liero level open.lev: 1 pixel worms walk through, though they look solid (entries "
            "1-2, 77-79 and 130), at 3,4\nLiero level clean.lev: ok\n");
  // A power level is judged against the game's palette.
  AddLevel("power.lev", test::Joined({clean, test::PaletteBlock(test::Bytes(768, 21))}));
  const RunResult power = Convert({"--check", "-p", PalettePath().string(), "power.lev"});
  EXPECT_EQ(power.status, 1);
  EXPECT_NE(power.out.find("power.lev: its palette changes entries the game draws its screen, "
                           "worms and effects with (0-2, 6-7, 10, "),
            std::string::npos)
      << power.out;
  // Read errors name the level; a palette given that cannot be read is a usage error.
  AddLevel("short.lev", Bytes(100, 12));
  EXPECT_EQ(Convert({"--check", "short.lev"}).status, 1);
  EXPECT_EQ(Convert({"--check", "-p", "none.act", "clean.lev"}).status, 2);
}

// --preview writes DIR/NAME-game.png, the level as the game shows it with
// the settings asked for; an existing picture is left unless -f, and no
// level of the batch is written over.
TEST_F(CliTest, PreviewIsTheLevelAsTheGameShowsIt) {
  Bytes level(kLevelBytes, 160);
  for (int x = 0; x < 504; ++x) level[100 * 504 + x] = 12;
  level[7] = 88;
  const Bytes palette = MakePalette(3);
  test::Bytes sixBit(768);
  for (std::size_t i = 0; i < sixBit.size(); ++i) sixBit[i] = static_cast<std::uint8_t>(i % 61);
  AddLevel("cave.lev", test::Joined({level, test::PaletteBlock(sixBit)}));
  const auto drawn = [&](const GameViewSettings& view) {
    Palette game;
    ReadPaletteFile(PalettePath().string(), game);
    LevelMap map;
    std::copy(level.begin(), level.end(), map.begin());
    Palette own;
    for (int i = 0; i < 256; ++i) {
      own[i] = {static_cast<std::uint8_t>(sixBit[3 * i] * 4),
                static_cast<std::uint8_t>(sixBit[3 * i + 1] * 4),
                static_cast<std::uint8_t>(sixBit[3 * i + 2] * 4)};
    }
    return EncodeRgbPng(DrawGameView(map, game, &own, {}, view));
  };
  const fs::path shot = Out() / "shots" / "cave-game.png";
  RunResult r =
      Convert(WithOut({"-q", "--preview", "OUT/shots", "-p", PalettePath().string(), "cave.lev"}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "1 written, 0 existing, 0 failed\n");
  EXPECT_TRUE(ReadBytes(shot) == drawn({}));
  // Left as it is without -f.
  r = Convert(WithOut(
      {"-q", "--preview", "OUT/shots", "-p", PalettePath().string(), "--no-shadows", "cave.lev"}));
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(ReadBytes(shot) == drawn({}));
  // The remake shows what the classic game shows of a level without colours of its own.
  const struct {
    const char* option;
    GameViewSettings view;
    bool asDefault;
  } cases[] = {{"--no-shadows", {false, true, false}, false},
               {"--no-power-palette", {true, false, false}, false},
               {"--remake", {true, true, true}, true}};
  for (const auto& c : cases) {
    r = Convert(WithOut({"-q", "-f", "--preview", "OUT/shots", "-p", PalettePath().string(),
                         c.option, "cave.lev"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(ReadBytes(shot) == drawn(c.view)) << c.option;
    EXPECT_EQ(ReadBytes(shot) == drawn({}), c.asDefault) << c.option;
  }
  // A paletted PNG map of the batch where a picture would go stays as it was.
  const Bytes map = test::PalettedPng(504, 350, 8, false, palette, [](int, int) { return 160; });
  WriteBytes(Out() / "shots" / "cave-game.png", map);
  r = Convert(
      WithOut({"-q", "-f", "--preview", "OUT/shots", "cave.lev", "OUT/shots/cave-game.png"}));
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(ReadBytes(Out() / "shots" / "cave-game.png") == map);
  EXPECT_TRUE(fs::exists(Out() / "shots" / "cave-game-game.png"));
}

// --materials-as-played: the entries worms walk through are background in
// the layers; without it, the level is written as before.
TEST_F(CliTest, MaterialsAsPlayedMakesOpenEntriesBackground) {
  Bytes level(kLevelBytes, 12);
  level[0] = 1;
  level[1] = 130;
  AddLevel("cave.lev", level);
  for (const bool asPlayed : {false, true}) {
    std::vector<std::string> args{"-q", "-f", "-s", "1", "-o", "OUT", "cave.lev"};
    if (asPlayed) args.push_back("--materials-as-played");
    ASSERT_EQ(Convert(WithOut(args)).status, 0);
    const Bitmap shown = DecodePng(ReadBytes(Out() / "cave" / "Level.png")).display;
    for (const int x : {0, 1}) {
      const TColor levelColor = shown.GetPixel(x, 0);
      const TColor materials = shown.GetPixel(x, 700);
      EXPECT_EQ(materials == 0, asPlayed) << x;
      EXPECT_EQ(levelColor == 0, asPlayed) << x;
      EXPECT_EQ(shown.GetPixel(x, 350) != 0, asPlayed) << x;  // its colour behind
    }
    EXPECT_EQ(shown.GetPixel(2, 700), MakeColor(255, 160, 128));
  }
}

// The conversion core as a window page uses it: the composed picture comes
// back with the report, and a stop between levels leaves the rest undone.
TEST_F(CliTest, BatchKeepsPicturesAndStopsBetweenLevels) {
  std::vector<LevelTask> tasks;
  for (int i = 0; i < 3; ++i) {
    const std::string name = "level" + std::to_string(i);
    tasks.push_back({AddLevel(name + ".lev", MakeLevel(40 + i)).string(), name});
  }
  ConvertSettings settings;
  settings.outputFolder = Out().string();
  settings.palettePath = PalettePath().string();
  settings.seed = 5;
  settings.keepPictures = true;
  std::stop_source stop;
  std::vector<std::size_t> done;
  const std::vector<LevelReport> reports = ConvertBatch(
      tasks, settings, 1,
      [&](std::size_t index, const LevelReport&) {
        done.push_back(index);
        stop.request_stop();
      },
      stop.get_token());

  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(done, (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(reports[0].outcome, LevelOutcome::kWritten);
  const Bytes expected =
      EnginePng({PalettePath(), tasks[0].levelPath, "calculate", false, 5, nullptr, true});
  ExpectLevel(Out(), "level0", expected);
  ASSERT_NE(reports[0].picture, nullptr);
  EXPECT_TRUE(EncodeRgbPng(*reports[0].picture) == expected);
  for (std::size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(reports[i].outcome, LevelOutcome::kCancelled) << i;
    EXPECT_EQ(reports[i].picture, nullptr) << i;
    EXPECT_FALSE(fs::exists(Out() / tasks[i].name)) << i;
  }
}

// ---- The road back to Liero levels ------------------------------------------

// The Liero level the core makes of a LOSP level.
MadeLieroLevel EngineLiero(const fs::path& lospLevel, const fs::path& palettePath,
                           LieroChoices choices) {
  Palette palette;
  ReadPaletteFile(palettePath.string(), palette);
  return MakeLieroLevel(ReadLospLevel(lospLevel.string()).picture, palette, choices);
}

Bytes FileBytes(const MadeLieroLevel& level) {
  return EncodeLieroLevel(level.indices, level.palette, level.powerLevel, level.display);
}

struct ToLieroCase {
  std::string label;
  std::vector<std::string> options;
  LieroChoices choices;
  bool png;
};

void PrintTo(const ToLieroCase& c, std::ostream* os) { *os << c.label; }

class ToLieroTest : public CliTest, public ::testing::WithParamInterface<ToLieroCase> {
 protected:
  // Two LOSP levels made by the converter, in Out().
  void SetUp() override {
    CliTest::SetUp();
    AddLevel("cave.lev", MakeLevel(60));
    AddLevel("hill.lev", MakeLevel(61));
    ASSERT_EQ(
        Convert(WithOut({"-q", "-o", "OUT", "-p", "test.act", "cave.lev", "hill.lev"})).status, 0);
  }
};

// Each LOSP level (folder or map file) becomes DIR/NAME.lev, as the core
// makes it, with one report line a level.
TEST_P(ToLieroTest, WritesTheCoresLevel) {
  const ToLieroCase& c = GetParam();
  std::vector<std::string> args{"--to-liero", "-o", "liero", "-p", "test.act", "-j", "2"};
  args.insert(args.end(), c.options.begin(), c.options.end());
  args.insert(args.end(), {(Out() / "cave").string(), (Out() / "hill" / "hill.lev").string()});
  const RunResult r = Convert(args);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "2 written, 0 existing, 0 failed\n");
  for (const std::string name : {"cave", "hill"}) {
    const Bytes written = ReadBytes(Work() / "liero" / (name + ".lev"));
    const std::size_t trueColourBlock = c.choices.trueColours ? 8 + 5 * 176400 + 1 : 0;
    EXPECT_EQ(written.size(), (c.choices.fittedPalette ? 177178u : 176400u) + trueColourBlock);
    const MadeLieroLevel made = EngineLiero(Out() / name, PalettePath(), c.choices);
    EXPECT_TRUE(written == FileBytes(made)) << name;
    EXPECT_THAT(r.err, HasSubstr("] " + name + ": written liero/" + name +
                                 ".lev: " + LieroReportLine(made.report) + "\n"));
    // The notes follow, a line each: the test levels use every index, so
    // some pixels leave entries the game overwrites.
    const std::vector<std::string> notes = LieroReportNotes(made.report);
    EXPECT_FALSE(notes.empty());
    for (const std::string& note : notes) {
      EXPECT_THAT(r.err, HasSubstr("\normel-convert: " + name + ": " + note + "\n"));
    }
    EXPECT_EQ(fs::exists(Work() / "liero" / (name + ".png")), c.png);
  }
  EXPECT_THAT(r.err, HasSubstr(" dirt, "));
  if (c.png) {
    LevelMap indices{};
    Palette palette{};
    AuthoredColors colors;
    ReadLevelFile((Work() / "liero" / "cave.lev").string(), indices, palette, colors,
                  OtherKinds::kRefuse);
    if (!c.choices.fittedPalette) ReadPaletteFile(PalettePath().string(), palette);
    EXPECT_TRUE(ReadBytes(Work() / "liero" / "cave.png") == EncodeIndexedPng(indices, palette));
    // The PNG map reads back as the same level.
    LevelMap fromPng{};
    Palette pngPalette{};
    ReadLevelFile((Work() / "liero" / "cave.png").string(), fromPng, pngPalette, colors,
                  OtherKinds::kRefuse);
    EXPECT_TRUE(fromPng == indices);
    EXPECT_TRUE(test::SamePalette(pngPalette, palette));
  }
}

INSTANTIATE_TEST_SUITE_P(Choices, ToLieroTest,
                         ::testing::Values(ToLieroCase{"plain", {}, {false, false}, false},
                                           ToLieroCase{
                                               "power_dithered_png",
                                               {"--power-level", "--dither", "--indexed-png"},
                                               {true, true},
                                               true},
                                           ToLieroCase{"power_true_colour",
                                                       {"--power-level", "--true-colour"},
                                                       {true, false, false, true},
                                                       false}),
                         [](const auto& info) { return info.param.label; });

// The notes a player needs: a name longer than the 8 characters the game
// keeps, and that a power level's palette shows only with the game's
// extensions on; a short name in the Options palette needs neither.
TEST_F(ToLieroTest, NotesTheNameAndTheExtensions) {
  const RunResult longName =
      Convert({"--to-liero", "-o", "liero", "-p", "test.act", "--power-level", "-n", "mylongcave",
               (Out() / "cave").string()});
  ASSERT_EQ(longName.status, 0) << longName.err;
  EXPECT_THAT(longName.err, HasSubstr(" mylongcave: the game keeps 8 characters of a level's "
                                      "name: \"mylongcave\" plays, but after a restart the game "
                                      "has forgotten it\n"));
  EXPECT_THAT(longName.err, HasSubstr(" mylongcave: the level carries its palette: the game "
                                      "shows it only with its extensions on (F1 in lierolibre)\n"));
  const RunResult shortName = Convert(
      {"--to-liero", "-o", "liero", "-p", "test.act", "-n", "cave8chr", (Out() / "cave").string()});
  ASSERT_EQ(shortName.status, 0) << shortName.err;
  EXPECT_THAT(shortName.err, Not(HasSubstr("characters of a level's name")));
  EXPECT_THAT(shortName.err, Not(HasSubstr("extensions on")));
}

// -p takes a Liero level with a palette of its own: the levels written are
// made in that palette and carry it. A level without one is refused before
// any level.
TEST_F(ToLieroTest, TakesThePaletteOfALieroLevel) {
  Bytes power = MakeLevel(7, 177178);
  const std::string mark = "POWERLEVEL";
  std::copy(mark.begin(), mark.end(), power.begin() + kLevelBytes);
  for (std::size_t i = 0; i < 768; ++i) {
    power[kLevelBytes + 10 + i] = static_cast<std::uint8_t>((i * 7 + i / 3) % 64);
  }
  AddLevel("power.lev", power);
  const RunResult r =
      Convert({"--to-liero", "-q", "-o", "liero", "-p", "power.lev", (Out() / "cave").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const Bytes written = ReadBytes(Work() / "liero" / "cave.lev");
  ASSERT_EQ(written.size(), 177178u);
  EXPECT_TRUE(
      std::equal(written.begin() + kLevelBytes, written.end(), power.begin() + kLevelBytes));
  LevelMap indices{};
  Palette own{};
  AuthoredColors colors;
  ReadLevelFile((Work() / "power.lev").string(), indices, own, colors, OtherKinds::kRefuse);
  const MadeLieroLevel made =
      MakeLieroLevel(ReadLospLevel((Out() / "cave").string()).picture, own, {false, false, true});
  EXPECT_TRUE(written == FileBytes(made));

  const RunResult plain =
      Convert({"--to-liero", "-o", "liero", "-f", "-p", "cave.lev", (Out() / "cave").string()});
  EXPECT_EQ(plain.status, 2);
  EXPECT_THAT(plain.err, HasSubstr("palette cave.lev: cave.lev holds no palette of its own"));
}

// The level's own folder is refused, forced or not (NAME.lev there is its
// map file); existing files are left unless forced; a LOSP level that is
// not sound is named with its fault.
TEST_F(ToLieroTest, RefusesOwnFolderLeavesExistingFilesAndNamesFaults) {
  const std::string cave = (Out() / "cave").string();
  const Bytes map = ReadBytes(Out() / "cave" / "cave.lev");
  for (const bool force : {false, true}) {
    std::vector<std::string> args{"--to-liero", "-p", "test.act", "-o", cave, cave};
    if (force) args.push_back("-f");
    const RunResult r = Convert(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("LOSP level " + cave +
                                 ": the Liero level is not written into the LOSP level's own "
                                 "folder, where cave.lev is its map file"));
    EXPECT_EQ(r.out, "0 written, 0 existing, 1 failed\n");
    EXPECT_TRUE(ReadBytes(Out() / "cave" / "cave.lev") == map);
  }

  fs::create_directory(Work() / "liero");
  WriteBytes(Work() / "liero" / "cave.png", "mine");
  const std::vector<std::string> args{"--to-liero",    "-p", "test.act", "-o", "liero",
                                      "--indexed-png", cave};
  RunResult r = Convert(args);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "0 written, 1 existing (use -f to replace it), 0 failed\n");
  EXPECT_THAT(r.err, HasSubstr("liero/cave.png exists (use -f to replace it)"));
  EXPECT_EQ(FileNames(Work() / "liero"), std::vector<std::string>{"cave.png"});
  EXPECT_EQ(ReadText(Work() / "liero" / "cave.png"), "mine");
  std::vector<std::string> forced = args;
  forced.push_back("-f");
  r = Convert(forced);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(FileNames(Work() / "liero"), (std::vector<std::string>{"cave.lev", "cave.png"}));

  fs::remove(Out() / "hill" / "Level.png");
  r = Convert({"--to-liero", "-q", "-p", "test.act", "-o", "liero", (Out() / "hill").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ormel-convert: " + (Out() / "hill").string() + ": LOSP level " +
                       (Out() / "hill").string() + ": no Level.png\n");
  EXPECT_FALSE(fs::exists(Work() / "liero" / "hill.lev"));
}

// The blank level to paint: dirt of the palette's dirt shades, the
// background of its shades 160-163, the materials in the exact dirt colour;
// it goes back to a level all of dirt, exactly.
TEST_F(CliTest, TemplateIsABlankLevelOfDirt) {
  const std::vector<std::string> args{"--template", "paint", "-p", "test.act", "-n", "arena"};
  RunResult r = Convert(args);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "1 written, 0 existing, 0 failed\n");
  EXPECT_EQ(r.err,
            "arena: written paint/arena-level.png, paint/arena-background.png and "
            "paint/arena-materials.png\n");
  EXPECT_EQ(
      FileNames(Work() / "paint"),
      (std::vector<std::string>{"arena-background.png", "arena-level.png", "arena-materials.png"}));
  Palette palette;
  ReadPaletteFile(PalettePath().string(), palette);
  const auto colorsOf = [&](int first, int last) {
    std::set<TColor> colors;
    for (int i = first; i <= last; ++i)
      colors.insert(PaletteColor(palette, static_cast<std::uint8_t>(i)));
    return colors;
  };
  const struct {
    const char* file;
    std::set<TColor> colors;
  } layers[] = {{"arena-level.png", colorsOf(12, 18)},
                {"arena-background.png", colorsOf(160, 163)},
                {"arena-materials.png", {kDefaultMaterialColors.Dirt}}};
  for (const auto& layer : layers) {
    const Bitmap shown = DecodePng(ReadBytes(Work() / "paint" / layer.file)).display;
    ASSERT_EQ(shown.Width(), 504);
    ASSERT_EQ(shown.Height(), 350);
    std::set<TColor> seen;
    for (int y = 0; y < 350; ++y) {
      for (int x = 0; x < 504; ++x) seen.insert(shown.GetPixel(x, y));
    }
    EXPECT_EQ(seen, layer.colors) << layer.file;
  }

  r = Convert(args);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ormel-convert: arena: paint/arena-level.png exists (use -f to replace it)\n");
  std::vector<std::string> forced = args;
  forced.push_back("-f");
  EXPECT_EQ(Convert(forced).status, 0);

  r = Convert({"--to-liero", "-p", "test.act", "-o", "liero", "paint"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("arena: written liero/arena.lev: 176400 dirt, 0 rock, 0 "
                               "background, 0 special rock; colour error mean 0.0, largest 0.0\n"));
}

// A folder of pictures as --split names them makes a Liero level of each
// NAME, as the core makes it from the three pictures; a NAME short of a
// picture fails naming what is missing, and a folder of neither kind fails.
TEST_F(ToLieroTest, FolderOfPicturesMakesEachName) {
  ASSERT_EQ(
      Convert({"--split", "-q", "-e", "pics", (Out() / "cave").string(), (Out() / "hill").string()})
          .status,
      0);
  fs::rename(Work() / "pics" / "hill-background.png", Work() / "pics" / "hill-background.PNG");
  WriteBytes(Work() / "pics" / "odd-materials.bmp", MakeBmp(504, 350));
  WriteBytes(Work() / "pics" / "notes.txt", "not a picture");
  fs::create_directory(Work() / "bare");
  RunResult r = Convert({"--to-liero", "-p", "test.act", "-o", "liero", "-j", "2", "pics", "bare"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "2 written, 0 existing, 2 failed\n");
  for (const std::string name : {"cave", "hill"}) {
    EXPECT_TRUE(ReadBytes(Work() / "liero" / (name + ".lev")) ==
                FileBytes(EngineLiero(Out() / name, PalettePath(), {})))
        << name;
    EXPECT_THAT(r.err, HasSubstr("] " + name + ": written liero/" + name + ".lev: "));
  }
  EXPECT_THAT(r.err, HasSubstr("pics/odd: the level and background pictures are missing: "
                               "odd-level.png and odd-background.png (or .bmp, .ico)\n"));
  EXPECT_THAT(r.err, HasSubstr("bare: neither a LOSP level (bare.lev and Level.png) nor pictures "
                               "NAME-level.png, NAME-background.png and NAME-materials.png are "
                               "there\n"));
  EXPECT_EQ(FileNames(Work() / "liero"), (std::vector<std::string>{"cave.lev", "hill.lev"}));

  r = Convert({"--to-liero", "-p", "test.act", "-o", "liero", "pics"});
  EXPECT_EQ(r.out, "0 written, 2 existing (use -f to replace them), 1 failed\n");
  r = Convert({"--to-liero", "-p", "test.act", "-o", "liero", "-n", "one", "pics"});
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err, HasSubstr("--name goes with one level only; the folders given hold 3 levels"));
}

// Among folders of pictures: a LOSP level folder is a LOSP level, whatever
// pictures it holds besides; pictures without a level name, or a layer's
// picture there three times, fail naming every file; no level is written
// over a picture another level of the batch is made from.
TEST_F(ToLieroTest, PictureFoldersNameTheirFaultsAndKeepTheirPictures) {
  ASSERT_EQ(
      Convert({"--split", "-q", "-e", "pics", (Out() / "cave").string(), (Out() / "hill").string()})
          .status,
      0);
  fs::create_directory(Work() / "odd");
  for (const LayerIdentity& layer : kLayers) {
    const std::string role = layer.role;
    fs::copy_file(Work() / "pics" / ("hill-" + role + ".png"),
                  Out() / "cave" / ("hill-" + role + ".png"));
    fs::copy_file(Work() / "pics" / ("cave-" + role + ".png"),
                  Work() / "odd" / ("-" + role + ".png"));
  }
  for (const char* extension : {".bmp", ".ico"}) {
    fs::copy_file(Work() / "pics" / "cave-level.png",
                  Work() / "odd" / ("x-level" + std::string(extension)));
  }
  fs::copy_file(Work() / "pics" / "cave-level.png", Work() / "odd" / "x-level.png");
  RunResult r =
      Convert({"--to-liero", "-p", "test.act", "-o", "liero", (Out() / "cave").string(), "odd"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "1 written, 0 existing, 2 failed\n");
  EXPECT_TRUE(ReadBytes(Work() / "liero" / "cave.lev") ==
              FileBytes(EngineLiero(Out() / "cave", PalettePath(), {})));
  EXPECT_THAT(r.err, HasSubstr("ormel-convert: odd: -level.png, -background.png and -materials.png "
                               "have no level name: a level's pictures are NAME-level.png, "
                               "NAME-background.png and NAME-materials.png\n"));
  EXPECT_THAT(r.err, HasSubstr("ormel-convert: odd/x: the level picture is there 3 times: "
                               "x-level.bmp, x-level.ico and x-level.png; keep one\n"));
  EXPECT_EQ(FileNames(Work() / "liero"), std::vector<std::string>{"cave.lev"});

  // liero/cave.png stands for a picture hill is made from.
  const Bytes picture = ReadBytes(Work() / "pics" / "hill-level.png");
  fs::create_symlink(Work() / "pics" / "hill-level.png", Work() / "liero" / "cave.png");
  r = Convert({"--to-liero", "-q", "-p", "test.act", "-o", "liero", "--indexed-png", "-f", "pics"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("pics/cave: liero/cave.png is one of the files another level of "
                               "this batch is converted from; it is not written over\n"));
  EXPECT_TRUE(ReadBytes(Work() / "pics" / "hill-level.png") == picture);
}

// A Liero level is never written over a file of another LOSP level, its map
// file NAME.lev or (as Level.png with --indexed-png) its picture, forced or
// not; nor over a file another level of the batch is read from.
TEST_F(ToLieroTest, NeverWritesOverAnotherLospLevel) {
  const std::string cave = (Out() / "cave").string();
  const std::string hill = (Out() / "hill").string();
  const Bytes map = ReadBytes(Out() / "hill" / "hill.lev");
  const Bytes picture = ReadBytes(Out() / "hill" / "Level.png");
  const struct {
    std::string name;
    std::vector<std::string> options;
    std::string refusal;
  } cases[] = {
      {"hill", {}, hill + "/hill.lev is the map file of the LOSP level " + hill},
      {"Level", {"--indexed-png"}, hill + "/Level.png is the picture of the LOSP level " + hill},
  };
  for (const auto& c : cases) {
    for (const bool force : {false, true}) {
      SCOPED_TRACE(c.name + (force ? ", forced" : ""));
      std::vector<std::string> args{"--to-liero", "-q", "-p", "test.act", "-o", hill, "-n", c.name};
      args.insert(args.end(), c.options.begin(), c.options.end());
      if (force) args.push_back("-f");
      args.push_back(cave);
      const RunResult r = Convert(args);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "ormel-convert: " + cave + ": " + c.refusal +
                           "; a Liero level is not written over it\n");
      EXPECT_EQ(r.out, "0 written, 0 existing, 1 failed\n");
      EXPECT_TRUE(ReadBytes(Out() / "hill" / "hill.lev") == map);
      EXPECT_TRUE(ReadBytes(Out() / "hill" / "Level.png") == picture);
      EXPECT_EQ(FileNames(Out() / "hill"), (std::vector<std::string>{"Level.png", "hill.lev"}));
    }
  }

  // liero/cave.png stands for hill's picture: cave is not written there, hill is written.
  fs::create_directory(Work() / "liero");
  fs::create_symlink(Out() / "hill" / "Level.png", Work() / "liero" / "cave.png");
  const RunResult r = Convert(
      {"--to-liero", "-q", "-p", "test.act", "-o", "liero", "--indexed-png", "-f", cave, hill});
  EXPECT_EQ(r.status, 1);
  // Besides the refusal, the written level's notes (-q keeps them).
  EXPECT_THAT(r.err,
              HasSubstr(cave + ": liero/cave.png is one of the files another level of this batch "
                               "is converted from; it is not written over\n"));
  EXPECT_EQ(r.out, "1 written, 0 existing, 1 failed\n");
  EXPECT_TRUE(fs::is_symlink(Work() / "liero" / "cave.png"));
  EXPECT_TRUE(ReadBytes(Out() / "hill" / "Level.png") == picture);
  EXPECT_FALSE(fs::exists(Work() / "liero" / "cave.lev"));
  EXPECT_TRUE(fs::exists(Work() / "liero" / "hill.lev"));
}

// From three pictures of any size, clipped or padded with the usual
// warning; a picture is never written over, even as NAME.png with -f.
TEST_F(CliTest, ToLieroFromPictures) {
  WriteBytes(Work() / "big.bmp", MakeBmp(640, 480));
  WriteBytes(Work() / "small.bmp", MakeBmp(100, 50));
  const std::vector<std::string> args{"--to-liero",
                                      "-p",
                                      "test.act",
                                      "-o",
                                      "liero",
                                      "-n",
                                      "made",
                                      "--dither",
                                      "--level-picture",
                                      "big.bmp",
                                      "--background-picture",
                                      "small.bmp",
                                      "--materials-picture",
                                      "big.bmp"};
  RunResult r = Convert(args);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "1 written, 0 existing, 0 failed\n");
  EXPECT_THAT(r.err, HasSubstr("made: level picture big.bmp: Image size does not match"));
  EXPECT_THAT(r.err, HasSubstr("made: written liero/made.lev: "));
  EXPECT_THAT(r.err, HasSubstr(" pixels of no material colour took the nearest\n"));

  Workspace ws;
  LoadLayerPicture(ws.LevelImage, (Work() / "big.bmp").string());
  LoadLayerPicture(ws.BGImage, (Work() / "small.bmp").string());
  LoadLayerPicture(ws.MaterImage, (Work() / "big.bmp").string());
  Palette palette;
  ReadPaletteFile(PalettePath().string(), palette);
  const MadeLieroLevel level = MakeLieroLevel(StackLayers(ws), palette, {false, true});
  EXPECT_TRUE(ReadBytes(Work() / "liero" / "made.lev") ==
              EncodeLieroLevel(level.indices, level.palette, false));

  const Bytes picture = EncodeRgbPng(Bitmap(100, 50));
  WriteBytes(Work() / "liero" / "made.png", picture);
  r = Convert({"--to-liero", "-f", "-q", "-p", "test.act", "-o", "liero", "-n", "made",
               "--indexed-png", "--level-picture", "big.bmp", "--background-picture",
               "liero/made.png", "--materials-picture", "big.bmp"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("is one of the files this level is converted from"));
  EXPECT_TRUE(ReadBytes(Work() / "liero" / "made.png") == picture);
}

struct PrintableCase {
  std::string text;
  std::string shown;
};

TEST(PrintableTest, EscapesWhatATerminalWouldActOn) {
  const PrintableCase cases[] = {
      {"cave 2.lev", "cave 2.lev"},
      {"Höhle.lev", "Höhle.lev"},                // UTF-8 stays
      {"\xF0\x9F\x90\x9B", "\xF0\x9F\x90\x9B"},  // four-byte UTF-8 stays
      {"a\tb\nc\rd", "a\\tb\\nc\\rd"},           // named escapes
      {"\x1B[2J\x7F", "\\033[2J\\177"},          // ESC and DEL
      {std::string("a\0b", 3), "a\\000b"},       // NUL
      {"\xC2\x9B"
       "1m",
       "\\302\\2331m"},                     // C1 CSI in UTF-8
      {"caf\xE9.lev", "caf\\351.lev"},      // Latin-1, not UTF-8
      {"\xE2\x82", "\\342\\202"},           // cut-off sequence
      {"\xC0\xAF", "\\300\\257"},           // overlong "/"
      {"\xED\xA0\x80", "\\355\\240\\200"},  // surrogate
      {"a\\b", "a\\\\b"},                   // backslash doubled
  };
  for (const PrintableCase& c : cases) EXPECT_EQ(Printable(c.text), c.shown) << c.shown;
}

}  // namespace
}  // namespace ormel
