// The Windows-1250 case table, built once.
#include "engine/text_case.h"

#include <array>
#include <utility>

namespace tablorix {
namespace {

struct CaseTables {
  std::array<unsigned char, 256> upper;
  std::array<unsigned char, 256> lower;
};

// Letter pairs outside the contiguous 0xC0-0xDE / 0xE0-0xFE block.
constexpr std::pair<unsigned char, unsigned char> kExtraPairs[] = {
    {0x8A, 0x9A},  // Š š
    {0x8C, 0x9C},  // Ś ś
    {0x8D, 0x9D},  // Ť ť
    {0x8E, 0x9E},  // Ž ž
    {0x8F, 0x9F},  // Ź ź
    {0xA3, 0xB3},  // Ł ł
    {0xA5, 0xB9},  // Ą ą
    {0xAA, 0xBA},  // Ş ş
    {0xAF, 0xBF},  // Ż ż
    {0xBC, 0xBE},  // Ľ ľ
};

const CaseTables& Tables() {
  static const CaseTables tables = [] {
    CaseTables t;
    for (int i = 0; i < 256; ++i) t.upper[i] = t.lower[i] = static_cast<unsigned char>(i);
    auto pair = [&t](int up, int low) {
      t.upper[low] = static_cast<unsigned char>(up);
      t.lower[up] = static_cast<unsigned char>(low);
    };
    for (int c = 'A'; c <= 'Z'; ++c) pair(c, c + 32);
    for (int c = 0xC0; c <= 0xDE; ++c) {
      if (c != 0xD7) pair(c, c + 32);  // × and ÷ are not letters
    }
    for (auto [up, low] : kExtraPairs) pair(up, low);
    return t;
  }();
  return tables;
}

}  // namespace

char UpperWin1250(char c) {
  return static_cast<char>(Tables().upper[static_cast<unsigned char>(c)]);
}

char LowerWin1250(char c) {
  return static_cast<char>(Tables().lower[static_cast<unsigned char>(c)]);
}

void UpperWin1250(uint8_t* p, size_t n) {
  const auto& upper = Tables().upper;
  for (size_t i = 0; i < n; ++i) p[i] = upper[p[i]];
}

}  // namespace tablorix
