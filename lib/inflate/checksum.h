// The two checksums of the compressed-stream containers: CRC-32 (reflected
// polynomial 0xEDB88320, gzip and binascii) and Adler-32 (zlib).
#pragma once

#include <cstddef>
#include <cstdint>

// The CRC-32 of n bytes at p continued from crc (0 to start), in the form
// every CRC-32 user exchanges: initial and final inversion included, so
// inflate_crc32(inflate_crc32(0, a), b) is the CRC of a followed by b.
[[nodiscard]] uint32_t inflate_crc32(uint32_t crc, const uint8_t *p, size_t n);

// The Adler-32 of n bytes at p continued from adler (1 to start).
[[nodiscard]] uint32_t inflate_adler32(uint32_t adler, const uint8_t *p, size_t n);
