// Liero level files in every layout players have, told apart by content:
// - classic: 504 x 350 indices; then optionally "POWERLEVEL" and a 6-bit
//   palette; then optionally a "MODERNLV" block;
// - sized: "OLLEVEL2", a version byte (0), width and height (2 bytes each,
//   little-endian), width x height indices, then the same optional blocks;
// - paletted PNG maps: the pixels are the indices, PLTE the palette.
// A "MODERNLV" block holds display colours (ARGB32, little-endian, a pixel
// each), a validity byte a pixel (non-zero: authored), then optionally a ramp
// count, the ramps (a shift byte, a 2-byte colour count, the ARGB32 colours)
// and a ramp number a pixel (0: static). An animated pixel's display value is
// a phase into its ramp; it is shown in its first frame. Ramps that are cut
// short, empty, too long or named by a pixel beyond them are dropped, as the
// remake drops them: the level loads with its static colours.
// Only 504 x 350 levels are read; every length is checked against the file
// before anything is read or allocated for it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "core/level.h"

namespace ormel {

enum class LevelLayout { kClassic, kSized, kPngMap };

// How a file that is plainly of another kind (a picture that is no usable
// map, an archive, a program) is met: the window loads one of a level's
// size with a warning, the converter refuses it.
enum class OtherKinds { kLoadWithWarning, kRefuse };

// What a level file held besides its indices.
struct LevelFileContents {
  LevelLayout layout = LevelLayout::kClassic;
  bool ownPalette = false;  // its palette took the place of the palette file's
  // The palette is the last 768 bytes of a 177178-byte file without the
  // "POWERLEVEL" mark before them: the games do not use it.
  bool paletteUnmarked = false;
  bool trueColours = false;  // some pixels have colours of their own
  bool animated = false;     // some of those are the first frame of a colour ramp
  // For a file of a level's size that looks like another kind of file
  // ("cave.lev looks like a PNG picture, not a Liero level"), otherwise "".
  std::string warning;
  // What was dropped of a level that loaded all the same, and why, to follow
  // the file's name ("its colour animation is dropped (...)"); otherwise "".
  std::string dropped;
};

// What was read, for the user: "sized level, own palette, true colours",
// "paletted PNG map", "palette without the POWERLEVEL mark"; "" for a
// classic level with the palette file's colours.
std::string DescribeLevelFile(const LevelFileContents& contents);

// Reads the level file at `path` into `level`; its own palette, when it has
// one, into `palette` (otherwise `palette` is left as it is); its authored
// colours into `colors` (empty when it has none). As the games read it, the
// palette (each component times 4, low 8 bits kept) is the 768 bytes after
// "POWERLEVEL" when that mark follows the indices, whatever comes after them
// (a "MODERNLV" block is read); a classic file of exactly 177178 bytes
// without the mark carries it at offset 176410 all the same. Bytes after the
// blocks a file has are ignored. A file of a level's size (176400 bytes, 2
// more, or 177178) or with a block after its indices is a level whatever its
// first bytes look like. Raises an error naming the file and the cause for a
// level of another size, a true-colour block cut short, a PNG that is no
// usable map and, with OtherKinds::kRefuse, a file of another kind; a classic
// file shorter than a level raises "Read beyond end of file" after its bytes
// have been stored.
LevelFileContents ReadLevelFile(const std::string& path, LevelMap& level, Palette& palette,
                                AuthoredColors& colors, OtherKinds otherKinds);

// Whether the file at `path` is a paletted PNG picture, as maps are (of any
// size; reading it says whether it is one of 504 x 350). False for a file
// that cannot be read.
bool IsPalettedPng(const std::string& path);

// What a file that starts with `head` plainly is instead of a Liero level,
// told by its signature: "a PNG picture", "a BMP picture", "a GIF picture",
// "a JPEG picture", "a WebP picture", "a PDF document", "a ZIP archive" (or
// gzip, bzip2, xz, 7-Zip, RAR, zstd, tar), "a program", "a LOSP map file";
// empty when it is nothing of these.
std::string ForeignFileKind(std::span<const std::uint8_t> head);

// Whether `head` (its first 4096 bytes) reads as text: UTF-8 without control
// characters other than tab, line and page breaks.
bool LooksLikeText(std::span<const std::uint8_t> head);

}  // namespace ormel
