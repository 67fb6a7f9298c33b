#pragma once

#include <cstddef>
#include <cstdint>

// RGB 24-bit pixels into four-byte texels: each pixel's red, green and blue in the texel's first
// three bytes, the fourth byte 0. Every form reads only the row's own bytes.
namespace norvaso::apple::rgb_expansion {

void expandRowPortable(const std::uint8_t* from, std::uint8_t* to, std::size_t pixels);
// Expands the leading pixels it can without reading past the row and answers how many; 0 where
// the machine or the build has no AVX2.
std::size_t expandRowAvx2(const std::uint8_t* from, std::uint8_t* to, std::size_t pixels);
bool avx2Available();
// The fastest form the machine has, chosen once.
void expandRow(const std::uint8_t* from, std::uint8_t* to, std::size_t pixels);

}  // namespace norvaso::apple::rgb_expansion
