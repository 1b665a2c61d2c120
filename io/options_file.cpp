#include "options_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "atomic_file.h"
#include "core/ascii.h"
#include "core/errors.h"
#include "core/file_io.h"

namespace ormel {

namespace {

constexpr int kLineCount = 8;
// Longer lines are cut here, so that a stray huge file cannot exhaust memory.
constexpr std::size_t kMaxLineLength = 64 * 1024;
constexpr char kCtrlZ = 0x1A;
// Eight lines of the longest kept length with their CR LF: reading stops
// there, so that a huge file without line breaks cannot hold the start.
constexpr std::uint64_t kMaxFileBytes = kLineCount * (kMaxLineLength + 2);
// Options added since the eight lines follow them as "Name=VALUE" lines,
// which a reader of the eight lines never reads. Reading them stops after
// this many bytes more.
constexpr std::uint64_t kMaxNamedBytes = 64 * 1024;
constexpr int kMaxNamedLines = 256;
constexpr char kMaterialsAsPlayedName[] = "MaterialsAsPlayed";

// Text reading of the file: a line ends at LF, a CR is dropped, Ctrl-Z ends
// the file, and past the end every line is empty. A failed read ends the
// line it was reading and raises; the next line reads on. Nothing past the
// first kMaxFileBytes is read, unless the bound is raised.
class LineReader {
 public:
  explicit LineReader(const ReadSomeBytes& readSome) : m_readSome(readSome) {}

  // The end of the file (or of what may be read) was reached.
  bool Ended() const { return m_ended && m_pos == m_count; }
  // Lets `bytes` more be read.
  void Allow(std::uint64_t bytes) { m_limit += bytes; }

  std::string NextLine() {
    std::string line;
    for (;;) {
      if (m_pos == m_count) {
        if (m_ended) return line;
        m_pos = 0;
        m_count = 0;
        const std::size_t room =
            static_cast<std::size_t>(std::min<std::uint64_t>(m_buffer.size(), m_limit - m_read));
        m_count = room == 0 ? 0 : m_readSome(std::span(m_buffer).first(room));
        m_read += m_count;
        if (m_count == 0) {
          m_ended = true;
          return line;
        }
      }
      const char c = static_cast<char>(m_buffer[m_pos++]);
      if (c == kCtrlZ) {
        m_ended = true;
        m_pos = m_count;
        return line;
      }
      if (c == '\n') return line;
      if (c != '\r' && line.size() < kMaxLineLength) line.push_back(c);
    }
  }

 private:
  const ReadSomeBytes& m_readSome;
  std::array<std::uint8_t, 4096> m_buffer{};
  std::size_t m_pos = 0;
  std::size_t m_count = 0;
  std::uint64_t m_read = 0;
  std::uint64_t m_limit = kMaxFileBytes;
  bool m_ended = false;
};

// Hexadecimal digits to the end, at most 32 bits, read as a signed 32-bit value.
std::optional<std::int32_t> ParseHex(std::string_view digits) {
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(digits.begin(), digits.end(), value, 16);
  if (error != std::errc() || end != digits.end()) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

// An optional sign and decimal digits to the end, within the signed 32-bit range.
std::optional<std::int32_t> ParseDecimal(std::string_view text) {
  // from_chars takes a "-" but no "+"; after a "+" no other sign may follow.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return std::nullopt;
  }
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(text.begin(), text.end(), value, 10);
  if (error != std::errc() || end != text.end()) return std::nullopt;
  return value;
}

// The integer conversion of the background mode line.
std::int32_t ParseInteger(const std::string& line) {
  std::string_view text(line);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  std::optional<std::int32_t> value;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    value = ParseHex(text.substr(2));
  } else if (text.starts_with('$') || text.starts_with('x') || text.starts_with('X')) {
    value = ParseHex(text.substr(1));
  } else {
    value = ParseDecimal(text);
  }
  if (!value) throw Error("'" + line + "' is not a valid integer value");
  return *value;
}

// A colour as the first-start file writes it: "$" and six hexadecimal
// digits, blue first.
std::string HexColor(TColor color) {
  char text[8];
  std::snprintf(text, sizeof text, "$%06X", static_cast<unsigned>(color & 0xFFFFFF));
  return text;
}

// Writes the lines, each ended by CR LF.
void WriteLines(const std::string& path, std::span<const std::string> lines) {
  std::string text;
  for (const std::string& line : lines) text.append(line).append("\r\n");
  WriteFileReplacing(path,
                     std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                     CreateFailure::kInOutError);
}

}  // namespace

bool ReadOptionsFrom(const ReadSomeBytes& readSome, OptionValues& values) {
  LineReader reader(readSome);
  bool inOutError = false;
  auto nextLine = [&] {
    try {
      return reader.NextLine();
    } catch (const InOutError&) {
      inOutError = true;
      return std::string();
    }
  };
  values.LospFolder = nextLine();
  // Lines 2-5 hold the swatch colours, which are fixed and never read back.
  for (int line = 2; line <= 5; ++line) nextLine();
  values.PaletteName = nextLine();
  values.BGMode = BackgroundModeOfNumber(ParseInteger(nextLine()));
  values.CreateBehindDirt = UpperAscii(nextLine()) != "FALSE";
  // The named lines; a name not known here is passed over.
  if (!reader.Ended()) reader.Allow(kMaxNamedBytes);
  for (int i = 0; i < kMaxNamedLines && !reader.Ended(); ++i) {
    const std::string line = nextLine();
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string_view name = std::string_view(line).substr(0, equals);
    const std::string value = UpperAscii(line.substr(equals + 1));
    if (name == kMaterialsAsPlayedName) values.MaterialsAsPlayed = value == "TRUE";
  }
  return inOutError;
}

std::string ChooseOptionsPath(const std::string& programFolder, bool programFolderWritable,
                              const std::string& configHome) {
  const std::string besideProgram = programFolder + "ormel.ini";
  if (programFolderWritable || FileExists(besideProgram)) return besideProgram;
  // Each missing folder is made readable by the user alone.
  std::filesystem::path made;
  for (const auto& part : std::filesystem::path(configHome) / "ormel") {
    made /= part;
    ::mkdir(made.c_str(), 0700);  // a failure shows when the file is written
  }
  return (std::filesystem::path(configHome) / "ormel" / "ormel.ini").string();
}

std::string UserConfigHome(const char* xdgConfigHome, const std::string& home) {
  if (xdgConfigHome && xdgConfigHome[0] == '/') return xdgConfigHome;
  return (std::filesystem::path(home) / ".config").string();
}

bool MayWriteProgramFolder(const std::string& folder) {
  std::error_code ec;
  if (std::filesystem::equivalent(folder, ORMEL_INSTALL_BINDIR, ec)) return false;
  return ::access(folder.c_str(), W_OK) == 0;
}

std::string OptionsFilePath(const std::string& programFolder) {
  std::string home;
  if (const char* env = std::getenv("HOME"); env && env[0]) {
    home = env;
  } else {
    home = UserDatabaseHome();
  }
  return ChooseOptionsPath(programFolder, MayWriteProgramFolder(programFolder),
                           UserConfigHome(std::getenv("XDG_CONFIG_HOME"), home));
}

bool ReadOptions(const std::string& path, OptionValues& values) {
  std::optional<InputFile> file;
  bool inOutError = false;
  try {
    file.emplace(path);
  } catch (const InOutError&) {
    inOutError = true;  // every line then reads as empty
  }
  const ReadSomeBytes readSome = [&](std::span<std::uint8_t> out) {
    return file ? file->ReadSome(out) : 0;
  };
  if (ReadOptionsFrom(readSome, values)) inOutError = true;
  try {
    if (file) file->Close();
  } catch (const InOutError&) {
    inOutError = true;
  }
  return inOutError;
}

void WriteDefaultOptions(const std::string& path) {
  // The first-start file: the built-in material colours in their own order,
  // and "Create behind dirt" on.
  const MaterialColorSet& colors = kDefaultMaterialColors;
  const std::array<std::string, kLineCount> lines{DefaultLospFolder(),
                                                  HexColor(colors.Dirt),
                                                  HexColor(colors.Rock),
                                                  HexColor(colors.Background),
                                                  HexColor(colors.SpecialRock),
                                                  "liero.act",
                                                  "0",
                                                  "TRUE"};
  WriteLines(path, lines);
}

void WriteOptions(const std::string& path, const OptionValues& values) {
  const auto& swatches = values.SwatchColors;
  const std::array<std::string, kLineCount> lines{
      values.LospFolder,
      std::to_string(swatches[0]),
      std::to_string(swatches[1]),
      std::to_string(swatches[2]),
      std::to_string(swatches[3]),
      values.PaletteName,
      std::to_string(BackgroundModeNumber(values.BGMode)),
      values.CreateBehindDirt ? "TRUE" : "FALSE"};
  std::vector<std::string> all(lines.begin(), lines.end());
  // An option left as it was before it existed adds no line.
  if (values.MaterialsAsPlayed) all.push_back(std::string(kMaterialsAsPlayedName) + "=TRUE");
  WriteLines(path, all);
}

}  // namespace ormel
