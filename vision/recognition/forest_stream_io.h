#pragma once

// Little-endian uint32 fields of the forests' byte stream forms. Internal to the forest code.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <ostream>
#include <vector>

namespace ostrel::forest_io {

inline void writeWord(std::ostream& out, std::uint32_t value) {
    const char bytes[4] = {static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
                           static_cast<char>(value >> 24)};
    out.write(bytes, 4);
}

// A count, then the words.
inline void writeWords(std::ostream& out, const std::vector<std::uint32_t>& words) {
    writeWord(out, static_cast<std::uint32_t>(words.size()));
    constexpr std::size_t kChunk = 4096;
    char bytes[4 * kChunk];
    for (std::size_t at = 0; at < words.size(); at += kChunk) {
        const std::size_t n = std::min(kChunk, words.size() - at);
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint32_t value = words[at + i];
            for (int b = 0; b < 4; ++b) bytes[4 * i + b] = static_cast<char>(value >> (8 * b));
        }
        out.write(bytes, static_cast<std::streamsize>(4 * n));
    }
}

// False when the stream ends first.
inline bool readWord(std::istream& in, std::uint32_t& value) {
    unsigned char bytes[4];
    if (!in.read(reinterpret_cast<char*>(bytes), 4)) return false;
    value = bytes[0] | (std::uint32_t{bytes[1]} << 8) | (std::uint32_t{bytes[2]} << 16) | (std::uint32_t{bytes[3]} << 24);
    return true;
}

// A count, then that many words. False when the stream ends first or the count is above
// `maxWords` (the words a caller knows can follow at most): then nothing is allocated for them.
// Below such a bound the vector is sized once; without one (the default) it grows only as words
// arrive, so a false count costs no more memory than the stream holds.
inline bool readWords(std::istream& in, std::vector<std::uint32_t>& words,
                      std::uint64_t maxWords = UINT64_MAX) {
    std::uint32_t count;
    words.clear();
    if (!readWord(in, count)) return false;
    if (count > maxWords) return false;
    if (maxWords != UINT64_MAX) words.reserve(count);
    constexpr std::size_t kChunk = 1u << 16;
    std::vector<unsigned char> bytes;
    for (std::size_t done = 0; done < count;) {
        const std::size_t n = std::min<std::size_t>(kChunk, count - done);
        bytes.resize(4 * n);
        if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) return false;
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned char* b = bytes.data() + 4 * i;
            words.push_back(b[0] | (std::uint32_t{b[1]} << 8) | (std::uint32_t{b[2]} << 16) | (std::uint32_t{b[3]} << 24));
        }
        done += n;
    }
    return true;
}

}  // namespace ostrel::forest_io
