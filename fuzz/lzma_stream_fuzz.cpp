// Hostile bytes as an LZMA-alone container, decoded by the memory form (first byte even) or by
// the temporary-file form from a file holding them (odd). A stream that decodes is read to its
// end. The decoded size limit is lowered so that a small input cannot ask for much memory.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <istream>
#include <string>

#include "vision/recognition/lzma_stream.h"

namespace {

char scratch[] = "/tmp/lzma_fuzz_XXXXXX";

void removeScratch() { unlink(scratch); }

// The file that the file form decodes: one per process, removed at exit.
const char* scratchFile() {
    const int descriptor = mkstemp(scratch);
    if (descriptor < 0) std::abort();
    close(descriptor);
    std::atexit(removeScratch);
    return scratch;
}

void drain(std::istream& in) {
    char buffer[1 << 14];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* const input = scratchFile();
    ostrel::setLzmaDecodedSizeLimit(std::uint64_t{8} << 20);
    if (size == 0) return 0;
    if (data[0] % 2 == 0) {
        ostrel::ilzmastream stream(data + 1, static_cast<unsigned>(size - 1));
        drain(stream.stream());
        stream.close();
        return 0;
    }
    std::FILE* file = std::fopen(input, "wb");
    if (file == nullptr) std::abort();
    std::fwrite(data + 1, 1, size - 1, file);
    std::fclose(file);
    ostrel::ilzmastream stream(input, static_cast<unsigned>(std::ios_base::in | std::ios_base::binary));
    drain(stream.stream());
    return 0;
}
