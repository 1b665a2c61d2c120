// Text the converter prints: names come from file names and command lines and
// may hold bytes a terminal would act on.
#pragma once

#include <string>
#include <string_view>

namespace ormel {

// `text` with every byte a terminal could take for a command escaped as
// "ls -b" does: control characters (C0, DEL and the UTF-8 encoded C1 range)
// and bytes that are not UTF-8 as \ooo, or \a \b \t \n \v \f \r; a backslash
// as \\, so the escaped form reads back unambiguously. Printable UTF-8 stays.
std::string Printable(std::string_view text);

}  // namespace ormel
