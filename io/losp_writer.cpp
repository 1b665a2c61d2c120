#include "losp_writer.h"

#include "core/errors.h"

namespace ormel {

// Placeholder until the writer lands.
std::string LevelFolderPath(const std::string& lospFolder, const std::string& levelName) {
  return lospFolder + "/" + levelName;
}
bool WriteLospLevel(const Workspace&, const std::string&, const std::string&,
                    const std::function<bool()>&) {
  throw Error("not written yet");
}

}  // namespace ormel
