/*
 * Checks that the levels folder of the options is a full path, and raises an error explaining why
 * when it is not.
 */
#include "options.h"

#include "errors.h"

namespace ormel {

bool IsLevelsFolderSet(const std::string& folder) { return !folder.empty() && folder[0] == '/'; }

void CheckLevelsFolderSet(const std::string& folder) {
  if (IsLevelsFolderSet(folder)) return;
  Error error("Choose the LOSP Levels folder on Options first");
  // An empty folder gets no details.
  if (!folder.empty()) {
    error.SetDetails("The LOSP Levels folder " + folder +
                     " is not a full path; no folder is made relative to the one the program "
                     "was started from.");
  }
  throw error;
}

}  // namespace ormel
