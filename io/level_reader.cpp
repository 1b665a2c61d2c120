#include "io/level_reader.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "core/file_io.h"
#include "io/little_endian.h"
#include "io/png_codec.h"

namespace ormel {

namespace {

constexpr std::string_view kSizedMagic = "OLLEVEL2";
constexpr std::string_view kPaletteMagic = "POWERLEVEL";
constexpr std::string_view kDisplayMagic = "MODERNLV";
constexpr std::uint64_t kSizedHeaderBytes = 13;  // magic, version, width, height
constexpr std::size_t kPaletteBytes = 768;
constexpr std::uint64_t kPaletteBlockBytes = kPaletteMagic.size() + kPaletteBytes;
constexpr unsigned kMaxSide = 4096;
constexpr unsigned kMaxRampColors = 4096;
constexpr std::uint64_t kPixels = kLevelPixels;
// A 504 x 350 map takes some 180 KB even stored without compression; what
// is far beyond that is no map.
constexpr std::uint64_t kMaxMapFileBytes = std::uint64_t{32} << 20;
// The bytes of a PNG file up to the end of its IHDR chunk.
constexpr std::size_t kPngHeadBytes = 33;

bool StartsWith(std::span<const std::uint8_t> head, std::string_view start) {
  return head.size() >= start.size() &&
         std::equal(start.begin(), start.end(), head.begin(),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

std::uint32_t GetBigEndian32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}

// The name a file is called by in a message: its own name, without folders.
std::string NameOf(const std::string& path) {
  const std::string name = std::filesystem::path(path).filename().string();
  return name.empty() ? path : name;
}

std::string SizeText(std::uint64_t width, std::uint64_t height) {
  return std::to_string(width) + " \u00D7 " + std::to_string(height);
}

const std::string kLospSize = SizeText(kLevelWidth, kLevelHeight);

// Stores 256 red, green, blue triples of 6-bit components, each times 4 with
// the low 8 bits kept.
void StoreSixBitPalette(std::span<const std::uint8_t, kPaletteBytes> rgb, Palette& palette) {
  for (std::size_t i = 0; i < 256; ++i) {
    palette[i] = {static_cast<std::uint8_t>(rgb[3 * i] * 4),
                  static_cast<std::uint8_t>(rgb[3 * i + 1] * 4),
                  static_cast<std::uint8_t>(rgb[3 * i + 2] * 4)};
  }
}

// An ARGB32 word as a colour; alpha is not used.
TColor FromArgb(std::uint32_t argb) {
  return MakeColor(static_cast<std::uint8_t>(argb >> 16), static_cast<std::uint8_t>(argb >> 8),
                   static_cast<std::uint8_t>(argb));
}

// The level file being read, by offsets. Every length is checked against the
// file's size before it is read or allocated for.
class LevelSource {
 public:
  explicit LevelSource(const std::string& path)
      : m_file(path), m_name(NameOf(path)), m_size(m_file.Size()) {}

  const std::string& Name() const { return m_name; }
  std::uint64_t Size() const { return m_size; }
  InputFile& File() { return m_file; }

  bool Fits(std::uint64_t offset, std::uint64_t length) const {
    return offset <= m_size && m_size - offset >= length;
  }

  // Raises "Read beyond end of file" when `length` bytes from `offset`, which
  // hold `what`, run past the end of the file.
  void Need(std::uint64_t offset, std::uint64_t length, const std::string& what) const {
    if (Fits(offset, length)) return;
    throw InOutError(kReadBeyondEnd, m_name + " ends within " + what + ": " + ByteCount(length) +
                                         " from offset " + std::to_string(offset) +
                                         ", and the file is " + ByteCount(m_size) + " long.");
  }

  void ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) {
    m_file.Seek(offset);
    m_file.Read(out);
  }

  // Whether `magic` stands at `offset`.
  bool Has(std::uint64_t offset, std::string_view magic) {
    if (!Fits(offset, magic.size())) return false;
    std::uint8_t bytes[16];
    const std::span<std::uint8_t> read(bytes, magic.size());
    ReadAt(offset, read);
    return StartsWith(read, magic);
  }

 private:
  InputFile m_file;
  std::string m_name;
  std::uint64_t m_size;
};

struct Ramp {
  std::vector<TColor> colors;
};

// The colour ramps after the validity bytes at `pos` and the ramp number of
// each pixel after them. `why` says what is wrong with them ("colour ramp 1
// of 2 has 0 colours; a ramp has 1 to 4096"), "" when they are sound;
// `rampOf` is read whenever the ramps can be passed over to it.
struct RampsRead {
  std::vector<Ramp> ramps;
  std::vector<std::uint8_t> rampOf;
  std::string why;
};

RampsRead ReadRamps(LevelSource& source, std::uint64_t pos) {
  RampsRead read;
  // A block that ends after the validity bytes has no ramps.
  if (!source.Fits(pos, 1)) return read;
  std::uint8_t count = 0;
  source.ReadAt(pos++, std::span(&count, 1));
  for (unsigned r = 1; r <= count; ++r) {
    const std::string what = "colour ramp " + std::to_string(r) + " of " + std::to_string(count);
    std::uint8_t head[3];
    if (!source.Fits(pos, sizeof head)) {
      read.why = "the file ends within " + what;
      return read;
    }
    source.ReadAt(pos, head);
    pos += sizeof head;
    const unsigned colorCount = Get16(head + 1);
    if (!source.Fits(pos, 4 * std::uint64_t{colorCount})) {
      read.why = "the file ends within " + what;
      return read;
    }
    if ((colorCount < 1 || colorCount > kMaxRampColors) && read.why.empty()) {
      read.why = what + " has " + std::to_string(colorCount) + " colours; a ramp has 1 to " +
                 std::to_string(kMaxRampColors);
    }
    std::vector<std::uint8_t> argb(4 * std::size_t{colorCount});
    source.ReadAt(pos, argb);
    pos += argb.size();
    Ramp& ramp = read.ramps.emplace_back();
    for (std::size_t i = 0; i < colorCount; ++i)
      ramp.colors.push_back(FromArgb(Get32(&argb[4 * i])));
  }
  if (count == 0) return read;
  if (!source.Fits(pos, kPixels)) {
    if (read.why.empty()) read.why = "the file ends within the ramp numbers of its pixels";
    return read;
  }
  read.rampOf.resize(kPixels);
  source.ReadAt(pos, read.rampOf);
  return read;
}

// Reads the "MODERNLV" block whose magic stands at `offset` into `colors`.
// Ramps that cannot be played are dropped: the pixels they animate show their
// palette colours (every authored pixel is static when their numbers cannot
// be read), and `contents.dropped` says why.
void ReadDisplayBlock(LevelSource& source, std::uint64_t offset, AuthoredColors& colors,
                      LevelFileContents& contents) {
  const std::uint64_t pos = offset + kDisplayMagic.size();
  source.Need(pos, 5 * kPixels, "its true colours (the MODERNLV block)");
  std::vector<std::uint8_t> display(4 * kPixels);
  std::vector<std::uint8_t> valid(kPixels);
  source.ReadAt(pos, display);
  source.ReadAt(pos + 4 * kPixels, valid);

  RampsRead read = ReadRamps(source, pos + 5 * kPixels);
  for (std::size_t i = 0; i < read.rampOf.size() && read.why.empty(); ++i) {
    if (valid[i] != 0 && read.rampOf[i] > read.ramps.size()) {
      read.why = "pixel " + std::to_string(i % kLevelWidth) + ", " +
                 std::to_string(i / kLevelWidth) + " is animated by colour ramp " +
                 std::to_string(read.rampOf[i]) + ", and the level has " +
                 std::to_string(read.ramps.size());
    }
  }
  const bool animate = read.why.empty();
  if (!animate) {
    contents.dropped =
        "its colour animation is dropped (" + read.why + "); it loads with its static colours";
  }

  colors.assign(kPixels, kPaletteColor);
  for (std::size_t i = 0; i < kPixels; ++i) {
    if (valid[i] == 0) continue;
    const std::uint32_t value = Get32(&display[4 * i]);
    const unsigned rampNumber = read.rampOf.empty() ? 0 : read.rampOf[i];
    if (rampNumber == 0) {
      colors[i] = FromArgb(value);
      contents.trueColours = true;
    } else if (animate) {
      // An animated pixel's value is a phase into its ramp; it shows its first frame.
      const std::vector<TColor>& ramp = read.ramps[rampNumber - 1].colors;
      colors[i] = ramp[value % ramp.size()];
      contents.trueColours = contents.animated = true;
    }
  }
  if (!contents.trueColours) colors.clear();
}

// The optional blocks after the indices, which end at `base`. The palette
// block counts when its mark is there and its 768 bytes follow, whatever
// comes after them.
void ReadBlocks(LevelSource& source, std::uint64_t base, Palette& palette, AuthoredColors& colors,
                LevelFileContents& contents) {
  std::uint64_t display = base;
  if (source.Has(base, kPaletteMagic) && source.Fits(base, kPaletteBlockBytes)) {
    std::uint8_t sixBit[kPaletteBytes];
    source.ReadAt(base + kPaletteMagic.size(), sixBit);
    StoreSixBitPalette(sixBit, palette);
    contents.ownPalette = true;
    display = base + kPaletteBlockBytes;
  }
  if (source.Has(display, kDisplayMagic)) ReadDisplayBlock(source, display, colors, contents);
}

void ReadSizedLevel(LevelSource& source, LevelMap& level, Palette& palette, AuthoredColors& colors,
                    LevelFileContents& contents) {
  const std::string& name = source.Name();
  if (source.Size() < kSizedHeaderBytes) {
    throw InOutError(kReadBeyondEnd, name + " is " + ByteCount(source.Size()) +
                                         " long; the header of a sized level (OLLEVEL2) "
                                         "alone takes 13.");
  }
  std::uint8_t header[kSizedHeaderBytes];
  source.ReadAt(0, header);
  if (header[8] != 0) {
    throw Error(name + " is a sized level of version " + std::to_string(header[8]) +
                "; only version 0 is known");
  }
  const unsigned width = Get16(header + 9);
  const unsigned height = Get16(header + 11);
  if (width < 1 || width > kMaxSide || height < 1 || height > kMaxSide) {
    throw Error(name + " declares a " + SizeText(width, height) +
                " level; a side is 1 to 4096 pixels");
  }
  if (width != kLevelWidth || height != kLevelHeight) {
    throw Error(name + " is a " + SizeText(width, height) + " level; a LOSP level is " + kLospSize);
  }
  if (!source.Fits(kSizedHeaderBytes, kPixels)) {
    throw InOutError(kReadBeyondEnd, name + " is " + ByteCount(source.Size()) +
                                         " long; a sized level of " + kLospSize + " takes " +
                                         std::to_string(kSizedHeaderBytes + kPixels) + ".");
  }
  source.ReadAt(kSizedHeaderBytes, level);
  contents.layout = LevelLayout::kSized;
  ReadBlocks(source, kSizedHeaderBytes + kPixels, palette, colors, contents);
}

// Reads a PNG file as a map. Returns why it is no usable map ("is a
// true-colour picture; a map is a paletted PNG"), or "" once it is read. A
// paletted picture of another size is refused outright.
std::string ReadPngMap(LevelSource& source, LevelMap& level, Palette& palette,
                       LevelFileContents& contents) {
  std::uint8_t head[kPngHeadBytes];
  if (!source.Fits(0, sizeof head)) return "is a PNG picture cut short before its size";
  source.ReadAt(0, head);
  if (GetBigEndian32(head + 8) != 13 || !StartsWith(std::span(head + 12, 4), "IHDR")) {
    return "is a PNG picture that does not start with its size (IHDR)";
  }
  const std::uint32_t width = GetBigEndian32(head + 16);
  const std::uint32_t height = GetBigEndian32(head + 20);
  switch (head[25]) {
    case 3:
      break;
    case 0:
    case 4:
      return "is a grey-scale picture; a map is a paletted PNG";
    case 2:
    case 6:
      return "is a true-colour picture; a map is a paletted PNG";
    default:
      return "is a PNG picture of an unknown colour type; a map is a paletted PNG";
  }
  if (width != kLevelWidth || height != kLevelHeight) {
    throw Error(source.Name() + " is a " + SizeText(width, height) + " map; a LOSP level is " +
                kLospSize);
  }
  if (source.Size() > kMaxMapFileBytes) {
    return "is a PNG picture of " + ByteCount(source.Size()) + ", far too large for a map";
  }
  std::vector<std::uint8_t> file(source.Size());
  source.ReadAt(0, file);
  std::vector<std::uint8_t> indices;
  std::vector<TColor> colors;
  try {
    const PngPicture picture = DecodePng(file);
    indices = PaletteIndicesOf(picture);
    colors = PaletteColorsOf(picture);
  } catch (const Error& e) {
    return std::string("is a PNG picture that cannot be read (") + e.what() + ")";
  }
  std::copy(indices.begin(), indices.end(), level.begin());
  // Entries beyond a short PLTE are black.
  palette = Palette{};
  for (std::size_t i = 0; i < colors.size(); ++i) {
    palette[i] = {RedOf(colors[i]), GreenOf(colors[i]), BlueOf(colors[i])};
  }
  contents.layout = LevelLayout::kPngMap;
  contents.ownPalette = true;
  return {};
}

// The sizes classic levels have: the indices alone, with two bytes more (as
// many real levels are), or with a palette.
bool IsLevelSize(std::uint64_t size) {
  return size == kPixels || size == kPixels + 2 || size == kLevelFileWithPaletteSize;
}

}  // namespace

std::string DescribeLevelFile(const LevelFileContents& contents) {
  std::vector<std::string> parts;
  if (contents.layout == LevelLayout::kSized) parts.push_back("sized level");
  if (contents.layout == LevelLayout::kPngMap) {
    parts.push_back("paletted PNG map");
  } else if (contents.paletteUnmarked) {
    parts.push_back("palette without the POWERLEVEL mark");
  } else if (contents.ownPalette) {
    parts.push_back("own palette");
  }
  if (contents.trueColours) parts.push_back("true colours");
  if (contents.animated) parts.push_back("colour ramps at their first frame");
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
  return text;
}

std::string ForeignFileKind(std::span<const std::uint8_t> head) {
  // A byte-order mark may come before the text of a map file.
  const auto text = StartsWith(head, "\xEF\xBB\xBF") ? head.subspan(3) : head;
  if (StartsWith(text, "[Map]")) return "a LOSP map file";
  if (HasPngSignature(head)) return "a PNG picture";
  if (StartsWith(head, "GIF87a") || StartsWith(head, "GIF89a")) return "a GIF picture";
  if (StartsWith(head, "\xFF\xD8\xFF")) return "a JPEG picture";
  if (StartsWith(head, "RIFF") && head.size() >= 12 && StartsWith(head.subspan(8), "WEBP")) {
    return "a WebP picture";
  }
  if (StartsWith(head, "%PDF-")) return "a PDF document";
  if (StartsWith(head, "PK\x03\x04") || StartsWith(head, "PK\x05\x06")) return "a ZIP archive";
  if (StartsWith(head, "\x1F\x8B")) return "a gzip archive";
  if (StartsWith(head, "BZh") && head.size() > 3 && head[3] >= '1' && head[3] <= '9') {
    return "a bzip2 archive";
  }
  if (StartsWith(head, std::string_view("\xFD"
                                        "7zXZ\0",
                                        6)))
    return "an xz archive";
  if (StartsWith(head, "7z\xBC\xAF\x27\x1C")) return "a 7-Zip archive";
  if (StartsWith(head, "Rar!\x1A\x07")) return "a RAR archive";
  if (StartsWith(head, "\x28\xB5\x2F\xFD")) return "a zstd archive";
  if (head.size() >= 262 && StartsWith(head.subspan(257), "ustar")) return "a tar archive";
  if (StartsWith(head,
                 "\x7F"
                 "ELF") ||
      StartsWith(head, "MZ"))
    return "a program";
  // "BM" alone may start a level; a BMP file goes on with reserved zeros and
  // the size of one of the known information headers.
  if (StartsWith(head, "BM") && head.size() >= 18 && head[6] == 0 && head[7] == 0 && head[8] == 0 &&
      head[9] == 0 && head[15] == 0 && head[16] == 0 && head[17] == 0) {
    for (const int headerSize : {12, 40, 52, 56, 64, 108, 124}) {
      if (head[14] == headerSize) return "a BMP picture";
    }
  }
  return {};
}

bool LooksLikeText(std::span<const std::uint8_t> head) {
  head = head.first(std::min<std::size_t>(head.size(), 4096));
  if (head.empty()) return false;
  for (std::size_t i = 0; i < head.size();) {
    const std::uint8_t c = head[i];
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') return false;
    if (c == 0x7F) return false;
    // A character of UTF-8: its lead byte says how many continuation bytes
    // follow (one cut off by the end of the head counts as whole).
    const std::size_t more = c < 0x80                ? 0
                             : c >= 0xC2 && c < 0xE0 ? 1
                             : c >= 0xE0 && c < 0xF0 ? 2
                             : c >= 0xF0 && c < 0xF5 ? 3
                                                     : 4;
    if (more == 4) return false;
    for (std::size_t k = 1; k <= more && i + k < head.size(); ++k) {
      if ((head[i + k] & 0xC0) != 0x80) return false;
    }
    i += 1 + more;
  }
  return true;
}

bool IsPalettedPng(const std::string& path) {
  try {
    LevelSource source(path);
    std::uint8_t head[kPngHeadBytes];
    if (!source.Fits(0, sizeof head)) return false;
    source.ReadAt(0, head);
    return HasPngSignature(head) && StartsWith(std::span(head + 12, 4), "IHDR") && head[25] == 3;
  } catch (const Error&) {
    return false;
  }
}

LevelFileContents ReadLevelFile(const std::string& path, LevelMap& level, Palette& palette,
                                AuthoredColors& colors, OtherKinds otherKinds) {
  LevelSource source(path);
  const std::string& name = source.Name();
  LevelFileContents contents;
  colors.clear();
  std::uint8_t head[kPngHeadBytes] = {};
  const std::span<const std::uint8_t> start(head,
                                            std::min<std::uint64_t>(sizeof head, source.Size()));
  source.ReadAt(0, std::span(head, start.size()));

  if (HasPngSignature(start)) {
    const std::string refusal = ReadPngMap(source, level, palette, contents);
    if (refusal.empty()) return contents;
    // Only the window loads a picture of a level's size as a level.
    if (otherKinds == OtherKinds::kRefuse || source.Size() < kPixels) {
      throw Error(name + " " + refusal);
    }
  } else if (StartsWith(start, kSizedMagic)) {
    ReadSizedLevel(source, level, palette, colors, contents);
    return contents;
  }

  source.File().Seek(0);
  const std::size_t got = source.File().ReadSome(level);
  const std::string kind = ForeignFileKind(std::span(level.data(), got));
  if (got < level.size()) {
    // Too short for a level, it may be told as text too (a level of its
    // size could read as text: its indices are any bytes).
    const std::string shortKind =
        kind.empty() && LooksLikeText(std::span(level.data(), got)) ? "a text file" : kind;
    InOutError error(kReadBeyondEnd, LevelSizeDetails(name, got));
    if (kind == "a LOSP map file") {
      error.AddDetailsLine(name + " is the map file of a LOSP level, not a Liero level.");
    } else if (!shortKind.empty()) {
      error.AddDetailsLine(name + " looks like " + shortKind + ", not a Liero level.");
    }
    throw error;
  }
  // A file of a level's size, or with a block after its indices, is a level
  // whatever its first bytes look like, as the games play it; a PNG picture
  // that is no map stays a picture.
  const bool isLevel = !HasPngSignature(start) &&
                       (IsLevelSize(source.Size()) || source.Has(kPixels, kPaletteMagic) ||
                        source.Has(kPixels, kDisplayMagic));
  if (!kind.empty() && !isLevel) {
    const std::string text = name + " looks like " + kind + ", not a Liero level";
    if (otherKinds == OtherKinds::kRefuse) throw Error(text);
    contents.warning = text;
  }
  if (contents.warning.empty()) ReadBlocks(source, kPixels, palette, colors, contents);
  if (!contents.ownPalette && source.Size() == kLevelFileWithPaletteSize) {
    std::uint8_t sixBit[kPaletteBytes];
    source.ReadAt(kEmbeddedPaletteOffset, sixBit);
    StoreSixBitPalette(sixBit, palette);
    contents.ownPalette = contents.paletteUnmarked = true;
  }
  return contents;
}

}  // namespace ormel
