#pragma once

#include <cstdint>

// Hamming distances between binary descriptors: the number of bit positions in which two
// 256-bit (32-byte) or 512-bit (64-byte) blocks differ, 0 .. 256 or 0 .. 512. The word forms read
// the same memory as the byte forms and give the same count. Blocks need no alignment.
//
// Each call runs the fastest path of this processor (chosen once); every path gives the same
// count. Matchers that compare one descriptor with many use the row forms of
// hamming_kernels.h, which avoid a call per pair.
namespace cmp {

std::uint32_t hamming_distance_256(const unsigned char* a, const unsigned char* b);
std::uint32_t hamming_distance_512(const unsigned char* a, const unsigned char* b);
std::uint32_t hamming_distance_256(const unsigned int* a, const unsigned int* b);
std::uint32_t hamming_distance_512(const unsigned int* a, const unsigned int* b);

}  // namespace cmp
