#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace ostrel {

// The LZMA-alone container: 5 property bytes ((pb * 5 + lp) * 9 + lc, then the dictionary size
// as uint32), the decoded size as uint64 (all one bits: not recorded, the data ends with an end
// marker), then the coded data. All little-endian. The coding is the LZMA SDK's.
inline constexpr std::size_t kLzmaAloneHeaderSize = 13;
inline constexpr std::uint64_t kLzmaUnknownSize = ~std::uint64_t{0};

enum class LzmaCoderResult {
    Ok,
    OpenFailed,       // the input or output file could not be opened
    NotAFile,         // the input names a folder, FIFO, device or socket (never waited on)
    ReadFailed,       // reading the input failed
    WriteFailed,      // writing the output failed
    BadHeader,        // fewer than 13 bytes, or properties the decoder does not accept
    SizeNotRecorded,  // a block in memory must record its decoded size
    TooLarge,         // the decoded size is, or grows, above the limit
    CorruptData,      // the decoder refused the coded data
    Truncated,        // the coded data ended before the recorded size or the end marker
    OutOfMemory,
};

// A short English description ("ok", "corrupt data", ...).
const char* describe(LzmaCoderResult result);

// The most bytes one LZMA-alone stream may decode into, for every stream that does not name a
// limit of its own. Process-wide; 512 MiB unless set. Larger streams are refused (TooLarge).
std::uint64_t lzmaDecodedSizeLimit();
void setLzmaDecodedSizeLimit(std::uint64_t bytes);

// Decodes the LZMA-alone file at `inputPath` into `output` (written from its current position,
// flushed, not closed): exactly the recorded size, or up to the end marker when the size is not
// recorded. Anything but Ok leaves whatever was decoded before the failure in `output`; the
// caller discards it. The decoder's dictionary is never larger than the output can need
// (the recorded size, or `limit` when none is recorded).
LzmaCoderResult lzmaDecodeFile(const char* inputPath, std::FILE* output, std::uint64_t limit);

// Encodes the file at `inputPath` into a new LZMA-alone file at `outputPath` (created or
// truncated) with the encoder's default properties (lc 3, lp 0, pb 2, 16 MiB dictionary), the
// input's exact length as the size and no end marker. On failure the output file is removed.
LzmaCoderResult lzmaEncodeFile(const char* inputPath, const char* outputPath);

// Decodes an LZMA-alone block held in memory. The block must record its size, and that size
// must not be above `limit`. `out` grows only as decoded bytes arrive, so a block that claims
// more than it holds costs no more than it decodes to. On Ok `out` holds exactly the recorded
// size; otherwise it is empty.
LzmaCoderResult lzmaDecodeMemory(const unsigned char* data, std::size_t length, std::uint64_t limit,
                                 std::string& out);

// Decoded bytes in pages of their own, grown in place: a block that grows keeps its bytes where
// they are, or the system moves its pages, so growing never holds the old bytes beside a copy of
// them (a string that doubles held up to twice the decoded size while it moved).
class DecodedBlock {
public:
    DecodedBlock() = default;
    ~DecodedBlock();
    DecodedBlock(DecodedBlock&& other) noexcept;
    DecodedBlock& operator=(DecodedBlock&& other) noexcept;
    DecodedBlock(const DecodedBlock&) = delete;
    DecodedBlock& operator=(const DecodedBlock&) = delete;

    char* data() { return static_cast<char*>(pages_); }
    const char* data() const { return static_cast<const char*>(pages_); }
    std::size_t size() const { return size_; }
    // Room for `bytes` (the first size() keep their values; the new ones are zero); false, with
    // nothing changed, when the system has no room.
    bool resize(std::size_t bytes);
    void clear();

private:
    void* pages_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// As above, into a block: on Ok `out` holds exactly the recorded size; otherwise it is empty.
LzmaCoderResult lzmaDecodeMemory(const unsigned char* data, std::size_t length, std::uint64_t limit,
                                 DecodedBlock& out);

}  // namespace ostrel
