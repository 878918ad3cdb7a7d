// CRC-32C (Castagnoli), the checksum of the engine's journals and swap manifests.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tablorix::paradox {

// The CRC-32C of `n` bytes, continuing from `crc` (0 to start): Crc32c(b, Crc32c(a)) is the
// checksum of a followed by b.
uint32_t Crc32c(const void* data, size_t n, uint32_t crc = 0);

}  // namespace tablorix::paradox
