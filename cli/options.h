// The converter's options, declared once: the parser, the usage text and the
// tests that hold the manual page and the shell completion to them all read
// this table.
#pragma once

#include <span>
#include <string>

namespace ormel {

struct CommandLine;

struct Option {
  char shortName;        // 0: the long form only
  const char* longName;  // without its two dashes
  const char* value;     // what its value is called in the help ("DIR"); null: none
  // Its lines in the usage text, '\n' between them (none at the end).
  const char* help;
  // Sets what the option asks for; `value` is empty for an option that takes
  // none. Raises UsageError for a value it cannot take.
  void (*apply)(CommandLine& line, const std::string& value);
};

// Every option, in the order the usage text lists them.
std::span<const Option> Options();

// "-o, --out DIR" and its help, one line for each of the table, as the usage
// text lists them.
std::string OptionsHelp();

}  // namespace ormel
