#include "losp_writer.h"

#include <sys/stat.h>

#include <string_view>

#include "atomic_file.h"
#include "core/errors.h"
#include "core/file_io.h"
#include "png_codec.h"

namespace ormel {

namespace {

// The map file LOSP reads: which picture holds the level.
constexpr std::string_view kMapFileText = "[Map]\r\nLevel = Level.png\r\n";

// The composed picture, or an error when there is none to save.
const Bitmap& ComposedPicture(const LayerHolder& image3) {
  const LayerPicture& picture = image3.Picture();
  if (picture.IsEmpty() ||
      (picture.IsBitmap() && (picture.Width() == 0 || picture.Height() == 0))) {
    throw Error("Create the level before saving it");
  }
  if (!picture.IsBitmap()) ThrowNotABitmap();
  return *picture.Shown();
}

std::span<const std::uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

std::string LevelFolderPath(const std::string& lospFolder, const std::string& levelName) {
  return lospFolder + "/" + levelName;
}

bool WriteLospLevel(const Workspace& ws, const std::string& lospFolder,
                    const std::string& levelName, const std::function<bool()>& confirmOverwrite) {
  // Checked first so that saving before composing leaves no half level behind.
  const Bitmap& picture = ComposedPicture(ws.Image3);

  const std::string folder = LevelFolderPath(lospFolder, levelName);
  if (FolderExists(folder) && !(confirmOverwrite && confirmOverwrite())) return false;

  // Not checked: a folder that cannot be made shows up as the map file's error.
  ::mkdir(folder.c_str(), 0777);

  WriteFileReplacing(folder + "/" + levelName + ".lev", AsBytes(kMapFileText),
                     CreateFailure::kInOutError);
  WriteFileReplacing(folder + "/Level.png", EncodeRgbPng(picture), CreateFailure::kCannotCreate);
  return true;
}

}  // namespace ormel
