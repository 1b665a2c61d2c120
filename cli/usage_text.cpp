/*
 * Builds the help screen from one fixed text with the options table's help spliced in, then fills
 * the three material-colour lines in place. Each material line carries a '@' marker where its
 * swatch goes, and the loop at the end replaces those markers in order. The result reads the same
 * with or without colour, since both fillings take the same width.
 */
#include "cli/usage_text.h"

#include "cli/options.h"

namespace ormel {

// The text is built on every call. `swatches` changes only the five columns before each material
// name.
std::string UsageText(bool swatches) {
  // The three '@' markers in the materials table are the only '@' characters this text may hold,
  // OptionsHelp's part included. The loop below takes the first '@' it finds, so one added earlier
  // would receive a swatch meant for a material line.
  std::string text = R"(Usage: ormel-convert [OPTIONS] LEVEL...
       ormel-convert --split -e DIR [-f] [-q] LOSPLEVEL...
       ormel-convert --compose -n NAME --level-picture FILE
                     --background-picture FILE --materials-picture FILE
                     [-o DIR] [-f] [-q]
       ormel-convert --check [-p FILE] LOSPLEVEL|LEVEL...
       ormel-convert --preview DIR [-p FILE] [--no-shadows]
                     [--no-power-palette] [--remake] [-f] [-q] [-j N]
                     LEVEL...
       ormel-convert --to-liero -o DIR [-p FILE] [--power-level] [--dither]
                     [--true-colour] [--indexed-png] [-f] [-q] [-j N]
                     LOSPLEVEL...
       ormel-convert --to-liero -o DIR [...] PICTUREFOLDER...
       ormel-convert --to-liero -o DIR [...] -n NAME --level-picture FILE
                     --background-picture FILE --materials-picture FILE
       ormel-convert --template DIR [-n NAME] [-p FILE] [-f] [-q]
Converts Liero levels (.lev files, or paletted PNG maps) into LOSP levels: one
folder per level, holding NAME.lev and Level.png, inside the LOSP levels
folder. Goes back from a LOSP level (its folder, or its map file) to its three
layers, makes one from three pictures, checks LOSP levels and Liero levels,
makes Liero levels of LOSP levels or of pictures, writes the pictures of a
blank level to paint, and draws Liero levels as the game shows them.

)" + OptionsHelp() + R"(
The materials layer is painted in three flat colours (red, green, blue);
any other colour counts as the nearest of them:
@dirt        255 160 128  #FFA080
@rock        255  32 128  #FF2080  (also special rock)
@background    0   0   0  #000000

The output folder and the layer folder are created when missing. A level
folder that exists is left as it is unless -f is given, or it holds no
Level.png (an earlier run did not finish it). With --to-liero, --preview,
--split and --template, existing files are left unless -f is given; with
--to-liero, DIR may not be the LOSP level's own folder (its map file is
NAME.lev too).

Exit status: 0 when every level was written (split, sound, with nothing to
say), 1 when any failed or already existed (or is not sound, or has
something to say), 2 for a usage error (also a palette or
picture file that cannot be read, or an output folder that cannot be created:
no level is converted then).

Examples:
  ormel-convert -o ~/LOSP/Levels levels/*.lev
      converts a level pack with the Liero palette
  ormel-convert -o ~/LOSP/Levels -p pack.act -b fine -s 42 -f levels/*.lev
      creates fine random backgrounds, the same ones on every run, and
      replaces levels written before
  ormel-convert -o ~/LOSP/Levels -n Arena --level-picture arena.bmp arena.lev
      takes the level layer from a retouched picture and names the level Arena
  ormel-convert --split -e layers ~/LOSP/Levels/cave
      writes layers/cave-level.png, cave-background.png and cave-materials.png
  ormel-convert --compose -n cave -o ~/LOSP/Levels -f
                --level-picture layers/cave-level.png
                --background-picture layers/cave-background.png
                --materials-picture layers/cave-materials.png
      puts the retouched layers back together into the same level
  ormel-convert --check ~/LOSP/Levels/*/
      checks every level of a pack
  ormel-convert --check levels/*.lev
      says what the game does otherwise than each Liero level looks
  ormel-convert --preview shots levels/*.lev
      writes shots/NAME-game.png of each level, as the game shows it
  ormel-convert --to-liero -o liero ~/LOSP/Levels/cave
      writes liero/cave.lev in the colours of the Liero palette
  ormel-convert --to-liero --power-level --dither -o liero -n arena
                --level-picture arena.png --background-picture back.png
                --materials-picture materials.png
      makes the power level liero/arena.lev of three pictures
  ormel-convert --template paint -n arena
      writes paint/arena-level.png, arena-background.png and
      arena-materials.png to paint a level on
  ormel-convert --to-liero -o liero paint
      makes liero/NAME.lev of each level of pictures in paint
)";
  // Each material colour's line starts with its swatch, or with spaces.
  const char* const swatchOf[] = {"\033[48;2;255;160;128m  \033[0m ",
                                  "\033[48;2;255;32;128m  \033[0m ", "\033[48;2;0;0;0m  \033[0m "};
  // The order of swatchOf must match the order of the '@' lines (dirt, rock, background). Each
  // pass consumes the first remaining marker.
  for (const char* swatch : swatchOf) {
    const std::size_t at = text.find('@');
    // Either filling is five columns wide: two spaces, a two-space block painted with the ANSI
    // 24-bit background colour and then reset, and one space. The RGB and hex columns therefore
    // line up in both forms.
    text.replace(at, 1, swatches ? std::string("  ") + swatch : std::string(5, ' '));
  }
  return text;
}

}  // namespace ormel
