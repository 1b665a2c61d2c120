// Turns the "Palette" section of lierolibre's liero.cfg (lines such as
// "entries12g = 40;", components on a 0-63 scale) into a 768-byte .act file
// with every component multiplied by 4.
#include <array>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <regex>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: make_liero_act liero.cfg Liero.act\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << "cannot read " << argv[1] << "\n";
    return 1;
  }
  std::array<unsigned char, 768> act{};
  std::array<bool, 768> seen{};
  const std::regex entry(R"(^\s*entries(\d+)([rgb])\s*=\s*(\d+)\s*;)");
  bool inPalette = false;
  std::string line;
  while (std::getline(in, line)) {
    // From the first line starting with "Palette" on, every later line is searched, so matching
    // entries after that section still count.
    if (line.rfind("Palette", 0) == 0) inPalette = true;
    if (!inPalette) continue;
    std::smatch m;
    if (!std::regex_search(line, m, entry)) continue;
    const int index = std::stoi(m[1]);
    // The letter becomes 0, 1 or 2; "entries12g = 40;" gives byte 12 * 3 + 1 = 37, set to 160.
    const int component = std::string("rgb").find(m[2].str()[0]);
    const int value = std::stoi(m[3]);
    // The regex takes only digits, so these checks keep the byte index below 768 and value * 4 at
    // most 252.
    if (index > 255 || value > 63) {
      std::cerr << "unexpected palette line: " << line << "\n";
      return 1;
    }
    act[index * 3 + component] = static_cast<unsigned char>(value * 4);
    seen[index * 3 + component] = true;
  }
  // Each of the 768 components must appear at least once; a repeated entry just overwrites the
  // earlier one.
  for (bool s : seen) {
    if (!s) {
      std::cerr << "the palette in " << argv[1] << " is incomplete\n";
      return 1;
    }
  }
  std::ofstream out(argv[2], std::ios::binary);
  out.write(reinterpret_cast<const char*>(act.data()), act.size());
  // A failed open or write leaves the stream failed, so the exit status is 1.
  return out ? 0 : 1;
}
