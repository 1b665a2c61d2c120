#include "bmp_codec.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "core/errors.h"
#include "little_endian.h"
#include "picture_limits.h"

namespace ormel {

namespace {

constexpr char kNotValid[] = "Bitmap image is not valid";
constexpr char kReadError[] = "Stream read error";
constexpr char kTooLarge[] = "Bitmap too large";

constexpr std::size_t kFileHeaderSize = 14;

// Compression codes of the information header.
constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiRle8 = 1;
constexpr std::uint32_t kBiRle4 = 2;
constexpr std::uint32_t kBiBitfields = 3;
constexpr std::uint32_t kBiAlphaBitfields = 6;

// Colour space types of the longer headers; the last two point at a profile.
constexpr std::uint32_t kLcsSrgb = 0x73524742;          // 'sRGB'
constexpr std::uint32_t kProfileLinked = 0x4C494E4B;    // 'LINK'
constexpr std::uint32_t kProfileEmbedded = 0x4D424544;  // 'MBED'

// Byte offsets of the fields of the information header (40 bytes and longer).
constexpr std::size_t kWidthAt = 4;
constexpr std::size_t kHeightAt = 8;
constexpr std::size_t kPlanesAt = 12;
constexpr std::size_t kBitsAt = 14;
constexpr std::size_t kCompressionAt = 16;
constexpr std::size_t kImageSizeAt = 20;
constexpr std::size_t kColorsUsedAt = 32;
constexpr std::size_t kColorsImportantAt = 36;
constexpr std::size_t kMasksAt = 40;
constexpr std::size_t kColorSpaceAt = 56;
constexpr std::size_t kProfileDataAt = 112;
constexpr std::size_t kProfileSizeAt = 116;

// Byte offsets of the fields of the OS/2 core header (12 bytes).
constexpr std::size_t kCoreWidthAt = 4;
constexpr std::size_t kCoreHeightAt = 6;
constexpr std::size_t kCorePlanesAt = 8;
constexpr std::size_t kCoreBitsAt = 10;

// A header form we read and write, known by its size.
struct HeaderForm {
  std::uint32_t size;  // bytes
  bool core;           // OS/2 core: 16-bit sizes, 3-byte colour entries, no compression
  int maskFields;      // colour masks inside the header: 0, 3 (red, green, blue) or 4 (and alpha)
  bool profile;        // may point at a colour profile stored after the pixels
};

constexpr HeaderForm kHeaderForms[] = {
    {12, true, 0, false},  {40, false, 0, false},  {52, false, 3, false},
    {56, false, 4, false}, {108, false, 4, false}, {124, false, 4, true},
};

constexpr HeaderForm kPlainForm = kHeaderForms[1];

const HeaderForm* FindHeaderForm(std::uint64_t size) {
  for (const HeaderForm& form : kHeaderForms) {
    if (form.size == size) return &form;
  }
  return nullptr;
}

// Raises the read error unless the file holds `end` bytes.
void NeedBytes(std::span<const std::uint8_t> file, std::uint64_t end) {
  if (end > file.size()) throw Error(ErrorKind::kEndOfData, kReadError);
}

std::uint64_t RowBytes(std::uint64_t width, int bitsPerPixel) {
  return (width * bitsPerPixel + 31) / 32 * 4;
}

bool IsIndexed(int bitsPerPixel) { return bitsPerPixel <= 8; }
bool IsRunLength(std::uint32_t compression) {
  return compression == kBiRle8 || compression == kBiRle4;
}

// Everything the headers say, checked, before any pixel is allocated.
struct BmpHeader {
  const HeaderForm* form = nullptr;
  std::span<const std::uint8_t> info;  // the information header
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool topDown = false;
  int bitsPerPixel = 0;
  std::uint32_t compression = kBiRgb;
  ColorMasks masks;
  std::size_t tableStart = 0;  // file offset of the colour table
  std::size_t tableEntries = 0;
  std::size_t pixelOffset = 0;  // file offset of the pixel data
};

// ---- Pixel readers -------------------------------------------------------

// Uncompressed rows of any depth: the model keeps the file's row layout, so a
// row (or the part of it the bitmap keeps) is copied as it stands.
void ReadRows(std::span<const std::uint8_t> data, const BmpHeader& header, Bitmap& bitmap) {
  const std::size_t stride = bitmap.Stride();
  if (stride == 0) return;  // no columns: rows of nothing need no walk
  const std::size_t fileStride = RowBytes(header.width, header.bitsPerPixel);
  for (int y = 0; y < bitmap.Height(); ++y) {
    const auto row = static_cast<std::size_t>(y);
    const std::size_t fileRow = header.topDown ? row : header.height - 1 - row;
    std::memcpy(bitmap.MutableRow(y), data.data() + fileRow * fileStride, stride);
  }
}

// Run-length data as a stream of bytes that must not run dry before its end.
class RleStream {
 public:
  explicit RleStream(std::span<const std::uint8_t> data) : m_data(data) {}
  std::uint8_t Byte() {
    if (m_pos >= m_data.size()) throw Error(ErrorKind::kEndOfData, kReadError);
    return m_data[m_pos++];
  }
  const std::uint8_t* Bytes(std::size_t count) {
    if (count > m_data.size() - m_pos) throw Error(ErrorKind::kEndOfData, kReadError);
    m_pos += count;
    return m_data.data() + m_pos - count;
  }

 private:
  std::span<const std::uint8_t> m_data;
  std::size_t m_pos = 0;
};

// The pen of a run-length decoder over a picture of `height` rows, of which
// the bitmap keeps the top ones. Rows count from the bottom; pixels that fall
// outside the bitmap are dropped.
class RlePen {
 public:
  RlePen(Bitmap& bitmap, std::uint32_t height) : m_bitmap(bitmap), m_height(height) {}
  void Put(std::uint32_t value) {
    if (m_x >= m_bitmap.Width()) return;
    const std::int64_t y = m_height - 1 - m_y;
    if (y < m_bitmap.Height()) m_bitmap.SetRaw(static_cast<int>(m_x), static_cast<int>(y), value);
    ++m_x;
  }
  void EndLine() {
    m_x = 0;
    ++m_y;
  }
  void Move(int dx, int dy) {
    m_x = std::min<std::int64_t>(m_x + dx, m_bitmap.Width());
    m_y += dy;
  }
  // Past the top row nothing more can land.
  bool Done() const { return m_y >= m_height; }

 private:
  Bitmap& m_bitmap;
  std::int64_t m_height;
  std::int64_t m_x = 0;
  std::int64_t m_y = 0;
};

std::uint8_t Nibble(std::uint8_t byte, int i) { return (i & 1) ? byte & 0xF : byte >> 4; }

// RLE8 and RLE4 share their escapes: 0 end of line, 1 end of bitmap, 2 delta,
// 3..255 a run of literal pixels padded to a 16-bit boundary.
void ReadRunLength(std::span<const std::uint8_t> data, int bits, std::uint32_t height,
                   Bitmap& bitmap) {
  if (!bitmap.Pixels().empty()) {
    // Pixels the data leaves unwritten are index 0.
    std::memset(bitmap.MutableRow(0), 0, bitmap.Pixels().size());
  }
  RleStream in(data);
  RlePen pen(bitmap, height);
  while (!pen.Done()) {
    const std::uint8_t count = in.Byte();
    const std::uint8_t value = in.Byte();
    if (count > 0) {
      for (int i = 0; i < count; ++i) pen.Put(bits == 8 ? value : Nibble(value, i));
      continue;
    }
    switch (value) {
      case 0:
        pen.EndLine();
        break;
      case 1:
        return;
      case 2: {
        const std::uint8_t dx = in.Byte();
        pen.Move(dx, in.Byte());
        break;
      }
      default: {
        const std::size_t bytes = bits == 8 ? value : (value + 1) / 2;
        const std::uint8_t* run = in.Bytes(bytes + (bytes & 1));
        for (int i = 0; i < value; ++i) pen.Put(bits == 8 ? run[i] : Nibble(run[i / 2], i));
      }
    }
  }
}

void ReadRle8(std::span<const std::uint8_t> data, const BmpHeader& header, Bitmap& bitmap) {
  ReadRunLength(data, 8, header.height, bitmap);
}
void ReadRle4(std::span<const std::uint8_t> data, const BmpHeader& header, Bitmap& bitmap) {
  ReadRunLength(data, 4, header.height, bitmap);
}

using PixelReader = void (*)(std::span<const std::uint8_t>, const BmpHeader&, Bitmap&);

constexpr std::uint64_t Depths(std::initializer_list<int> bits) {
  std::uint64_t set = 0;
  for (int b : bits) set |= std::uint64_t{1} << b;
  return set;
}
constexpr std::uint64_t kAnyDepth = Depths({1, 4, 8, 16, 24, 32});

// Each compression with the depths it allows and its reader.
struct CompressionForm {
  std::uint32_t compression;
  std::uint64_t depths;
  PixelReader read;
};

constexpr CompressionForm kCompressionForms[] = {
    {kBiRgb, kAnyDepth, ReadRows},
    {kBiRle8, Depths({8}), ReadRle8},
    {kBiRle4, Depths({4}), ReadRle4},
    {kBiBitfields, Depths({16, 32}), ReadRows},
    {kBiAlphaBitfields, Depths({16, 32}), ReadRows},
};

const CompressionForm* FindCompression(std::uint32_t compression, int bitsPerPixel) {
  if (bitsPerPixel < 0 || bitsPerPixel > 32) return nullptr;
  for (const CompressionForm& form : kCompressionForms) {
    if (form.compression == compression) {
      return (form.depths >> bitsPerPixel) & 1 ? &form : nullptr;
    }
  }
  return nullptr;
}

// ---- Header checks -------------------------------------------------------

// Masks must sit inside the pixel word, be unbroken runs of bits and not overlap.
bool MasksValid(const ColorMasks& masks, int bitsPerPixel) {
  const std::uint64_t limit = (std::uint64_t{1} << bitsPerPixel) - 1;
  std::uint32_t seen = 0;
  for (std::uint32_t mask : {masks.red, masks.green, masks.blue, masks.alpha}) {
    const std::uint32_t run = mask == 0 ? 0 : mask >> std::countr_zero(mask);
    if (mask > limit || (mask & seen) != 0 || (run & (run + 1)) != 0) return false;
    seen |= mask;
  }
  return true;
}

// Size, planes, depth and compression of the information header.
void ReadHeaderFields(BmpHeader& h) {
  const std::uint8_t* info = h.info.data();
  std::int64_t height;
  int planes;
  if (h.form->core) {
    h.width = Get16(info + kCoreWidthAt);
    height = Get16(info + kCoreHeightAt);
    planes = Get16(info + kCorePlanesAt);
    h.bitsPerPixel = Get16(info + kCoreBitsAt);
  } else {
    const auto width = static_cast<std::int32_t>(Get32(info + kWidthAt));
    if (width < 0) throw Error(kNotValid);
    h.width = static_cast<std::uint32_t>(width);
    height = static_cast<std::int32_t>(Get32(info + kHeightAt));
    planes = Get16(info + kPlanesAt);
    h.bitsPerPixel = Get16(info + kBitsAt);
    h.compression = Get32(info + kCompressionAt);
  }
  h.topDown = height < 0;
  h.height = static_cast<std::uint32_t>(height < 0 ? -height : height);
  if (planes != 1 || h.height > std::numeric_limits<std::int32_t>::max()) throw Error(kNotValid);
  if (!FindCompression(h.compression, h.bitsPerPixel)) throw Error(kNotValid);
  if (h.topDown && IsRunLength(h.compression)) throw Error(kNotValid);
  // Before anything is allocated: a few bytes of run-length data can declare
  // a picture of any size.
  CheckPicturePixels(h.width, h.height);
}

// The colour masks: inside the longer headers, or after the 40-byte one.
// Returns the bytes they take after the header.
std::size_t ReadMasks(std::span<const std::uint8_t> file, BmpHeader& h) {
  if (h.compression != kBiBitfields && h.compression != kBiAlphaBitfields) {
    h.masks = DefaultMasks(h.bitsPerPixel);
    return 0;
  }
  const std::uint8_t* at = h.info.data() + kMasksAt;
  int fields = h.form->maskFields;
  std::size_t after = 0;
  if (fields == 0) {
    fields = h.compression == kBiAlphaBitfields ? 4 : 3;
    after = 4 * fields;
    NeedBytes(file, kFileHeaderSize + h.form->size + after);
    at = file.data() + kFileHeaderSize + h.form->size;
  }
  h.masks = {Get32(at), Get32(at + 4), Get32(at + 8), fields == 4 ? Get32(at + 12) : 0};
  if (!MasksValid(h.masks, h.bitsPerPixel)) throw Error(kNotValid);
  return after;
}

// Where the colour table and the pixels lie, and whether the file holds them.
void LocateData(std::span<const std::uint8_t> file, BmpHeader& h) {
  h.pixelOffset = Get32(file.data() + 10);
  if (h.pixelOffset < h.tableStart) throw Error(kNotValid);
  NeedBytes(file, h.pixelOffset);

  const std::size_t entrySize = h.form->core ? 3 : 4;
  const std::uint64_t declared = h.form->core ? 0 : Get32(h.info.data() + kColorsUsedAt);
  if (declared * entrySize > file.size() - h.tableStart) throw Error(kNotValid);
  if (IsIndexed(h.bitsPerPixel)) {
    const std::uint64_t full = std::uint64_t{1} << h.bitsPerPixel;
    const std::uint64_t room = (h.pixelOffset - h.tableStart) / entrySize;
    h.tableEntries = static_cast<std::size_t>(std::min({declared ? declared : full, full, room}));
  }
  if (!IsRunLength(h.compression)) {
    NeedBytes(file, h.pixelOffset + RowBytes(h.width, h.bitsPerPixel) * h.height);
  }
}

BmpHeader ReadHeaders(std::span<const std::uint8_t> file) {
  NeedBytes(file, kFileHeaderSize);
  if (file[0] != 'B' || file[1] != 'M') throw Error(kNotValid);
  NeedBytes(file, kFileHeaderSize + 4);
  BmpHeader h;
  h.form = FindHeaderForm(Get32(file.data() + kFileHeaderSize));
  if (!h.form) throw Error(kNotValid);
  NeedBytes(file, kFileHeaderSize + h.form->size);
  h.info = file.subspan(kFileHeaderSize, h.form->size);
  ReadHeaderFields(h);
  h.tableStart = kFileHeaderSize + h.form->size + ReadMasks(file, h);
  LocateData(file, h);
  return h;
}

std::vector<TColor> ReadColorTable(std::span<const std::uint8_t> file, const BmpHeader& h) {
  const std::size_t entrySize = h.form->core ? 3 : 4;
  std::vector<TColor> table(h.tableEntries);
  for (std::size_t i = 0; i < table.size(); ++i) {
    const std::uint8_t* entry = file.data() + h.tableStart + i * entrySize;
    table[i] = MakeColor(entry[2], entry[1], entry[0]);
  }
  return table;
}

// The embedded or linked profile a 124-byte header points at; one that lies
// outside the file, or is larger than a profile may be, is left behind.
std::vector<std::uint8_t> ReadColorProfile(std::span<const std::uint8_t> file, const BmpHeader& h) {
  if (!h.form->profile) return {};
  const std::uint32_t space = Get32(h.info.data() + kColorSpaceAt);
  if (space != kProfileLinked && space != kProfileEmbedded) return {};
  const std::uint64_t start =
      kFileHeaderSize + std::uint64_t{Get32(h.info.data() + kProfileDataAt)};
  const std::uint64_t size = Get32(h.info.data() + kProfileSizeAt);
  if (start + size > file.size() || size > kMaxBmpProfileBytes) return {};
  return {file.begin() + start, file.begin() + start + size};
}

// ---- Writing -------------------------------------------------------------

// The header form to write: the one the bitmap was read with, when it can
// still describe the bitmap, else the 40-byte header with its extra fields 0.
std::vector<std::uint8_t> StartInfoHeader(const Bitmap& bitmap, const BmpFileForm* fileForm) {
  if (fileForm) {
    const HeaderForm* form = FindHeaderForm(fileForm->infoHeader.size());
    const bool fits =
        form && (!form->core || (bitmap.Width() <= 0xFFFF && bitmap.Height() <= 0xFFFF &&
                                 bitmap.Masks() == DefaultMasks(bitmap.BitsPerPixel())));
    if (fits) return fileForm->infoHeader;
  }
  std::vector<std::uint8_t> info(kPlainForm.size, 0);
  return info;
}

std::uint32_t CompressionFor(const Bitmap& bitmap, const HeaderForm& form) {
  const int bits = bitmap.BitsPerPixel();
  if ((bits != 16 && bits != 32) || bitmap.Masks() == DefaultMasks(bits)) return kBiRgb;
  return form.maskFields == 0 && bitmap.Masks().alpha != 0 ? kBiAlphaBitfields : kBiBitfields;
}

// The colour table as written: 4-byte entries, or 3-byte entries padded to
// the full size for the core header, whose readers expect all of them.
std::vector<std::uint8_t> ColorTableBytes(const Bitmap& bitmap, const HeaderForm& form) {
  if (!IsIndexed(bitmap.BitsPerPixel())) return {};
  std::vector<TColor> table = bitmap.ColorTable();
  if (form.core) table.resize(std::size_t{1} << bitmap.BitsPerPixel(), 0);
  const std::size_t entrySize = form.core ? 3 : 4;
  std::vector<std::uint8_t> bytes(table.size() * entrySize, 0);
  for (std::size_t i = 0; i < table.size(); ++i) {
    bytes[i * entrySize] = BlueOf(table[i]);
    bytes[i * entrySize + 1] = GreenOf(table[i]);
    bytes[i * entrySize + 2] = RedOf(table[i]);
  }
  return bytes;
}

std::vector<std::uint8_t> MaskBytes(const ColorMasks& masks, int fields) {
  std::vector<std::uint8_t> bytes(4 * fields);
  const std::uint32_t values[] = {masks.red, masks.green, masks.blue, masks.alpha};
  for (int i = 0; i < fields; ++i) Put32(bytes.data() + 4 * i, values[i]);
  return bytes;
}

// Points a 124-byte header at the profile written after the pixels, or, with
// no profile to write, drops its reference to one.
void SetProfileFields(std::vector<std::uint8_t>& info, const std::vector<std::uint8_t>& profile,
                      std::uint64_t profileAt) {
  const std::uint32_t space = Get32(info.data() + kColorSpaceAt);
  const bool refers = space == kProfileLinked || space == kProfileEmbedded;
  if (refers && profile.empty()) Put32(info.data() + kColorSpaceAt, kLcsSrgb);
  const bool keep = refers && !profile.empty();
  Put32(info.data() + kProfileDataAt, keep ? static_cast<std::uint32_t>(profileAt) : 0);
  Put32(info.data() + kProfileSizeAt, keep ? static_cast<std::uint32_t>(profile.size()) : 0);
}

void FillInfoHeader(std::vector<std::uint8_t>& info, const Bitmap& bitmap,
                    std::uint32_t compression, std::size_t tableEntries, std::uint64_t imageSize) {
  std::uint8_t* p = info.data();
  Put32(p, static_cast<std::uint32_t>(info.size()));
  if (info.size() == 12) {
    Put16(p + kCoreWidthAt, bitmap.Width());
    Put16(p + kCoreHeightAt, bitmap.Height());
    Put16(p + kCorePlanesAt, 1);
    Put16(p + kCoreBitsAt, bitmap.BitsPerPixel());
    return;
  }
  Put32(p + kWidthAt, bitmap.Width());
  Put32(p + kHeightAt, bitmap.Height());  // positive: rows run bottom-up
  Put16(p + kPlanesAt, 1);
  Put16(p + kBitsAt, bitmap.BitsPerPixel());
  Put32(p + kCompressionAt, compression);
  Put32(p + kImageSizeAt, static_cast<std::uint32_t>(imageSize));
  const bool fullTable =
      !IsIndexed(bitmap.BitsPerPixel()) || tableEntries == std::size_t{1} << bitmap.BitsPerPixel();
  Put32(p + kColorsUsedAt, fullTable ? 0 : static_cast<std::uint32_t>(tableEntries));
  if (Get32(p + kColorsImportantAt) > tableEntries) Put32(p + kColorsImportantAt, 0);
}

// The top-left `maxWidth` x `maxHeight` of the picture, and its form.
BmpPart Decode(std::span<const std::uint8_t> file, std::uint32_t maxWidth, std::uint32_t maxHeight,
               BmpFileForm* form) {
  if (file.empty()) return {};
  const BmpHeader header = ReadHeaders(file);
  Bitmap bitmap(static_cast<int>(std::min(header.width, maxWidth)),
                static_cast<int>(std::min(header.height, maxHeight)), header.bitsPerPixel,
                ReadColorTable(file, header), header.masks);
  FindCompression(header.compression, header.bitsPerPixel)
      ->read(file.subspan(header.pixelOffset), header, bitmap);

  if (form) {
    *form = BmpFileForm();
    form->infoHeader.assign(header.info.begin(), header.info.end());
    form->compressed = IsRunLength(header.compression);
    if (form->compressed) form->fileBytes.assign(file.begin(), file.end());
    form->colorProfile = ReadColorProfile(file, header);
  }
  bitmap.MarkClean();
  return {std::move(bitmap), header.width, header.height};
}

}  // namespace

Bitmap DecodeBmp(std::span<const std::uint8_t> file, BmpFileForm* form) {
  return Decode(file, std::numeric_limits<std::uint32_t>::max(),
                std::numeric_limits<std::uint32_t>::max(), form)
      .bitmap;
}

BmpPart DecodeBmpPart(std::span<const std::uint8_t> file, std::uint32_t maxWidth,
                      std::uint32_t maxHeight) {
  return Decode(file, maxWidth, maxHeight, nullptr);
}

std::vector<std::uint8_t> EncodeBmp(const Bitmap& bitmap, const BmpFileForm* fileForm) {
  if (fileForm && fileForm->compressed && !fileForm->fileBytes.empty() && !bitmap.Drawn()) {
    return fileForm->fileBytes;
  }
  std::vector<std::uint8_t> info = StartInfoHeader(bitmap, fileForm);
  const HeaderForm& form = *FindHeaderForm(info.size());
  const std::uint32_t compression = CompressionFor(bitmap, form);
  const bool masksInHeader = compression != kBiRgb && form.maskFields > 0;
  const std::vector<std::uint8_t> masks =
      compression == kBiRgb || masksInHeader
          ? std::vector<std::uint8_t>{}
          : MaskBytes(bitmap.Masks(), compression == kBiAlphaBitfields ? 4 : 3);
  if (masksInHeader) {
    const auto fields = MaskBytes(bitmap.Masks(), form.maskFields);
    std::copy(fields.begin(), fields.end(), info.begin() + kMasksAt);
  }
  const std::vector<std::uint8_t> table = ColorTableBytes(bitmap, form);
  const std::vector<std::uint8_t> noProfile;
  const auto& profile = fileForm && form.profile ? fileForm->colorProfile : noProfile;

  const std::uint64_t imageSize = std::uint64_t{bitmap.Stride()} * bitmap.Height();
  const std::uint64_t pixelOffset = kFileHeaderSize + info.size() + masks.size() + table.size();
  const std::uint64_t fileSize = pixelOffset + imageSize + profile.size();
  if (fileSize > std::numeric_limits<std::uint32_t>::max()) throw Error(kTooLarge);

  FillInfoHeader(info, bitmap, compression, table.size() / (form.core ? 3 : 4), imageSize);
  if (form.profile) SetProfileFields(info, profile, fileSize - profile.size() - kFileHeaderSize);

  std::vector<std::uint8_t> out(kFileHeaderSize, 0);
  out.reserve(fileSize);
  out[0] = 'B';
  out[1] = 'M';
  Put32(out.data() + 2, static_cast<std::uint32_t>(fileSize));
  Put32(out.data() + 10, static_cast<std::uint32_t>(pixelOffset));
  out.insert(out.end(), info.begin(), info.end());
  out.insert(out.end(), masks.begin(), masks.end());
  out.insert(out.end(), table.begin(), table.end());
  for (int y = bitmap.Height() - 1; y >= 0; --y) {
    out.insert(out.end(), bitmap.Row(y), bitmap.Row(y) + bitmap.Stride());
  }
  out.insert(out.end(), profile.begin(), profile.end());
  return out;
}

}  // namespace ormel
