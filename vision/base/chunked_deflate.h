#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// Raw deflate data (no zlib or gzip wrapper) of `input`, made in chunks on several threads: each
// chunk of kDeflateChunk input bytes is compressed at `level` with the 32 KiB of input before it
// as its dictionary and ends on a byte boundary without a final block, the last chunk ends the
// stream. Joined in order, the chunks are one valid deflate stream that any inflater reads in
// one pass; its size is within a fraction of a percent of a single-threaded stream's.
//
// `threads` bounds the threads used (0: one per processor, at most 8). Returns false (and leaves
// `chunks` empty) when zlib refuses the level or runs out of memory.
inline constexpr std::size_t kDeflateChunk = std::size_t{1} << 20;

bool deflateInChunks(std::string_view input, int level, std::vector<std::string>& chunks, unsigned threads = 0);

// The CRC-32 of `input` as zip records it.
std::uint32_t zipCrc32(std::string_view input);

}  // namespace ostrel
