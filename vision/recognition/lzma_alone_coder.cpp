#include "vision/recognition/lzma_alone_coder.h"

#include <lzma/LzmaDec.h>
#include <lzma/LzmaEnc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "vision/base/regular_file.h"

namespace ostrel {
namespace {

std::atomic<std::uint64_t> decodedSizeLimit{std::uint64_t{512} << 20};

void* allocate(void*, size_t size) { return std::malloc(size); }
void release(void*, void* address) { std::free(address); }
ISzAlloc allocator = {allocate, release};

// LZMA_DIC_MIN of the decoder: smaller dictionary sizes are read as this one.
constexpr std::uint32_t kSmallestDictionary = 1u << 12;
constexpr std::size_t kFileChunk = 1u << 16;

std::uint64_t readLe64(const unsigned char* bytes) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];
    return value;
}

std::uint32_t readLe32(const unsigned char* bytes) {
    return bytes[0] | (std::uint32_t{bytes[1]} << 8) | (std::uint32_t{bytes[2]} << 16) | (std::uint32_t{bytes[3]} << 24);
}

void writeLe32(unsigned char* bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

bool propertiesAccepted(const unsigned char* properties) {
    CLzmaProps decoded;
    return LzmaProps_Decode(&decoded, properties, LZMA_PROPS_SIZE) == SZ_OK;
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Opens the input unless it is no regular file: a FIFO would block the loading thread for ever
// and a folder fails every read.
LzmaCoderResult openInput(const char* path, File& input) {
    errno = ENOENT;
    input.reset(path == nullptr ? nullptr : openRegularFile(path));
    if (input) return LzmaCoderResult::Ok;
    return errno == EISDIR || errno == EINVAL ? LzmaCoderResult::NotAFile : LzmaCoderResult::OpenFailed;
}

// The decoder state with its probabilities (and dictionary, when it owns one).
class Decoder {
public:
    Decoder() { LzmaDec_Construct(&state); }
    ~Decoder() {
        if (ownsDictionary) {
            LzmaDec_Free(&state, &allocator);
        } else {
            state.dic = nullptr;
            LzmaDec_FreeProbs(&state, &allocator);
        }
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    CLzmaDec state;
    bool ownsDictionary = false;
};

LzmaCoderResult fromSdk(SRes result) {
    switch (result) {
        case SZ_OK: return LzmaCoderResult::Ok;
        case SZ_ERROR_MEM: return LzmaCoderResult::OutOfMemory;
        case SZ_ERROR_READ: return LzmaCoderResult::ReadFailed;
        case SZ_ERROR_WRITE: return LzmaCoderResult::WriteFailed;
        default: return LzmaCoderResult::CorruptData;
    }
}

// Stream adapters of the encoder over stdio files.
struct FileInStream {
    ISeqInStream base;
    std::FILE* file;
};
struct FileOutStream {
    ISeqOutStream base;
    std::FILE* file;
};

SRes readFromFile(void* self, void* buffer, size_t* size) {
    std::FILE* file = static_cast<FileInStream*>(self)->file;
    *size = std::fread(buffer, 1, *size, file);
    return std::ferror(file) ? SZ_ERROR_READ : SZ_OK;
}

size_t writeToFile(void* self, const void* buffer, size_t size) {
    return std::fwrite(buffer, 1, size, static_cast<FileOutStream*>(self)->file);
}

LzmaCoderResult encodeOpenFiles(std::FILE* input, std::FILE* output) {
    struct stat info;
    if (fstat(fileno(input), &info) != 0 || !S_ISREG(info.st_mode)) return LzmaCoderResult::ReadFailed;
    const auto length = static_cast<std::uint64_t>(info.st_size);

    CLzmaEncHandle encoder = LzmaEnc_Create(&allocator);
    if (encoder == nullptr) return LzmaCoderResult::OutOfMemory;
    const std::unique_ptr<void, void (*)(void*)> owner(encoder, [](void* handle) {
        LzmaEnc_Destroy(handle, &allocator, &allocator);
    });
    CLzmaEncProps properties;
    LzmaEncProps_Init(&properties);
    SRes result = LzmaEnc_SetProps(encoder, &properties);
    if (result != SZ_OK) return fromSdk(result);

    unsigned char header[kLzmaAloneHeaderSize];
    SizeT propertiesSize = LZMA_PROPS_SIZE;
    result = LzmaEnc_WriteProperties(encoder, header, &propertiesSize);
    if (result != SZ_OK) return fromSdk(result);
    for (int i = 0; i < 8; ++i) header[LZMA_PROPS_SIZE + i] = static_cast<unsigned char>(length >> (8 * i));
    if (std::fwrite(header, 1, sizeof header, output) != sizeof header) return LzmaCoderResult::WriteFailed;

    FileInStream in{{readFromFile}, input};
    FileOutStream out{{writeToFile}, output};
    result = LzmaEnc_Encode(encoder, &out.base, &in.base, nullptr, &allocator, &allocator);
    return fromSdk(result);
}

}  // namespace

const char* describe(LzmaCoderResult result) {
    switch (result) {
        case LzmaCoderResult::Ok: return "ok";
        case LzmaCoderResult::OpenFailed: return "file could not be opened";
        case LzmaCoderResult::NotAFile: return "not a regular file";
        case LzmaCoderResult::ReadFailed: return "read failed";
        case LzmaCoderResult::WriteFailed: return "write failed";
        case LzmaCoderResult::BadHeader: return "not an LZMA-alone header";
        case LzmaCoderResult::SizeNotRecorded: return "decoded size not recorded";
        case LzmaCoderResult::TooLarge: return "decoded size above the limit";
        case LzmaCoderResult::CorruptData: return "corrupt data";
        case LzmaCoderResult::Truncated: return "data ends early";
        case LzmaCoderResult::OutOfMemory: return "out of memory";
    }
    return "unknown";
}

std::uint64_t lzmaDecodedSizeLimit() { return decodedSizeLimit.load(std::memory_order_relaxed); }

void setLzmaDecodedSizeLimit(std::uint64_t bytes) { decodedSizeLimit.store(bytes, std::memory_order_relaxed); }

LzmaCoderResult lzmaDecodeFile(const char* inputPath, std::FILE* output, std::uint64_t limit) {
    File input;
    if (const LzmaCoderResult opened = openInput(inputPath, input); opened != LzmaCoderResult::Ok) return opened;
    unsigned char header[kLzmaAloneHeaderSize];
    if (std::fread(header, 1, sizeof header, input.get()) != sizeof header) {
        return std::ferror(input.get()) ? LzmaCoderResult::ReadFailed : LzmaCoderResult::BadHeader;
    }
    if (!propertiesAccepted(header)) return LzmaCoderResult::BadHeader;
    const std::uint64_t size = readLe64(header + LZMA_PROPS_SIZE);
    const bool sizeRecorded = size != kLzmaUnknownSize;
    if (sizeRecorded && size > limit) return LzmaCoderResult::TooLarge;

    // Distances never reach past the start of the output, so a dictionary the size of the
    // whole output decodes every valid stream; the header's own size may claim up to 4 GiB.
    const std::uint64_t outputBound = std::max<std::uint64_t>(sizeRecorded ? size : limit, kSmallestDictionary);
    unsigned char properties[LZMA_PROPS_SIZE];
    std::copy(header, header + LZMA_PROPS_SIZE, properties);
    writeLe32(properties + 1, static_cast<std::uint32_t>(std::min<std::uint64_t>(readLe32(header + 1), outputBound)));

    Decoder decoder;
    decoder.ownsDictionary = true;
    const SRes allocated = LzmaDec_Allocate(&decoder.state, properties, LZMA_PROPS_SIZE, &allocator);
    if (allocated != SZ_OK) return fromSdk(allocated);
    LzmaDec_Init(&decoder.state);

    std::vector<unsigned char> in(kFileChunk), out(kFileChunk);
    std::size_t inPos = 0, inSize = 0;
    std::uint64_t left = size;  // bytes still to decode when the size is recorded
    std::uint64_t written = 0;
    for (;;) {
        if (inPos == inSize) {
            inSize = std::fread(in.data(), 1, in.size(), input.get());
            inPos = 0;
            if (std::ferror(input.get())) return LzmaCoderResult::ReadFailed;
        }
        SizeT inProcessed = inSize - inPos;
        SizeT outProcessed = out.size();
        if (sizeRecorded && outProcessed > left) outProcessed = static_cast<SizeT>(left);
        ELzmaStatus status;
        const SRes result = LzmaDec_DecodeToBuf(&decoder.state, out.data(), &outProcessed, in.data() + inPos,
                                                &inProcessed, LZMA_FINISH_ANY, &status);
        inPos += inProcessed;
        written += outProcessed;
        if (sizeRecorded) left -= outProcessed;
        if (written > limit) return LzmaCoderResult::TooLarge;
        if (outProcessed > 0 && std::fwrite(out.data(), 1, outProcessed, output) != outProcessed) {
            return LzmaCoderResult::WriteFailed;
        }
        if (result != SZ_OK) return LzmaCoderResult::CorruptData;
        if (sizeRecorded && left == 0) break;
        if (status == LZMA_STATUS_FINISHED_WITH_MARK) {
            // An end marker before the recorded size is reached cuts the data short.
            if (sizeRecorded) return LzmaCoderResult::CorruptData;
            break;
        }
        if (inProcessed == 0 && outProcessed == 0) return LzmaCoderResult::Truncated;
    }
    return std::fflush(output) == 0 ? LzmaCoderResult::Ok : LzmaCoderResult::WriteFailed;
}

LzmaCoderResult lzmaEncodeFile(const char* inputPath, const char* outputPath) {
    File input;
    if (const LzmaCoderResult opened = openInput(inputPath, input); opened != LzmaCoderResult::Ok) return opened;
    std::FILE* output = std::fopen(outputPath, "wb");
    if (output == nullptr) return LzmaCoderResult::OpenFailed;
    LzmaCoderResult result = encodeOpenFiles(input.get(), output);
    if (std::fclose(output) != 0 && result == LzmaCoderResult::Ok) result = LzmaCoderResult::WriteFailed;
    if (result != LzmaCoderResult::Ok) unlink(outputPath);
    return result;
}

namespace {

// The decoding of a block in memory into `out` (a buffer with size(), data() and resize(), which
// grows as decoded bytes arrive: the decoder's dictionary is the output and never wraps, as in
// the SDK's one-call decoder).
template <typename Buffer>
LzmaCoderResult decodeMemory(const unsigned char* data, std::size_t length, std::uint64_t limit, Buffer& out) {
    if (data == nullptr || length < kLzmaAloneHeaderSize || !propertiesAccepted(data)) {
        return LzmaCoderResult::BadHeader;
    }
    const std::uint64_t size = readLe64(data + LZMA_PROPS_SIZE);
    if (size == kLzmaUnknownSize) return LzmaCoderResult::SizeNotRecorded;
    if (size > limit || size > std::numeric_limits<std::size_t>::max() / 2) return LzmaCoderResult::TooLarge;

    Decoder decoder;
    const SRes allocated = LzmaDec_AllocateProbs(&decoder.state, data, LZMA_PROPS_SIZE, &allocator);
    if (allocated != SZ_OK) return fromSdk(allocated);
    LzmaDec_Init(&decoder.state);

    const unsigned char* source = data + kLzmaAloneHeaderSize;
    std::size_t sourceLeft = length - kLzmaAloneHeaderSize;
    // Honest collection files shrink to no less than a tenth or so; one allocation covers them.
    std::size_t capacity = static_cast<std::size_t>(
        std::min<std::uint64_t>(size, std::max<std::uint64_t>(std::uint64_t{32} * sourceLeft, 1u << 16)));
    LzmaCoderResult result = LzmaCoderResult::Ok;
    try {
        if (!out.resize(capacity)) return LzmaCoderResult::OutOfMemory;
        while (decoder.state.dicPos < size) {
            if (decoder.state.dicPos == capacity) {
                capacity = static_cast<std::size_t>(std::min<std::uint64_t>(size, std::uint64_t{2} * capacity));
                if (!out.resize(capacity)) {
                    result = LzmaCoderResult::OutOfMemory;
                    break;
                }
            }
            decoder.state.dic = reinterpret_cast<Byte*>(out.data());
            decoder.state.dicBufSize = capacity;
            const SizeT before = decoder.state.dicPos;
            SizeT consumed = sourceLeft;
            ELzmaStatus status;
            const SRes decoded =
                LzmaDec_DecodeToDic(&decoder.state, capacity, source, &consumed, LZMA_FINISH_ANY, &status);
            source += consumed;
            sourceLeft -= consumed;
            if (decoded != SZ_OK) {
                result = fromSdk(decoded);
                break;
            }
            if (decoder.state.dicPos == size) break;
            if (status == LZMA_STATUS_FINISHED_WITH_MARK) {
                result = LzmaCoderResult::CorruptData;
                break;
            }
            if (consumed == 0 && decoder.state.dicPos == before) {
                result = LzmaCoderResult::Truncated;
                break;
            }
        }
    } catch (const std::bad_alloc&) {
        result = LzmaCoderResult::OutOfMemory;
    }
    decoder.state.dic = nullptr;
    return result;
}

// std::string as a decoding buffer.
struct StringBuffer {
    std::string& text;
    char* data() { return text.data(); }
    bool resize(std::size_t bytes) {
        text.resize(bytes);
        return true;
    }
};

std::size_t pageRounded(std::size_t bytes) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
}

}  // namespace

LzmaCoderResult lzmaDecodeMemory(const unsigned char* data, std::size_t length, std::uint64_t limit,
                                 std::string& out) {
    out.clear();
    StringBuffer buffer{out};
    const LzmaCoderResult result = decodeMemory(data, length, limit, buffer);
    if (result != LzmaCoderResult::Ok) {
        out.clear();
        out.shrink_to_fit();
    }
    return result;
}

LzmaCoderResult lzmaDecodeMemory(const unsigned char* data, std::size_t length, std::uint64_t limit,
                                 DecodedBlock& out) {
    out.clear();
    const LzmaCoderResult result = decodeMemory(data, length, limit, out);
    if (result != LzmaCoderResult::Ok) out.clear();
    return result;
}

DecodedBlock::~DecodedBlock() { clear(); }

DecodedBlock::DecodedBlock(DecodedBlock&& other) noexcept
    : pages_(std::exchange(other.pages_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

DecodedBlock& DecodedBlock::operator=(DecodedBlock&& other) noexcept {
    if (this != &other) {
        clear();
        pages_ = std::exchange(other.pages_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

void DecodedBlock::clear() {
    if (pages_ != nullptr) munmap(pages_, capacity_);
    pages_ = nullptr;
    size_ = capacity_ = 0;
}

bool DecodedBlock::resize(std::size_t bytes) {
    if (bytes > capacity_) {
        const std::size_t wanted = pageRounded(bytes);
        // Fresh anonymous pages read as zero and take memory only once written.
        void* pages = pages_ == nullptr
                          ? mmap(nullptr, wanted, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                          : mremap(pages_, capacity_, wanted, MREMAP_MAYMOVE);
        if (pages == MAP_FAILED) return false;
        pages_ = pages;
        capacity_ = wanted;
    }
    size_ = bytes;
    return true;
}

}  // namespace ostrel
