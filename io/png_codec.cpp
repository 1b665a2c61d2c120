#include "png_codec.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "core/errors.h"
#include "picture_limits.h"

namespace ormel {

namespace {

constexpr std::array<std::uint8_t, 8> kSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::size_t kIdatSize = 65535;
// Deflate never expands data more than about 1032 times; bounds what a file can really hold.
constexpr std::uint64_t kMaxInflateRatio = 1032;
// Compressed bytes libpng may still read once every row is in: enough for the
// end of the zlib stream and the last chunk's CRC, too little to inflate much
// of whatever a file stores after its image data.
constexpr std::size_t kMaxReadAfterImage = 16 * 1024;
// Ancillary chunks libpng would inflate, which nothing here uses: it skips them.
constexpr png_byte kSkippedChunks[] = "zTXt\0iTXt\0iCCP";
constexpr int kSkippedChunkCount = 3;
// Rows are handed to zlib in blocks of about this many bytes.
constexpr std::size_t kDeflateBlock = 256 * 1024;
constexpr std::uint8_t kFilterSub = 1;

std::uint32_t ReadU32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}

void AppendU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  const std::uint8_t bytes[4] = {
      static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
      static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
  out.insert(out.end(), bytes, bytes + 4);
}

bool IsType(const std::array<char, 4>& type, const char* name) {
  return std::memcmp(type.data(), name, 4) == 0;
}

std::uint32_t ChunkCrc(const char* type, std::span<const std::uint8_t> data) {
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
  // crc32 restarts at 0 when given no buffer, as an empty span may be.
  if (data.empty()) return static_cast<std::uint32_t>(crc);
  // crc32 takes a 32-bit length; a chunk is at most 2^31 - 1 bytes.
  return static_cast<std::uint32_t>(crc32(crc, data.data(), static_cast<uInt>(data.size())));
}

// Length, type, data and CRC of one chunk.
void AppendChunk(std::vector<std::uint8_t>& out, const char* type,
                 std::span<const std::uint8_t> data) {
  AppendU32(out, static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  AppendU32(out, ChunkCrc(type, data));
}

// One zlib stream at the level picture's settings (level 7, 32 KiB window,
// memory level 8, default strategy), appended to `out` as it comes, cut into
// IDAT chunks of kIdatSize bytes (the last one shorter): the compressed data
// is never held twice.
class Deflater {
 public:
  explicit Deflater(std::vector<std::uint8_t>& out) : m_out(out), m_pending(kIdatSize) {
    if (deflateInit2(&m_stream, 7, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      throw Error("Cannot start PNG compression");
    }
  }
  ~Deflater() { deflateEnd(&m_stream); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // The most `input` bytes can become, chunk headers included.
  std::size_t Bound(std::size_t input) {
    const std::size_t stream = deflateBound(&m_stream, static_cast<uLong>(input));
    return stream + 12 * (stream / kIdatSize + 1);
  }
  void Add(std::span<const std::uint8_t> input) { Run(input, Z_NO_FLUSH); }
  void Finish() {
    Run({}, Z_FINISH);
    if (m_used > 0) Emit();
  }

 private:
  void Run(std::span<const std::uint8_t> input, int flush) {
    m_stream.next_in = const_cast<Bytef*>(input.data());
    m_stream.avail_in = static_cast<uInt>(input.size());
    for (;;) {
      m_stream.next_out = m_pending.data() + m_used;
      m_stream.avail_out = static_cast<uInt>(kIdatSize - m_used);
      const int result = deflate(&m_stream, flush);
      m_used = kIdatSize - m_stream.avail_out;
      const bool full = m_used == kIdatSize;
      if (full) Emit();
      if (result == Z_STREAM_END) return;
      if (result != Z_OK && result != Z_BUF_ERROR) throw Error("PNG compression failed");
      if (flush == Z_NO_FLUSH && m_stream.avail_in == 0 && !full) return;
    }
  }

  void Emit() {
    AppendChunk(m_out, "IDAT", std::span<const std::uint8_t>(m_pending.data(), m_used));
    m_used = 0;
  }

  z_stream m_stream{};
  std::vector<std::uint8_t>& m_out;
  std::vector<std::uint8_t> m_pending;  // the IDAT chunk being filled
  std::size_t m_used = 0;
};

// Collects rows into large blocks before deflating them into `out`. A row's
// room is not cleared: the caller writes all of it.
class RowCompressor {
 public:
  explicit RowCompressor(std::vector<std::uint8_t>& out) : m_deflater(out) {}
  std::size_t Bound(std::size_t input) { return m_deflater.Bound(input); }
  // Room for one row of `size` bytes at the end of the current block.
  std::uint8_t* NextRow(std::size_t size) {
    if (m_used > 0 && m_used + size > kDeflateBlock) Flush();
    if (m_used + size > m_capacity) {
      m_capacity = std::max(kDeflateBlock, size);
      m_block = std::make_unique_for_overwrite<std::uint8_t[]>(m_capacity);
    }
    m_used += size;
    return m_block.get() + m_used - size;
  }
  void Finish() {
    Flush();
    m_deflater.Finish();
  }

 private:
  void Flush() {
    m_deflater.Add({m_block.get(), m_used});
    m_used = 0;
  }

  Deflater m_deflater;
  std::unique_ptr<std::uint8_t[]> m_block;
  std::size_t m_capacity = 0;
  std::size_t m_used = 0;
};

// The IHDR fields the codec works with.
struct Header {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int bitDepth = 0;
  int colorType = 0;
  int interlace = 0;
};

int ChannelsOf(int colorType) {
  switch (colorType) {
    case PNG_COLOR_TYPE_RGB:
      return 3;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return 2;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      return 4;
    default:
      return 1;
  }
}

int BitsPerPixel(const Header& header) { return ChannelsOf(header.colorType) * header.bitDepth; }

std::size_t RowBytes(std::uint32_t width, int bitsPerPixel) {
  return (std::size_t{width} * static_cast<std::size_t>(bitsPerPixel) + 7) / 8;
}

// A sub-image of the stored data: a whole picture, or one Adam7 pass of it.
struct Pass {
  std::uint32_t width, height;
  std::uint32_t x0, y0, dx, dy;
};

// The non-empty passes in file order. A fixed array, not a vector: the reader
// walks it across libpng calls, which may leave through longjmp.
struct PassList {
  std::array<Pass, 7> items{};
  std::size_t count = 0;
  const Pass* begin() const { return items.data(); }
  const Pass* end() const { return items.data() + count; }
};

// A picture that is not interlaced is one pass.
PassList PassesOf(const Header& header) {
  PassList passes;
  if (header.interlace == 0) {
    passes.items[passes.count++] = {header.width, header.height, 0, 0, 1, 1};
    return passes;
  }
  static constexpr std::uint32_t kAdam7[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8},
                                                 {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2},
                                                 {0, 1, 1, 2}};
  for (const auto& [x0, y0, dx, dy] : kAdam7) {
    const std::uint32_t width = header.width > x0 ? (header.width - x0 + dx - 1) / dx : 0;
    const std::uint32_t height = header.height > y0 ? (header.height - y0 + dy - 1) / dy : 0;
    if (width > 0 && height > 0) passes.items[passes.count++] = {width, height, x0, y0, dx, dy};
  }
  return passes;
}

// Bytes of unfiltered scanlines the header calls for, filter bytes left out.
std::uint64_t ImageDataSize(const Header& header) {
  std::uint64_t total = 0;
  for (const Pass& pass : PassesOf(header)) {
    total += std::uint64_t{pass.height} * RowBytes(pass.width, BitsPerPixel(header));
  }
  return total;
}

// The size of a picture being written: what a PNG file and a bitmap hold.
void CheckSize(std::uint64_t width, std::uint64_t height) {
  if (width > kMaxPictureSide || height > kMaxPictureSide || width * height > kMaxBitmapPixels) {
    throw Error("Image too large (more than 65535 pixels wide or high, or 2^28 pixels)");
  }
}

// Checks what libpng would allocate for before it reads the file: the
// declared picture size, every chunk length against the bytes that are really
// there (libpng takes a chunk's buffer before reading its data, and only warns
// about an oversized one), how many chunks there are and what they hold
// besides the image data (every one of them is kept, a palette as much as a
// text), and that a palette is of whole entries and no more than 256 of them.
// A wrong signature is left to libpng.
void CheckBeforeReading(std::span<const std::uint8_t> file) {
  if (!HasPngSignature(file)) return;
  std::size_t chunks = 0;
  std::uint64_t chunkBytes = 0;
  for (std::size_t pos = kSignature.size(); file.size() - pos >= 8;) {
    const std::uint8_t* chunk = &file[pos];
    const std::uint32_t length = ReadU32(chunk);
    if (length > file.size() - pos - 8)
      throw Error(ErrorKind::kEndOfData, "Unexpected end of file");
    if (pos == kSignature.size() && length == 13 && std::memcmp(chunk + 4, "IHDR", 4) == 0) {
      CheckPicturePixels(ReadU32(chunk + 8), ReadU32(chunk + 12));
    }
    if (std::memcmp(chunk + 4, "IEND", 4) == 0) return;
    if (std::memcmp(chunk + 4, "PLTE", 4) == 0 && length % 3 != 0) {
      throw Error("PLTE: invalid palette of " + std::to_string(length) +
                  " bytes (not whole colours of 3 bytes each)");
    }
    if (std::memcmp(chunk + 4, "PLTE", 4) == 0 && length > kMaxPngPaletteBytes) {
      throw Error("PLTE: invalid palette of " + std::to_string(length) + " bytes (at most " +
                  std::to_string(kMaxPngPaletteBytes) + ", 256 colours)");
    }
    if (std::memcmp(chunk + 4, "IDAT", 4) != 0) {
      if (++chunks > kMaxPngChunks) {
        throw Error("Too many chunks (more than " + std::to_string(kMaxPngChunks) +
                    " besides the image data)");
      }
      chunkBytes += length;
      if (chunkBytes > kMaxPngChunkBytes) {
        throw Error("Too much chunk data besides the image data (more than " +
                    std::to_string(kMaxPngChunkBytes) + " bytes)");
      }
    }
    pos += std::min<std::size_t>(file.size() - pos, std::size_t{length} + 12);
  }
}

// ----- The display bitmap -----

using ColorTable = std::array<TColor, 256>;

ColorTable PaletteOf(png_structp png, png_infop info) {
  ColorTable palette{};  // indices beyond the file's palette show black
  png_colorp entries = nullptr;
  int count = 0;
  if (png_get_PLTE(png, info, &entries, &count) != 0) {
    for (int i = 0; i < std::min(count, 256); ++i) {
      palette[i] = MakeColor(entries[i].red, entries[i].green, entries[i].blue);
    }
  }
  return palette;
}

// Sample `index` of a row, its high byte for 16-bit samples.
unsigned SampleAt(const std::uint8_t* row, std::size_t index, int depth) {
  if (depth == 8) return row[index];
  if (depth == 16) return row[2 * index];
  const std::size_t bit = index * static_cast<std::size_t>(depth);
  return (row[bit >> 3] >> (8 - depth - (bit & 7))) & ((1u << depth) - 1);
}

// The colour channels of one pixel; alpha and tRNS are not applied.
TColor PixelColor(const Header& header, const ColorTable& palette, const std::uint8_t* row,
                  std::uint32_t x) {
  const std::size_t first = std::size_t{x} * ChannelsOf(header.colorType);
  const int depth = header.bitDepth;
  switch (header.colorType) {
    case PNG_COLOR_TYPE_PALETTE:
      return palette[SampleAt(row, first, depth)];
    case PNG_COLOR_TYPE_RGB:
    case PNG_COLOR_TYPE_RGB_ALPHA:
      return MakeColor(SampleAt(row, first, depth), SampleAt(row, first + 1, depth),
                       SampleAt(row, first + 2, depth));
    default: {
      // Grey below 8 bits spreads over 0..255.
      const unsigned sample = SampleAt(row, first, depth);
      const auto grey =
          static_cast<std::uint8_t>(depth < 8 ? sample * 255 / ((1u << depth) - 1) : sample);
      return MakeColor(grey, grey, grey);
    }
  }
}

// The pixels of row `py` of `pass`, in the file's format, that the display
// keeps, put in their places. 8-bit RGB and RGBA rows, the form of level
// pictures, are taken straight; other forms pixel by pixel.
void PutRow(const Header& header, const ColorTable& palette, const Pass& pass, std::uint32_t py,
            const std::uint8_t* row, Bitmap& display) {
  const std::uint32_t y = pass.y0 + py * pass.dy;
  const auto width = static_cast<std::uint32_t>(display.Width());
  if (y >= static_cast<std::uint32_t>(display.Height()) || pass.x0 >= width) return;
  const std::uint32_t count = std::min(pass.width, (width - pass.x0 + pass.dx - 1) / pass.dx);
  auto* out = reinterpret_cast<std::uint32_t*>(display.MutableRow(static_cast<int>(y))) + pass.x0;
  const bool rgb8 = header.bitDepth == 8 && (header.colorType == PNG_COLOR_TYPE_RGB ||
                                             header.colorType == PNG_COLOR_TYPE_RGB_ALPHA);
  if (rgb8 && pass.dx == 1) {
    const std::size_t channels = header.colorType == PNG_COLOR_TYPE_RGB ? 3 : 4;
    for (std::uint32_t x = 0; x < count; ++x, row += channels) {
      out[x] = (std::uint32_t{row[0]} << 16) | (std::uint32_t{row[1]} << 8) | row[2];
    }
    return;
  }
  for (std::uint32_t px = 0; px < count; ++px) {
    out[std::size_t{px} * pass.dx] = RgbWord(PixelColor(header, palette, row, px));
  }
}

// ----- Reading through libpng -----

// What libpng's callbacks share with us. Messages are kept in fixed buffers
// because the callbacks must not allocate on their way to longjmp.
struct ReadContext {
  std::span<const std::uint8_t> file;
  std::size_t offset = 0;
  char error[256] = {};
  char firstWarning[256] = {};
  PngReadOptions options;
  Header header;
  ColorTable palette{};
  std::vector<std::uint8_t> rowBuffer;
  std::vector<std::uint8_t> imageData;  // kept for the file form only
  Bitmap display;
  // The row in `rowBuffer` that png_read_row is filling: its pass, its row
  // in the pass and its bytes; 0 bytes between rows.
  Pass pendingPass{};
  std::uint32_t pendingY = 0;
  std::size_t pendingRowBytes = 0;
  bool readingRows = false;
  std::size_t readAfterImage = 0;
  bool stoppedAfterImage = false;  // every row was in; what followed was not read
  bool endOfData = false;          // the file ended before libpng was done
};

// Whether libpng has handed over every row and is only finishing the image data.
bool AllRowsRead(png_structp png, const Header& header) {
  return header.interlace != 0 ? png_get_current_pass_number(png) >= 7
                               : png_get_current_row_number(png) >= header.height;
}

void CopyMessage(char (&target)[256], const char* message) {
  std::snprintf(target, sizeof target, "%s", message ? message : "PNG error");
}

void OnPngError(png_structp png, png_const_charp message) {
  auto* context = static_cast<ReadContext*>(png_get_error_ptr(png));
  CopyMessage(context->error, message);
  png_longjmp(png, 1);
}

// libpng explains a refused IHDR in a warning, then fails with a general text.
void OnPngWarning(png_structp png, png_const_charp message) {
  auto* context = static_cast<ReadContext*>(png_get_error_ptr(png));
  if (context->firstWarning[0] == '\0') CopyMessage(context->firstWarning, message);
}

void ReadFromFile(png_structp png, png_bytep out, std::size_t length) {
  auto* context = static_cast<ReadContext*>(png_get_io_ptr(png));
  // After the last row libpng would inflate whatever compressed data follows
  // (gigabytes from a few megabytes of a hostile file): stop it.
  if (context->readingRows && AllRowsRead(png, context->header)) {
    context->readAfterImage += length;
    if (context->readAfterImage > kMaxReadAfterImage) {
      context->stoppedAfterImage = true;
      png_error(png, "Image data continues after the picture");
    }
  }
  if (length > context->file.size() - context->offset) {
    context->endOfData = true;
    png_error(png, "Unexpected end of file");
  }
  std::memcpy(out, context->file.data() + context->offset, length);
  context->offset += length;
}

// The row libpng has filled: into the display, and into the image data when
// the file form is kept.
void TakePendingRow(ReadContext& context) {
  if (context.pendingRowBytes == 0) return;
  PutRow(context.header, context.palette, context.pendingPass, context.pendingY,
         context.rowBuffer.data(), context.display);
  if (context.options.fileForm) {
    context.imageData.insert(
        context.imageData.end(), context.rowBuffer.begin(),
        context.rowBuffer.begin() + static_cast<std::ptrdiff_t>(context.pendingRowBytes));
  }
  context.pendingRowBytes = 0;
}

// The rows as stored (pass by pass when interlaced), unfiltered, in the file's
// own format. libpng may longjmp out of here: no C++ object may be alive
// across a libpng call, only `context`, which lives outside.
void ReadRows(png_structp png, png_infop info, ReadContext& context) {
  png_read_info(png, info);
  Header& header = context.header;
  header.width = png_get_image_width(png, info);
  header.height = png_get_image_height(png, info);
  header.bitDepth = png_get_bit_depth(png, info);
  header.colorType = png_get_color_type(png, info);
  header.interlace = png_get_interlace_type(png, info);
  CheckPicturePixels(header.width, header.height);
  png_read_update_info(png, info);
  context.palette = PaletteOf(png, info);
  context.rowBuffer.resize(png_get_rowbytes(png, info));
  if (context.options.fileForm) {
    context.imageData.reserve(
        std::min(ImageDataSize(header), context.file.size() * kMaxInflateRatio));
  }
  context.display = Bitmap(static_cast<int>(std::min(header.width, context.options.maxWidth)),
                           static_cast<int>(std::min(header.height, context.options.maxHeight)));
  context.readingRows = true;
  for (const Pass& pass : PassesOf(header)) {
    const std::size_t rowBytes = RowBytes(pass.width, BitsPerPixel(header));
    for (std::uint32_t y = 0; y < pass.height; ++y) {
      context.pendingPass = pass;
      context.pendingY = y;
      context.pendingRowBytes = rowBytes;
      png_read_row(png, context.rowBuffer.data(), nullptr);
      TakePendingRow(context);
    }
  }
  // The chunks after the image data are checked by CollectChunks, which reads
  // them without inflating anything.
  context.readingRows = false;
}

// False with the message in `context.error` when libpng refused the file.
bool RunLibpng(png_structp png, png_infop info, ReadContext& context) {
  if (setjmp(png_jmpbuf(png)) != 0) {
    // Stopped after the last row was delivered: the picture is whole.
    if (!context.stoppedAfterImage) return false;
    TakePendingRow(context);
    return true;
  }
  ReadRows(png, info, context);
  return true;
}

class PngReader {
 public:
  explicit PngReader(ReadContext& context) {
    m_png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &context, OnPngError, OnPngWarning);
    if (m_png) m_info = png_create_info_struct(m_png);
    if (!m_png || !m_info) {
      png_destroy_read_struct(&m_png, &m_info, nullptr);
      throw std::bad_alloc();
    }
    png_set_read_fn(m_png, &context, ReadFromFile);
    // Hostile files must not make libpng allocate without bound.
    png_set_user_limits(m_png, kMaxPictureSide, kMaxPictureSide);
    png_set_chunk_cache_max(m_png, 1000);
    png_set_chunk_malloc_max(m_png, 8 * 1024 * 1024);
    png_set_keep_unknown_chunks(m_png, PNG_HANDLE_CHUNK_NEVER, kSkippedChunks, kSkippedChunkCount);
  }
  ~PngReader() { png_destroy_read_struct(&m_png, &m_info, nullptr); }
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;

  png_structp Png() const { return m_png; }
  png_infop Info() const { return m_info; }

 private:
  png_structp m_png = nullptr;
  png_infop m_info = nullptr;
};

// The decoder's text for a refused file.
std::string ErrorText(const ReadContext& context) {
  // "Invalid IHDR data" says less than the warning that led to it.
  if (std::strcmp(context.error, "Invalid IHDR data") == 0 && context.firstWarning[0] != '\0') {
    return context.firstWarning;
  }
  // libpng meets IEND before any IDAT only in a file without image data.
  if (std::strcmp(context.error, "IEND: out of place") == 0) return "Missing IDAT: no image data";
  return context.error;
}

// ----- Chunks -----

bool IsAncillary(const std::array<char, 4>& type) { return (type[0] & 0x20) != 0; }

// libpng lets an unknown critical chunk pass after the image data, and an
// ancillary chunk before IHDR; the standard refuses both, and a second IHDR.
void CheckChunkPlace(const PngChunk& chunk, bool first, bool afterImageData) {
  if (first && !IsType(chunk.type, "IHDR")) {
    throw Error("The PNG file does not start with an IHDR chunk");
  }
  if (IsType(chunk.type, "IHDR") && afterImageData) throw Error("IHDR: out of place");
  if (!IsAncillary(chunk.type) && !IsType(chunk.type, "IHDR") && !IsType(chunk.type, "PLTE")) {
    throw Error(std::string(chunk.type.data(), 4) + ": unhandled critical chunk");
  }
}

// Every chunk before IEND but IDAT, in file order, from a file libpng has read
// up to the end of its image data. The rest is checked here as libpng would
// have, without inflating what follows the image data: a critical chunk with a
// bad CRC is an error, an ancillary one is left out, and IEND must be there.
void CollectChunks(std::span<const std::uint8_t> file, PngFileForm& picture) {
  bool seenImageData = false;
  std::size_t pos = kSignature.size();
  while (file.size() - pos >= 12) {
    const std::uint32_t length = ReadU32(&file[pos]);
    if (length > file.size() - pos - 12)
      throw Error(ErrorKind::kEndOfData, "Unexpected end of file");
    PngChunk chunk;
    std::memcpy(chunk.type.data(), &file[pos + 4], 4);
    const auto data = file.subspan(pos + 8, length);
    const bool crcGood = ReadU32(&file[pos + 8 + length]) == ChunkCrc(chunk.type.data(), data);
    pos += 12 + std::size_t{length};
    if (!crcGood && !IsAncillary(chunk.type)) {
      throw Error(std::string(chunk.type.data(), 4) + ": CRC error");
    }
    if (IsType(chunk.type, "IEND")) return;
    if (IsType(chunk.type, "IDAT")) {
      if (!seenImageData) picture.imageDataPosition = picture.chunks.size();
      seenImageData = true;
      continue;
    }
    if (!crcGood) continue;
    CheckChunkPlace(chunk, picture.chunks.empty(), seenImageData);
    chunk.data.assign(data.begin(), data.end());
    picture.chunks.push_back(std::move(chunk));
  }
  throw Error(ErrorKind::kEndOfData, "Unexpected end of file");
}

// The header of a picture to be written, checked against its image data.
Header HeaderOf(const PngFileForm& picture) {
  if (picture.chunks.empty() || !IsType(picture.chunks[0].type, "IHDR") ||
      picture.chunks[0].data.size() != 13) {
    throw Error("The PNG picture has no valid IHDR chunk");
  }
  const std::uint8_t* data = picture.chunks[0].data.data();
  Header header{ReadU32(data), ReadU32(data + 4), data[8], data[9], data[12]};
  CheckSize(header.width, header.height);
  if (header.interlace > 1 || ImageDataSize(header) != picture.imageData.size() ||
      picture.imageDataPosition > picture.chunks.size() || picture.imageDataPosition == 0) {
    throw Error("The PNG picture's image data does not match its IHDR chunk");
  }
  return header;
}

// Sub filter over bytes: each byte less the one a pixel (at least a byte) before it.
void SubFilter(const std::uint8_t* row, std::size_t size, std::size_t bpp, std::uint8_t* out) {
  *out++ = kFilterSub;
  const std::size_t head = std::min(bpp, size);
  std::memcpy(out, row, head);
  for (std::size_t i = head; i < size; ++i)
    out[i] = static_cast<std::uint8_t>(row[i] - row[i - bpp]);
}

// Each byte of `a` less the byte of `b` in its place (modulo 256), all at once.
template <typename Word>
constexpr Word SubtractBytes(Word a, Word b) {
  constexpr Word kHigh = static_cast<Word>(0x8080808080808080u);
  return ((a | kHigh) - (b & ~kHigh)) ^ ((a ^ ~b) & kHigh);
}

template <typename Word>
Word LoadWord(const std::uint8_t* bytes) {
  Word word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

void StoreWord(std::uint8_t* out, std::uint32_t word, std::size_t bytes = 4) {
  std::memcpy(out, &word, bytes);
}

// A 0x00RRGGBB pixel word (or the difference of two) as the word whose bytes
// are red, green, blue and 0.
std::uint32_t RgbBytes(std::uint32_t word) { return __builtin_bswap32(word) >> 8; }

// Sub-filtered RGB row straight from a 32-bit 0x00RRGGBB row. Each pixel
// less the one before it is the word less the word before it, byte by byte;
// four pixels are taken at a time as two 64-bit words and stored as three
// 32-bit words.
void SubFilterPlain32(const std::uint8_t* row, int width, std::uint8_t* out) {
  *out++ = kFilterSub;
  StoreWord(out, RgbBytes(LoadWord<std::uint32_t>(row)), 3);
  int x = 1;
  for (; x + 4 <= width; x += 4) {
    const std::uint8_t* pixels = row + 4 * x;
    const auto d01 =
        SubtractBytes(LoadWord<std::uint64_t>(pixels), LoadWord<std::uint64_t>(pixels - 4));
    const auto d23 =
        SubtractBytes(LoadWord<std::uint64_t>(pixels + 8), LoadWord<std::uint64_t>(pixels + 4));
    const std::uint32_t p0 = RgbBytes(static_cast<std::uint32_t>(d01));
    const std::uint32_t p1 = RgbBytes(static_cast<std::uint32_t>(d01 >> 32));
    const std::uint32_t p2 = RgbBytes(static_cast<std::uint32_t>(d23));
    const std::uint32_t p3 = RgbBytes(static_cast<std::uint32_t>(d23 >> 32));
    std::uint8_t* to = out + 3 * x;
    StoreWord(to, p0 | (p1 << 24));
    StoreWord(to + 4, (p1 >> 8) | (p2 << 16));
    StoreWord(to + 8, (p2 >> 16) | (p3 << 8));
  }
  for (; x < width; ++x) {
    const std::uint8_t* pixel = row + 4 * x;
    StoreWord(
        out + 3 * x,
        RgbBytes(SubtractBytes(LoadWord<std::uint32_t>(pixel), LoadWord<std::uint32_t>(pixel - 4))),
        3);
  }
}

void SubFilterAnyFormat(const Bitmap& bitmap, int y, std::uint8_t* out) {
  *out++ = kFilterSub;
  TColor previous = 0;
  for (int x = 0; x < bitmap.Width(); ++x, out += 3) {
    const TColor color = bitmap.GetPixel(x, y);
    out[0] = static_cast<std::uint8_t>(RedOf(color) - RedOf(previous));
    out[1] = static_cast<std::uint8_t>(GreenOf(color) - GreenOf(previous));
    out[2] = static_cast<std::uint8_t>(BlueOf(color) - BlueOf(previous));
    previous = color;
  }
}

}  // namespace

std::size_t PngFileForm::KeptBytes() const {
  std::size_t bytes = imageData.size();
  for (const PngChunk& chunk : chunks) bytes += sizeof(PngChunk) + chunk.data.size();
  return bytes;
}

bool HasPngSignature(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= kSignature.size() &&
         std::equal(kSignature.begin(), kSignature.end(), bytes.begin());
}

PngPicture DecodePng(std::span<const std::uint8_t> file, const PngReadOptions& options) {
  CheckBeforeReading(file);
  ReadContext context;
  context.file = file;
  context.options = options;
  {
    PngReader reader(context);
    if (!RunLibpng(reader.Png(), reader.Info(), context)) {
      throw Error(context.endOfData ? ErrorKind::kEndOfData : ErrorKind::kOther,
                  ErrorText(context));
    }
  }
  context.rowBuffer = {};
  PngPicture picture;
  CollectChunks(file, picture);
  if (!options.fileForm) picture.chunks = {};
  picture.width = context.header.width;
  picture.height = context.header.height;
  picture.display = std::move(context.display);
  picture.imageData = std::move(context.imageData);
  return picture;
}

std::vector<std::uint8_t> PaletteIndicesOf(const PngFileForm& picture) {
  const Header header = HeaderOf(picture);
  if (header.colorType != PNG_COLOR_TYPE_PALETTE) throw Error("The PNG picture is not paletted");
  std::vector<std::uint8_t> indices(std::size_t{header.width} * header.height);
  const std::uint8_t* row = picture.imageData.data();
  for (const Pass& pass : PassesOf(header)) {
    const std::size_t rowBytes = RowBytes(pass.width, BitsPerPixel(header));
    for (std::uint32_t py = 0; py < pass.height; ++py, row += rowBytes) {
      std::uint8_t* out = &indices[std::size_t{pass.y0 + py * pass.dy} * header.width + pass.x0];
      for (std::uint32_t px = 0; px < pass.width; ++px) {
        out[std::size_t{px} * pass.dx] =
            static_cast<std::uint8_t>(SampleAt(row, px, header.bitDepth));
      }
    }
  }
  return indices;
}

std::vector<TColor> PaletteColorsOf(const PngFileForm& picture) {
  std::vector<TColor> colors;
  for (const PngChunk& chunk : picture.chunks) {
    if (!IsType(chunk.type, "PLTE")) continue;
    for (std::size_t i = 0; i + 2 < chunk.data.size() && colors.size() < 256; i += 3) {
      colors.push_back(MakeColor(chunk.data[i], chunk.data[i + 1], chunk.data[i + 2]));
    }
    break;
  }
  return colors;
}

std::vector<std::uint8_t> EncodePngPicture(const PngFileForm& picture) {
  const Header header = HeaderOf(picture);
  const int bitsPerPixel = BitsPerPixel(header);
  const std::size_t bpp = std::max(1, bitsPerPixel / 8);
  std::size_t filteredSize = picture.imageData.size();
  for (const Pass& pass : PassesOf(header)) filteredSize += pass.height;

  std::vector<std::uint8_t> out(kSignature.begin(), kSignature.end());
  RowCompressor compressor(out);
  std::size_t size = out.size() + compressor.Bound(filteredSize) + 12;
  for (const PngChunk& chunk : picture.chunks) size += 12 + chunk.data.size();
  out.reserve(size);
  const auto compressRows = [&] {
    const std::uint8_t* row = picture.imageData.data();
    for (const Pass& pass : PassesOf(header)) {
      const std::size_t rowBytes = RowBytes(pass.width, bitsPerPixel);
      for (std::uint32_t y = 0; y < pass.height; ++y, row += rowBytes) {
        SubFilter(row, rowBytes, bpp, compressor.NextRow(rowBytes + 1));
      }
    }
    compressor.Finish();
  };
  for (std::size_t i = 0; i < picture.chunks.size(); ++i) {
    if (i == picture.imageDataPosition) compressRows();
    AppendChunk(out, picture.chunks[i].type.data(), picture.chunks[i].data);
  }
  if (picture.imageDataPosition == picture.chunks.size()) compressRows();
  AppendChunk(out, "IEND", {});
  return out;
}

// The IHDR data of an 8-bit picture of `colorType`, not interlaced.
static std::vector<std::uint8_t> HeaderOf8Bit(int width, int height, std::uint8_t colorType) {
  std::vector<std::uint8_t> header(13, 0);
  for (int i = 0; i < 4; ++i) {
    header[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(width) >> (24 - 8 * i));
    header[4 + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(height) >> (24 - 8 * i));
  }
  header[8] = 8;
  header[9] = colorType;
  return header;
}

std::vector<std::uint8_t> EncodeRgbPng(const Bitmap& bitmap) {
  const int width = bitmap.Width();
  const int height = bitmap.Height();
  if (width <= 0 || height <= 0) throw Error("An empty picture cannot be written as PNG");
  CheckSize(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height));

  const std::vector<std::uint8_t> header = HeaderOf8Bit(width, height, PNG_COLOR_TYPE_RGB);

  const std::size_t rowBytes = 1 + 3 * static_cast<std::size_t>(width);
  std::vector<std::uint8_t> out(kSignature.begin(), kSignature.end());
  RowCompressor compressor(out);
  out.reserve(out.size() + 25 + compressor.Bound(rowBytes * static_cast<std::size_t>(height)) + 12);
  AppendChunk(out, "IHDR", header);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = compressor.NextRow(rowBytes);
    if (bitmap.IsPlain32()) {
      SubFilterPlain32(bitmap.Row(y), width, row);
    } else {
      SubFilterAnyFormat(bitmap, y, row);
    }
  }
  compressor.Finish();
  AppendChunk(out, "IEND", {});
  return out;
}

std::vector<std::uint8_t> EncodeIndexedPng(const LevelMap& indices, const Palette& palette) {
  std::vector<std::uint8_t> colors(3 * palette.size());
  for (std::size_t i = 0; i < palette.size(); ++i) {
    colors[3 * i] = palette[i].red;
    colors[3 * i + 1] = palette[i].green;
    colors[3 * i + 2] = palette[i].blue;
  }

  constexpr std::size_t rowBytes = 1 + kLevelWidth;
  std::vector<std::uint8_t> out(kSignature.begin(), kSignature.end());
  RowCompressor compressor(out);
  out.reserve(out.size() + 25 + 12 + colors.size() + compressor.Bound(rowBytes * kLevelHeight) +
              12);
  AppendChunk(out, "IHDR", HeaderOf8Bit(kLevelWidth, kLevelHeight, PNG_COLOR_TYPE_PALETTE));
  AppendChunk(out, "PLTE", colors);
  for (int y = 0; y < kLevelHeight; ++y) {
    SubFilter(indices.data() + y * kLevelWidth, kLevelWidth, 1, compressor.NextRow(rowBytes));
  }
  compressor.Finish();
  AppendChunk(out, "IEND", {});
  return out;
}

}  // namespace ormel
