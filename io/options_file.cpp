#include "options_file.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "atomic_file.h"
#include "core/errors.h"
#include "core/file_io.h"

namespace ormel {

namespace {

constexpr int kLineCount = 8;
// Longer lines are cut here, so that a stray huge file cannot exhaust memory.
constexpr std::size_t kMaxLineLength = 64 * 1024;
constexpr char kCtrlZ = 0x1A;

// The eight lines of the file as text reading sees them: a line ends at LF,
// a CR is dropped, Ctrl-Z ends the file, missing lines are empty.
struct OptionLines {
  std::array<std::string, kLineCount> lines;
  bool inOutError = false;
};

OptionLines ReadOptionLines(const std::string& path) {
  OptionLines result;
  std::optional<InputFile> file;
  try {
    file.emplace(path);
  } catch (const InOutError&) {
    result.inOutError = true;  // every line then reads as empty
    return result;
  }
  int line = 0;
  std::array<std::uint8_t, 4096> chunk;
  try {
    while (line < kLineCount) {
      const std::size_t n = file->ReadSome(chunk);
      if (n == 0) break;
      for (std::size_t i = 0; i < n && line < kLineCount; ++i) {
        const char c = static_cast<char>(chunk[i]);
        if (c == kCtrlZ) return result;
        if (c == '\n') {
          ++line;
        } else if (c != '\r' && result.lines[line].size() < kMaxLineLength) {
          result.lines[line].push_back(c);
        }
      }
    }
  } catch (const InOutError&) {
    result.inOutError = true;  // the lines not reached read as empty
  }
  return result;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Hexadecimal digits to the end, at most 32 bits, read as a signed 32-bit value.
std::optional<std::int32_t> ParseHex(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    const int d = HexDigit(c);
    if (d < 0) return std::nullopt;
    value = value * 16 + static_cast<unsigned>(d);
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

// An optional sign and decimal digits to the end, within the signed 32-bit range.
std::optional<std::int32_t> ParseDecimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > limit) return std::nullopt;
  }
  return static_cast<std::int32_t>(negative ? -value : value);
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

std::string UpperAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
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

std::string OptionsFilePath() { return ProgramFolder() + "ormel.ini"; }

bool ReadOptions(const std::string& path, OptionValues& values) {
  const OptionLines file = ReadOptionLines(path);
  // Lines 2-5 hold the swatch colours, which are fixed and never read back.
  values.LospFolder = file.lines[0];
  values.PaletteName = file.lines[5];
  values.SetBGMode(ParseInteger(file.lines[6]));
  values.CreateBehindDirt = UpperAscii(file.lines[7]) != "FALSE";
  return file.inOutError;
}

void WriteDefaultOptions(const std::string& path) {
  // The first-start file: the built-in material colours, dirt, rock,
  // background, special rock, and "Create behind dirt" on.
  const std::array<std::string, kLineCount> lines{"C:\\Games\\LOSP\\Levels",
                                                  "$80A0FF",
                                                  "$8020FF",
                                                  "$000000",
                                                  "$8020FF",
                                                  "liero.act",
                                                  "0",
                                                  "TRUE"};
  WriteLines(path, lines);
}

void WriteOptions(const std::string& path, const OptionValues& values) {
  const auto& swatches = values.SwatchColors;
  const std::array<std::string, kLineCount> lines{values.LospFolder,
                                                  std::to_string(swatches[0]),
                                                  std::to_string(swatches[1]),
                                                  std::to_string(swatches[2]),
                                                  std::to_string(swatches[3]),
                                                  values.PaletteName,
                                                  std::to_string(values.BGMode),
                                                  values.CreateBehindDirt ? "TRUE" : "FALSE"};
  WriteLines(path, lines);
}

}  // namespace ormel
