#include "losp_reader.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/ascii.h"
#include "core/errors.h"
#include "core/file_io.h"
#include "core/level.h"
#include "picture_limits.h"
#include "png_codec.h"

namespace ormel {

namespace {

namespace fs = std::filesystem;

constexpr int kLospWidth = 504;
constexpr int kLospHeight = 1050;
// A map file holds two short lines; anything this long is no map file.
constexpr std::uint64_t kMaxMapFileBytes = 64 * 1024;
constexpr std::string_view kMapHeader = "[Map]";
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr char kPictureName[] = "Level.png";
// The largest sound Level.png: its image data stored without compression at
// the deepest form, 16-bit RGBA (a filter byte and 8 bytes a pixel a row),
// with a mebibyte for the headers, the chunks and the zlib blocks around it.
constexpr std::uint64_t kMaxLevelPictureBytes =
    std::uint64_t{kLospHeight} * (1 + 8 * std::uint64_t{kLospWidth}) + (std::uint64_t{1} << 20);
// The bytes of a PNG file up to the end of its IHDR chunk.
constexpr std::size_t kPngHeadBytes = 33;

// Why `path`, a file of a level called `name` in messages, is no file to
// read, or "" when it is a regular file (through its links).
std::string NoFileReason(const std::string& path, const std::string& name) {
  std::error_code ec;
  const fs::file_status own = fs::symlink_status(path, ec);
  if (!fs::exists(own)) return "no " + name;
  const fs::file_status end = fs::status(path, ec);
  if (fs::is_regular_file(end)) return {};
  const std::string link =
      fs::is_symlink(own) ? " is a symbolic link to " + fs::read_symlink(path, ec).string() : "";
  if (!fs::exists(end)) return name + link + ", which does not exist";
  if (fs::is_directory(end)) return name + (link.empty() ? " is" : link + ",") + " a folder";
  const char* kind = fs::is_fifo(end)             ? "a FIFO"
                     : fs::is_socket(end)         ? "a socket"
                     : fs::is_character_file(end) ? "a device"
                     : fs::is_block_file(end)     ? "a device"
                                                  : "no regular file";
  return name + (link.empty() ? " is " : link + ", ") + kind + ", not a regular file";
}

std::uint32_t GetBigEndian32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}

std::string_view Trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

std::vector<std::string_view> Lines(std::string_view text) {
  if (text.starts_with(kUtf8Mark)) text.remove_prefix(kUtf8Mark.size());
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.push_back(Trimmed(text.substr(0, end)));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The picture the map file names; what is wrong with it raises `fault`.
template <typename Fault>
std::string PictureNamed(const std::vector<std::uint8_t>& bytes, const std::string& mapName,
                         Fault fault) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const std::vector<std::string_view> lines = Lines(text);
  if (lines.empty() || lines.front() != kMapHeader) {
    fault("the map file " + mapName + " does not start with [Map]");
  }
  for (std::string_view line : lines) {
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    if (!EqualIgnoringAsciiCase(Trimmed(line.substr(0, eq)), "Level")) continue;
    return std::string(Trimmed(line.substr(eq + 1)));
  }
  fault("the map file " + mapName + " names no picture (no line \"Level = Level.png\")");
  return {};
}

// A name as a message can show it: a control character (a NUL byte would
// end the message where it is shown) as its Unicode control picture, U+2400
// for NUL, which the command line and the window show as it is.
std::string Shown(std::string_view name) {
  std::string shown;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      // U+2400 + byte, U+2421 for DEL, in UTF-8.
      const unsigned picture = byte == 0x7F ? 0x2421 : 0x2400 + byte;
      shown += static_cast<char>(0xE0 | (picture >> 12));
      shown += static_cast<char>(0x80 | ((picture >> 6) & 0x3F));
      shown += static_cast<char>(0x80 | (picture & 0x3F));
    } else {
      shown += c;
    }
  }
  return shown;
}

// Whether the file starts with "[Map]", after a UTF-8 byte order mark.
bool StartsWithMapHeader(InputFile& file) {
  std::uint8_t head[8] = {};
  const std::size_t got = file.ReadSome(head);
  std::string_view text(reinterpret_cast<const char*>(head), got);
  if (text.starts_with(kUtf8Mark)) text.remove_prefix(kUtf8Mark.size());
  return text.starts_with(kMapHeader);
}

bool IsFolder(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// Reads the file of a level's picture into `png`, once its header says it is
// a PNG picture of 504 x 1050; returns why it is refused ("Level.png is 4096
// x 4096 pixels, not 504 x 1050"), or "". A file larger than any sound
// Level.png is refused unread.
std::string ReadLevelPicture(const std::string& path, std::vector<std::uint8_t>& png) {
  InputFile file(path);
  const std::uint64_t size = file.Size();
  if (size > kMaxLevelPictureBytes) {
    return "Level.png is " + ByteCount(size) + " long; a Level.png of 504 x 1050 takes at most " +
           ByteCount(kMaxLevelPictureBytes);
  }
  std::uint8_t head[kPngHeadBytes] = {};
  const std::size_t got = file.ReadSome(head);
  if (!HasPngSignature(std::span(head, got))) return "Level.png is not a PNG picture";
  if (got < sizeof head || GetBigEndian32(head + 8) != 13 ||
      std::string_view(reinterpret_cast<const char*>(head + 12), 4) != "IHDR") {
    return "Level.png cannot be read: it does not start with its size (IHDR)";
  }
  const std::uint32_t width = GetBigEndian32(head + 16);
  const std::uint32_t height = GetBigEndian32(head + 20);
  if (width != kLospWidth || height != kLospHeight) {
    return "Level.png is " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels, not 504 x 1050";
  }
  // The rest from the same file, so that the header read is the one decoded.
  png.resize(static_cast<std::size_t>(size));
  std::copy(head, head + got, png.begin());
  file.Read(std::span(png).subspan(got));
  return {};
}

}  // namespace

LospLevelPlace LospLevelPlaceOf(const std::string& path) {
  LospLevelPlace place;
  std::error_code ec;
  if (IsFolder(path) || !fs::exists(fs::symlink_status(path, ec))) {
    // A path to nothing is taken for a folder that is not there.
    place.folder = path;
    while (place.folder.size() > 1 && place.folder.back() == '/') place.folder.pop_back();
  } else {
    const fs::path parent = fs::path(path).parent_path();
    place.folder = parent.empty() ? "." : parent.string();
    place.mapFile = path;
  }
  // "." and ".." name the folder they stand for.
  fs::path named = fs::path(place.folder).filename();
  if (named.empty() || named == "." || named == "..") {
    named = fs::weakly_canonical(place.folder, ec).filename();
  }
  place.name = named.string();
  return place;
}

LospLevel ReadLospLevel(const std::string& path) {
  LospLevel level;
  const LospLevelPlace place = LospLevelPlaceOf(path);
  level.folder = place.folder;
  level.name = place.name;
  std::string mapFile = place.mapFile;
  const auto fault = [&](const std::string& what) {
    throw Error("LOSP level " + level.folder + ": " + what);
  };

  if (mapFile.empty()) {
    if (!IsFolder(level.folder)) fault("no such folder");
    mapFile = level.folder + "/" + level.name + ".lev";
    const std::string why = NoFileReason(mapFile, level.name + ".lev");
    if (why == "no " + level.name + ".lev") fault("no map file " + level.name + ".lev");
    if (!why.empty()) fault("the map file " + why);
  } else if (const std::string why = NoFileReason(mapFile, fs::path(mapFile).filename().string());
             !why.empty()) {
    fault("the map file " + why);
  }
  const std::string mapName = fs::path(mapFile).filename().string();
  std::vector<std::uint8_t> mapBytes;
  bool mapHeader = false;
  try {
    // A Liero level, or any other large file, is told by its first bytes.
    InputFile file(mapFile);
    mapHeader = StartsWithMapHeader(file);
    file.Close();
    if (mapHeader) mapBytes = ReadWholeFile(mapFile, kMaxMapFileBytes);
  } catch (const std::exception& e) {
    fault("the map file " + mapName + ": " + e.what());
  }
  if (!mapHeader) fault("the map file " + mapName + " does not start with [Map]");
  const std::string picture = PictureNamed(mapBytes, mapName, fault);
  if (picture != kPictureName) {
    const std::string shown = Shown(picture);
    fault("the map file " + mapName + " names the picture " + shown + ", not Level.png" +
          (shown != picture ? " (the name holds a control character)" : ""));
  }

  const std::string pictureFile = level.folder + "/" + kPictureName;
  if (const std::string why = NoFileReason(pictureFile, kPictureName); !why.empty()) fault(why);
  std::vector<std::uint8_t> png;
  std::string refusal;
  try {
    refusal = ReadLevelPicture(pictureFile, png);
  } catch (const std::exception& e) {
    fault(std::string("Level.png: ") + e.what());
  }
  if (!refusal.empty()) fault(refusal);
  PngPicture decoded;
  try {
    decoded = DecodePng(png, {.fileForm = false});
  } catch (const std::exception& e) {
    fault(std::string("Level.png cannot be read: ") + e.what());
  }
  png = {};
  if (decoded.display.Width() != kLospWidth || decoded.display.Height() != kLospHeight) {
    fault("Level.png is " + std::to_string(decoded.display.Width()) + " x " +
          std::to_string(decoded.display.Height()) + " pixels, not 504 x 1050");
  }
  level.picture = std::move(decoded.display);
  return level;
}

bool IsLospMapFile(const std::string& path) {
  if (!FileExists(path)) return false;
  try {
    InputFile file(path);
    return file.Size() < static_cast<std::uint64_t>(kLevelPixels) && StartsWithMapHeader(file);
  } catch (const std::exception&) {
    return false;
  }
}

std::string LospLevelOfFile(const std::string& path) {
  const fs::path file(path);
  const std::string folder = file.has_parent_path() ? file.parent_path().string() : ".";
  if (IsLospMapFile(path)) return folder;
  if (file.filename() != kPictureName || !FileExists(path)) return {};
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path entry = it->path();
    if (EqualIgnoringAsciiCase(entry.extension().string(), ".lev") &&
        IsLospMapFile(entry.string())) {
      return folder;
    }
  }
  return {};
}

bool IsLospLevelPath(const std::string& path) {
  if (!IsFolder(path)) return IsLospMapFile(path);
  std::error_code ec;
  fs::path name = fs::weakly_canonical(path, ec);
  if (name.filename().empty()) name = name.parent_path();  // "cave/"
  name = name.filename();
  return FileExists(path + "/" + kPictureName) ||
         IsLospMapFile(path + "/" + name.string() + ".lev");
}

}  // namespace ormel
