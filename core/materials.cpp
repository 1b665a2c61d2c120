#include "materials.h"

namespace ormel {

namespace {

struct IndexRange {
  int first, last;
  MaterialClass cls;
};

constexpr IndexRange kRanges[] = {
    {1, 2, mcDirt},     {12, 18, mcDirt},         {55, 58, mcDirt},   {82, 84, mcDirt},
    {88, 90, mcDirt},   {94, 103, mcDirt},        {120, 122, mcDirt}, {176, 180, mcDirt},
    {19, 29, mcRock},   {59, 61, mcRock},         {85, 87, mcRock},   {91, 93, mcRock},
    {123, 125, mcRock}, {160, 167, mcBackground},
};

constexpr std::array<MaterialClass, 256> BuildTable() {
  std::array<MaterialClass, 256> table{};
  table.fill(mcSpecialRock);
  for (const IndexRange& r : kRanges) {
    for (int i = r.first; i <= r.last; ++i) table[i] = r.cls;
  }
  return table;
}

}  // namespace

const std::array<MaterialClass, 256> kMaterialTable = BuildTable();

}  // namespace ormel
