// The options file: eight positional lines, beside the program or in the
// user's configuration folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "core/options.h"

namespace ormel {

// Where ormel.ini lives. In `programFolder` (with its trailing separator)
// when a file of that name is there or the folder may be written, as in a
// checkout or a portable copy; otherwise, for an installed program, in
// `configHome`/ormel/, which is made when missing.
std::string ChooseOptionsPath(const std::string& programFolder, bool programFolderWritable,
                              const std::string& configHome);

// The user's configuration folder: `xdgConfigHome` ($XDG_CONFIG_HOME) when it
// is an absolute path, otherwise `home`/.config.
std::string UserConfigHome(const char* xdgConfigHome, const std::string& home);

// Whether the options file may be written into `folder`: the folder is
// writable and is not the folder programs are installed to.
bool MayWriteProgramFolder(const std::string& folder);

// ChooseOptionsPath for a program in `programFolder`, run by this user.
std::string OptionsFilePath(const std::string& programFolder);

// Reads the file into `values` field by field. Input/output errors are
// recorded, not raised: after one, each further line is still read, and the
// close is checked too; the result tells whether any was. A line 7 that is no
// integer raises "'<line>' is not a valid integer value".
bool ReadOptions(const std::string& path, OptionValues& values);

// Fills `out` with up to out.size() bytes and returns how many (0 at the
// end), raising an InOutError when reading fails.
using ReadSomeBytes = std::function<std::size_t(std::span<std::uint8_t>)>;

// The reading of ReadOptions from any source of bytes.
bool ReadOptionsFrom(const ReadSomeBytes& readSome, OptionValues& values);

// The file of the very first start; its first line is DefaultLospFolder().
void WriteDefaultOptions(const std::string& path);

void WriteOptions(const std::string& path, const OptionValues& values);

}  // namespace ormel
