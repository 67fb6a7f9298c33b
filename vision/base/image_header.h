#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace ostrel {

// The pixels a JPEG or PNG (told by its signature) claims in its header, read without decoding;
// nothing for other bytes and for headers that claim more than the encoded size can justify
// (such bytes never decode, see Image<unsigned char>::fromStream). Lets a caller budget the
// pixels of many images before any of them is decoded.
std::optional<std::uint64_t> claimedImagePixels(const std::vector<unsigned char>& bytes);

}  // namespace ostrel
