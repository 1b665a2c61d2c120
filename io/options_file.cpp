#include "options_file.h"

#include "core/errors.h"
#include "core/file_io.h"

namespace ormel {

std::string OptionsFilePath() { return ProgramFolder() + "ormel.ini"; }

// Placeholder until the options file lands.
bool ReadOptions(const std::string&, OptionValues&) { throw Error("not written yet"); }
void WriteDefaultOptions(const std::string&) { throw Error("not written yet"); }
void WriteOptions(const std::string&, const OptionValues&) { throw Error("not written yet"); }

}  // namespace ormel
