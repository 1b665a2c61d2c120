// The manual page and the shell completion name every option of the
// converter's table, and no option it does not have.
#include "cli/options.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace ormel {
namespace {

using ::testing::Contains;

// Every spelling of the table's options: "-o" and "--out".
std::set<std::string> TableSpellings() {
  std::set<std::string> spellings;
  for (const Option& option : Options()) {
    if (option.shortName) spellings.insert(std::string("-") + option.shortName);
    spellings.insert(std::string("--") + option.longName);
  }
  return spellings;
}

// The words of `text`: runs of letters, digits and dashes.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : text + ' ') {
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '-') {
      word += c;
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  return words;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The words of a roff line, its escapes undone: "\-" is a dash, font changes
// ("\fB") are dropped.
std::vector<std::string> RoffWords(std::string line) {
  std::string plain;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line.compare(i, 2, "\\-") == 0) {
      plain += '-';
      ++i;
    } else if (line.compare(i, 2, "\\f") == 0 && i + 2 < line.size()) {
      plain += ' ';
      i += 2;
    } else {
      plain += line[i];
    }
  }
  return Words(plain);
}

bool IsOption(const std::string& word) { return word.size() > 1 && word[0] == '-'; }

// Each option's entry in the manual page's OPTIONS section names its short
// and long form and what its value is called in the help.
TEST(OptionTableTest, ManualPageHasAnEntryForEveryOption) {
  const std::vector<std::string> lines =
      Lines(test::ReadText(ORMEL_SOURCE_DIR "/man/ormel-convert.1"));
  std::set<std::string> described;
  std::map<std::string, std::vector<std::string>> tagOf;  // "--out": the words of its tag
  bool inOptions = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].starts_with(".SH")) inOptions = lines[i] == ".SH OPTIONS";
    if (!inOptions || lines[i] != ".TP" || i + 1 >= lines.size()) continue;
    const std::vector<std::string> tag = RoffWords(lines[i + 1]);
    for (const std::string& word : tag) {
      if (!IsOption(word)) continue;
      EXPECT_TRUE(described.insert(word).second) << word << " has two entries";
      tagOf[word] = tag;
    }
  }
  EXPECT_EQ(described, TableSpellings());
  for (const Option& option : Options()) {
    if (!option.value) continue;
    EXPECT_THAT(tagOf[std::string("--") + option.longName], Contains(option.value))
        << "--" << option.longName;
  }
}

// The completion offers every option, and knows which take a value so that
// it completes the value (a folder, a palette file) after them.
TEST(OptionTableTest, CompletionOffersEveryOption) {
  const std::vector<std::string> lines =
      Lines(test::ReadText(ORMEL_SOURCE_DIR "/packaging/ormel-convert.bash-completion"));
  std::set<std::string> offered;
  std::set<std::string> takingValues;
  const std::string wordList = "compgen -W '-";
  bool inWordList = false;
  bool inPrevious = false;
  for (const std::string& line : lines) {
    // The words offered: compgen -W '...', over several lines.
    const std::size_t list = line.find(wordList);
    if (list != std::string::npos) inWordList = true;
    if (inWordList) {
      const std::string words =
          line.substr(list == std::string::npos ? 0 : list + wordList.size() - 1);
      for (const std::string& word : Words(words.substr(0, words.find('\'')))) {
        if (IsOption(word)) offered.insert(word);
      }
      inWordList = words.find('\'') == std::string::npos;
      continue;
    }
    // The patterns of `case $prev in`: "-o | --out | -e)".
    if (line.find("case $prev in") != std::string::npos) inPrevious = true;
    if (line.find("esac") != std::string::npos) inPrevious = false;
    const std::size_t start = line.find_first_not_of(' ');
    if (inPrevious && start != std::string::npos && line[start] == '-' && line.ends_with(")")) {
      for (const std::string& word : Words(line)) takingValues.insert(word);
    }
  }
  EXPECT_EQ(offered, TableSpellings());
  std::set<std::string> expected;
  for (const Option& option : Options()) {
    if (!option.value) continue;
    if (option.shortName) expected.insert(std::string("-") + option.shortName);
    expected.insert(std::string("--") + option.longName);
  }
  EXPECT_EQ(takingValues, expected);
}

}  // namespace
}  // namespace ormel
