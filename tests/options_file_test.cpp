#include "io/options_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/errors.h"
#include "test_support.h"

namespace ormel {
namespace {

using test::ErrorText;
using test::ReadText;
using test::TempFolder;
using test::WriteBytes;

// Eight CR LF lines with the given background mode and "create behind dirt" lines.
std::string OptionsText(const std::string& line7, const std::string& line8) {
  return "/levels\r\n1\r\n2\r\n3\r\n4\r\npal.act\r\n" + line7 + "\r\n" + line8 + "\r\n";
}

class OptionsFileTest : public ::testing::Test {
 protected:
  // Reads `text` as the options file into values that start from their
  // defaults but with "create behind dirt" set, so that a kept value shows.
  OptionValues Read(const std::string& text, bool* inOutError = nullptr) {
    WriteBytes(m_path, text);
    OptionValues values;
    values.CreateBehindDirt = true;
    const bool error = ReadOptions(m_path, values);
    if (inOutError) *inOutError = error;
    return values;
  }

  TempFolder m_folder;
  std::string m_path = m_folder / "ormel.ini";
};

TEST_F(OptionsFileTest, BackgroundModeLineConvertsAndClamps) {
  struct Case {
    std::string line;
    std::optional<int> mode;  // as kept in the file; none: the conversion fails
  };
  const Case cases[] = {
      {"0", 0},
      {"1", 1},
      {"5", 1},
      {"2", 1},
      {"-1", -1},
      {"-7", -1},
      {"+1", 1},
      {" 1", 1},
      {"   -1", -1},
      {"00", 0},
      {"$1", 1},
      {"x1", 1},
      {"X1", 1},
      {"0x1", 1},
      {"0X1", 1},
      {" $0", 0},
      {"$FFFFFFFF", -1},
      {"$ffffffff", -1},
      {"$80000000", -1},
      {"$7FFFFFFF", 1},
      {"$000000001", 1},
      {"2147483647", 1},
      {"-2147483648", -1},
      {"1 ", std::nullopt},
      {"", std::nullopt},
      {" ", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"$", std::nullopt},
      {"0x", std::nullopt},
      {"x", std::nullopt},
      {"1a", std::nullopt},
      {"1.0", std::nullopt},
      {"- 1", std::nullopt},
      {"$ 1", std::nullopt},
      {"-$1", std::nullopt},
      {"$G", std::nullopt},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"$100000000", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("line 7: '" + c.line + "'");
    if (c.mode) {
      EXPECT_EQ(BackgroundModeNumber(Read(OptionsText(c.line, "FALSE")).BGMode), *c.mode);
      continue;
    }
    WriteBytes(m_path, OptionsText(c.line, "FALSE"));
    OptionValues values;
    values.CreateBehindDirt = true;
    EXPECT_EQ(ErrorText([&] { ReadOptions(m_path, values); }),
              "'" + c.line + "' is not a valid integer value");
    // The lines before it were taken; the line after it was not.
    EXPECT_EQ(values.LospFolder, "/levels");
    EXPECT_EQ(values.PaletteName, "pal.act");
    EXPECT_EQ(values.BGMode, BackgroundMode::kCoarse);
    EXPECT_TRUE(values.CreateBehindDirt);
  }
}

TEST_F(OptionsFileTest, OnlyFalseInAnyCaseTurnsCreateBehindDirtOff) {
  const std::pair<std::string, bool> cases[] = {
      {"FALSE", false}, {"false", false}, {"FaLsE", false}, {"TRUE", true},   {"no", true},
      {"0", true},      {"", true},       {" false", true}, {"false ", true}, {"falsely", true},
  };
  for (const auto& [line, expected] : cases) {
    SCOPED_TRACE("line 8: '" + line + "'");
    EXPECT_EQ(Read(OptionsText("0", line)).CreateBehindDirt, expected);
  }
}

TEST_F(OptionsFileTest, LineEndsAndEndOfFile) {
  struct Case {
    const char* name;
    std::string text;
    std::string folder;
    std::string palette;
    int mode;
    bool behindDirt;
  };
  using namespace std::string_literals;
  const Case cases[] = {
      {"LF only", "/a\n\n\n\n\np\n1\nfalse\n", "/a", "p", 1, false},
      {"CR LF", "/a\r\n\r\n\r\n\r\n\r\np\r\n1\r\nfalse\r\n", "/a", "p", 1, false},
      {"last line unended", "/a\n\n\n\n\np\n1\nfalse", "/a", "p", 1, false},
      {"lone CR dropped", "/a\rb\n\n\n\n\np\rq\n1\r\nfa\rlse\n", "/ab", "pq", 1, false},
      {"CR CR LF is one line end", "/a\r\r\n\n\n\n\np\n1\nfalse\n", "/a", "p", 1, false},
      {"Ctrl-Z ends the file", "/a\n\n\n\n\np\n1\x1A\nfalse\n", "/a", "p", 1, true},
      {"NUL is text", "/a\0b\n\n\n\n\np\n1\nfalse\n"s, "/a\0b"s, "p", 1, false},
      {"trailing spaces kept", "/a  \n\n\n\n\n p.act \n1\nfalse\n", "/a  ", " p.act ", 1, false},
      {"lines past eight ignored", "/a\n\n\n\n\np\n1\nfalse\n9\nx\n", "/a", "p", 1, false},
      {"seven lines", "/a\n\n\n\n\np\n-1", "/a", "p", -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool inOutError = true;
    const OptionValues values = Read(c.text, &inOutError);
    EXPECT_FALSE(inOutError);
    EXPECT_EQ(values.LospFolder, c.folder);
    EXPECT_EQ(values.PaletteName, c.palette);
    EXPECT_EQ(BackgroundModeNumber(values.BGMode), c.mode);
    EXPECT_EQ(values.CreateBehindDirt, c.behindDirt);
  }
}

TEST_F(OptionsFileTest, ShortFilesFailOnTheEmptyModeLine) {
  const std::pair<const char*, std::string> cases[] = {
      {"six lines", "/a\r\n1\r\n2\r\n3\r\n4\r\np\r\n"},
      {"Ctrl-Z before line 7",
       "/a\n1\n2\n3\n4\np\n\x1A"
       "1\nTRUE\n"},
      {"empty file", ""},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    WriteBytes(m_path, text);
    OptionValues values;
    EXPECT_EQ(ErrorText([&] { ReadOptions(m_path, values); }), "'' is not a valid integer value");
    EXPECT_EQ(values.LospFolder, text.empty() ? "" : "/a");
    EXPECT_EQ(values.PaletteName, text.empty() ? "" : "p");
  }
}

TEST_F(OptionsFileTest, UnopenableFileReadsAsEmptyLines) {
  // A folder of that name opens as no file.
  OptionValues values;
  EXPECT_EQ(ErrorText([&] { ReadOptions(m_folder.Path(), values); }),
            "'' is not a valid integer value");
  EXPECT_EQ(values.LospFolder, "");
  EXPECT_EQ(values.PaletteName, "");
}

// A source that hands out `chunks` one a call (none: the call fails), then
// ends, or keeps failing.
ReadSomeBytes Chunks(std::vector<std::optional<std::string>> chunks, bool failAfter) {
  auto next = std::make_shared<std::size_t>(0);
  return [=](std::span<std::uint8_t> out) -> std::size_t {
    if (*next == chunks.size()) {
      if (failAfter) throw InOutError(kGeneralFailure);
      return 0;
    }
    const std::optional<std::string>& chunk = chunks[(*next)++];
    if (!chunk) throw InOutError(kGeneralFailure);
    EXPECT_LE(chunk->size(), out.size());
    std::copy(chunk->begin(), chunk->end(), out.begin());
    return chunk->size();
  };
}

// A failed read ends the line it was reading; the lines after it are still
// read, and the error is reported once, at the end.
TEST(ReadOptionsFrom, ReadingGoesOnAfterAnInOutError) {
  OptionValues values;
  EXPECT_TRUE(ReadOptionsFrom(
      Chunks({"/a\n", std::nullopt, "\n\n\n", std::nullopt, "1\nfalse\n"}, false), values));
  EXPECT_EQ(values.LospFolder, "/a");
  EXPECT_EQ(values.PaletteName, "");  // line 6 was the failed read
  EXPECT_EQ(values.BGMode, BackgroundMode::kFine);
  EXPECT_FALSE(values.CreateBehindDirt);

  // A source that keeps failing gives empty lines, one failed read each.
  OptionValues failing;
  EXPECT_EQ(ErrorText([&] { ReadOptionsFrom(Chunks({"/a\n\n\n\n\npal\n"}, true), failing); }),
            "'' is not a valid integer value");
  EXPECT_EQ(failing.LospFolder, "/a");
  EXPECT_EQ(failing.PaletteName, "pal");
}

TEST_F(OptionsFileTest, HugeLinesAreBoundedAndStillFailCleanly) {
  const std::string longLine(1 << 20, '7');
  WriteBytes(m_path, "/a\n\n\n\n\np\n" + longLine + "\n");
  OptionValues values;
  const std::string message = ErrorText([&] { ReadOptions(m_path, values); });
  EXPECT_TRUE(message.ends_with("' is not a valid integer value")) << message.substr(0, 80);
  EXPECT_LT(message.size(), longLine.size());
}

// A file of gigabytes without a line break must not hold the start: reading
// stops after eight lines of the longest kept length.
TEST(ReadOptionsFrom, StopsAfterEightLinesWorthOfBytes) {
  std::uint64_t served = 0;
  const ReadSomeBytes endless = [&](std::span<std::uint8_t> out) {
    std::fill(out.begin(), out.end(), 'x');
    served += out.size();
    return out.size();
  };
  OptionValues values;
  EXPECT_EQ(ErrorText([&] { ReadOptionsFrom(endless, values); }),
            "'' is not a valid integer value");
  EXPECT_EQ(served, 8u * (64 * 1024 + 2));
  EXPECT_EQ(values.LospFolder, std::string(64 * 1024, 'x'));
}

// The levels folder lies in the home folder: the first line names it, the
// other bytes are those of every first start.
TEST_F(OptionsFileTest, FirstStartFileBytesAndWhatTheyReadAs) {
  const test::ScopedEnv home("HOME", "/home/pat");
  EXPECT_EQ(OptionValues().LospFolder, "/home/pat/LOSP/Levels");
  WriteDefaultOptions(m_path);
  EXPECT_EQ(ReadText(m_path),
            "/home/pat/LOSP/Levels\r\n$80A0FF\r\n$8020FF\r\n$000000\r\n$8020FF\r\n"
            "liero.act\r\n0\r\nTRUE\r\n");
  OptionValues values;
  EXPECT_FALSE(ReadOptions(m_path, values));
  EXPECT_EQ(values.LospFolder, "/home/pat/LOSP/Levels");
  EXPECT_EQ(values.PaletteName, "liero.act");
  EXPECT_EQ(values.BGMode, BackgroundMode::kCoarse);
  EXPECT_TRUE(values.CreateBehindDirt);
}

TEST_F(OptionsFileTest, SaveOptionsBytesAndRoundTrip) {
  OptionValues values;
  values.LospFolder = "/home/me/LOSP levels ";
  values.PaletteName = "My.act";
  values.BGMode = BackgroundMode::kNone;
  values.CreateBehindDirt = false;
  WriteOptions(m_path, values);
  EXPECT_EQ(ReadText(m_path),
            "/home/me/LOSP levels \r\n8429823\r\n0\r\n8397055\r\n8397055\r\nMy.act\r\n-1\r\n"
            "FALSE\r\n");

  values.CreateBehindDirt = true;
  values.BGMode = BackgroundMode::kFine;
  WriteOptions(m_path, values);  // replaces the file
  OptionValues back;
  EXPECT_FALSE(ReadOptions(m_path, back));
  EXPECT_EQ(back.LospFolder, values.LospFolder);
  EXPECT_EQ(back.PaletteName, values.PaletteName);
  EXPECT_EQ(back.BGMode, BackgroundMode::kFine);
  EXPECT_TRUE(back.CreateBehindDirt);
}

// An option added since the eight lines is a named line after them: a file
// without it reads as before, one with it loses nothing for a reader of the
// eight lines, and unknown names and lines without "=" are passed over.
TEST_F(OptionsFileTest, NamedLinesAfterTheEight) {
  OptionValues values;
  values.LospFolder = "/l";
  WriteOptions(m_path, values);
  const std::string eight = ReadText(m_path);
  values.MaterialsAsPlayed = true;
  WriteOptions(m_path, values);
  EXPECT_EQ(ReadText(m_path), eight + "MaterialsAsPlayed=TRUE\r\n");
  OptionValues back;
  EXPECT_FALSE(ReadOptions(m_path, back));
  EXPECT_TRUE(back.MaterialsAsPlayed);
  EXPECT_EQ(back.LospFolder, "/l");

  const struct {
    const char* tail;
    bool asPlayed;
  } cases[] = {
      {"", false},
      {"MaterialsAsPlayed=true\n", true},
      {"Later=1\nnoise\nMaterialsAsPlayed=TRUE", true},
      {"MaterialsAsPlayed=FALSE\n", false},
      {"materialsasplayed=TRUE\n", false},
  };
  for (const auto& c : cases) {
    const OptionValues read = Read(std::string("/a\n\n\n\n\np\n1\nfalse\n") + c.tail);
    EXPECT_EQ(read.MaterialsAsPlayed, c.asPlayed) << c.tail;
    EXPECT_EQ(read.PaletteName, "p");
  }
}

TEST_F(OptionsFileTest, WritingIntoAMissingFolderIsAnInOutError) {
  const std::string path = m_folder / "missing/ormel.ini";
  EXPECT_THROW(WriteOptions(path, OptionValues{}), InOutError);
  EXPECT_EQ(ErrorText([&] { WriteDefaultOptions(path); }), "Invalid filename");
}

// Where the file lives: beside the program when it is there or may be
// written there, otherwise in the user's configuration folder.
TEST(OptionsFileLocation, ProgramFolderWhenUsableOtherwiseUserConfigFolder) {
  enum class Beside { kNothing, kFile, kFolder };  // what is named ormel.ini beside the program
  const struct {
    Beside beside;
    bool writable;
    bool expectBeside;
  } cases[] = {
      {Beside::kNothing, true, true},  {Beside::kFile, true, true},
      {Beside::kFile, false, true},    {Beside::kNothing, false, false},
      {Beside::kFolder, false, false},
  };
  for (const auto& c : cases) {
    TempFolder program, home;
    if (c.beside == Beside::kFile) WriteBytes(program / "ormel.ini", std::string("x"));
    if (c.beside == Beside::kFolder) std::filesystem::create_directory(program / "ormel.ini");
    const std::string config = home / ".config";
    const std::string path = ChooseOptionsPath(program.Folder(), c.writable, config);
    SCOPED_TRACE(::testing::Message() << "beside " << int(c.beside) << ", writable " << c.writable);
    if (c.expectBeside) {
      EXPECT_EQ(path, program / "ormel.ini");
      EXPECT_FALSE(std::filesystem::exists(config));
    } else {
      EXPECT_EQ(path, config + "/ormel/ormel.ini");
      EXPECT_TRUE(std::filesystem::is_directory(config + "/ormel"));
    }
  }
}

TEST(OptionsFileLocation, MissingConfigFoldersAreMadeForTheUserAlone) {
  TempFolder home;
  const std::string config = home / "deep/config";
  const std::string path = ChooseOptionsPath(home / "no-such-program/", false, config);
  for (const std::string& made : {home / "deep", config, config + "/ormel"}) {
    const auto status = std::filesystem::status(made);
    EXPECT_TRUE(std::filesystem::is_directory(status)) << made;
    EXPECT_EQ(status.permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_all)
        << made;
  }
  // The first start then writes its file there as anywhere else.
  WriteDefaultOptions(path);
  OptionValues values;
  EXPECT_FALSE(ReadOptions(path, values));
  EXPECT_EQ(values.PaletteName, "liero.act");
}

TEST(OptionsFileLocation, UserConfigHomeTakesOnlyAnAbsoluteXdgConfigHome) {
  const struct {
    const char* xdg;
    std::string expected;
  } cases[] = {
      {nullptr, "/home/me/.config"},
      {"", "/home/me/.config"},
      {"relative/config", "/home/me/.config"},
      {"/srv/config", "/srv/config"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UserConfigHome(c.xdg, "/home/me"), c.expected) << (c.xdg ? c.xdg : "unset");
  }
}

// Only an absolute HOME counts, as for the configuration folder; the user
// database stands in for any other.
TEST(DefaultLospFolder, FollowsAnAbsoluteHome) {
  std::string fromDatabase;
  {
    const test::ScopedEnv unset("HOME", nullptr);
    fromDatabase = DefaultLospFolder();
  }
  EXPECT_EQ(fromDatabase.front(), '/');
  const struct {
    const char* home;
    std::string expected;
  } cases[] = {
      {"/home/pat", "/home/pat/LOSP/Levels"},
      {"/home/pat//", "/home/pat/LOSP/Levels"},
      {"/", "/LOSP/Levels"},
      {"relative", fromDatabase},
      {"", fromDatabase},
  };
  for (const auto& c : cases) {
    const test::ScopedEnv home("HOME", c.home);
    EXPECT_EQ(DefaultLospFolder(), c.expected) << c.home;
  }
}

// Only a full path is a levels folder; the details name one that is not.
TEST(LevelsFolder, OnlyAFullPathIsSet) {
  const struct {
    std::string folder;
    bool set;
  } cases[] = {
      {"/home/pat/LOSP/Levels", true},
      {"/", true},
      {"C:\\Games\\LOSP\\Levels", false},
      {"levels", false},
      {"./levels", false},
      {"~/LOSP/Levels", false},
      {" /levels", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsLevelsFolderSet(c.folder), c.set) << c.folder;
    EXPECT_EQ(test::ErrorLineOf([&] { CheckLevelsFolderSet(c.folder); }).empty(), c.set)
        << c.folder;
  }
  EXPECT_EQ(test::ErrorLineOf([] { CheckLevelsFolderSet("C:\\Games"); }),
            "Choose the LOSP Levels folder on Options first. The LOSP Levels folder C:\\Games is "
            "not a full path; no folder is made relative to the one the program was started "
            "from.");
  EXPECT_EQ(test::ErrorLineOf([] { CheckLevelsFolderSet(""); }),
            "Choose the LOSP Levels folder on Options first");
  EXPECT_TRUE(IsLevelsFolderSet(DefaultLospFolder()));
}

TEST(OptionsFileLocation, OnlyAnExistingWritableFolderMayBeWritten) {
  TempFolder folder;
  EXPECT_TRUE(MayWriteProgramFolder(folder.Folder()));
  EXPECT_FALSE(MayWriteProgramFolder(folder / "missing/"));
  // Not the folder programs are installed to, even for root who may write
  // there: an installed program keeps its options with the user.
  if (std::filesystem::is_directory(ORMEL_INSTALL_BINDIR)) {
    EXPECT_FALSE(MayWriteProgramFolder(ORMEL_INSTALL_BINDIR "/"));
  }
}

}  // namespace
}  // namespace ormel
