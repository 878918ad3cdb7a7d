/*
 * Computes CRC-32C by the slicing-by-eight method. Eight 256-entry tables are built at compile
 * time so the main loop folds eight input bytes per step, and a bytewise loop finishes the tail.
 */
#include "engine/paradox/checksum.h"

#include <array>
#include <bit>
#include <cstring>

namespace tablorix::paradox {

namespace {

constexpr uint32_t kPolynomial = 0x82F63B78;  // reflected Castagnoli polynomial

// Eight tables, so that eight bytes are folded per step.
using Tables = std::array<std::array<uint32_t, 256>, 8>;

// Table 0 is the bytewise table: each byte shifted through eight steps of the reflected
// polynomial.
constexpr Tables MakeTables() {
  Tables t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ ((c & 1) ? kPolynomial : 0);
    t[0][i] = c;
  }
  // Table k equals table k-1 pushed through one more zero byte, which is what lets one step
  // combine eight lookups.
  for (uint32_t i = 0; i < 256; ++i)
    for (size_t k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  return t;
}

constexpr Tables kTables = MakeTables();

}  // namespace

uint32_t Crc32c(const void* data, size_t n, uint32_t crc) {
  const auto* p = static_cast<const uint8_t*>(data);
  // The running value is kept inverted, so a crc of 0 starts from all ones and a previous result
  // continues correctly.
  uint32_t c = ~crc;
  while (n >= 8) {
    uint32_t lo, hi;
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + 4, 4);
    // The words are read as little-endian so big-endian hosts give the same checksum.
    if constexpr (std::endian::native == std::endian::big) {
      lo = __builtin_bswap32(lo);
      hi = __builtin_bswap32(hi);
    }
    // Only the low word mixes with the 32-bit running value.
    lo ^= c;
    c = kTables[7][lo & 0xFF] ^ kTables[6][(lo >> 8) & 0xFF] ^ kTables[5][(lo >> 16) & 0xFF] ^
        kTables[4][lo >> 24] ^ kTables[3][hi & 0xFF] ^ kTables[2][(hi >> 8) & 0xFF] ^
        kTables[1][(hi >> 16) & 0xFF] ^ kTables[0][hi >> 24];
    p += 8;
    n -= 8;
  }
  while (n--) c = (c >> 8) ^ kTables[0][(c ^ *p++) & 0xFF];
  return ~c;
}

}  // namespace tablorix::paradox
