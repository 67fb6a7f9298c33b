#include "vision/base/chunked_deflate.h"

#include <pthread.h>
#include <sched.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <system_error>
#include <thread>

namespace ostrel {

namespace {

constexpr std::size_t kWindow = 32768;
constexpr unsigned kMaxThreads = 8;

// Deflates input[begin, end) as one chunk of the whole stream; false on a zlib failure.
bool deflateChunk(std::string_view input, std::size_t begin, std::size_t end, int level, std::string& out) {
    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    bool ok = true;
    if (begin > 0) {
        // Back-references may reach into the input before the chunk, as in a single stream.
        const std::size_t from = begin - std::min(begin, kWindow);
        ok = deflateSetDictionary(&stream, reinterpret_cast<const Bytef*>(input.data() + from),
                                  static_cast<uInt>(begin - from)) == Z_OK;
    }
    const bool last = end == input.size();
    // A sync flush ends the chunk on a byte boundary with no final block, so the next chunk
    // continues the stream; only the last chunk finishes it.
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    out.resize(deflateBound(&stream, static_cast<uLong>(end - begin)) + 16);
    std::size_t written = 0;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data() + begin));
    stream.avail_in = static_cast<uInt>(end - begin);
    while (ok) {
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + written);
        stream.avail_out = static_cast<uInt>(out.size() - written);
        const int status = deflate(&stream, flush);
        written = out.size() - stream.avail_out;
        if (status == Z_STREAM_ERROR) ok = false;
        else if (last ? status == Z_STREAM_END : stream.avail_out != 0) break;
        else out.resize(out.size() * 2);  // the flush needs more room: called again as zlib asks
    }
    out.resize(written);
    deflateEnd(&stream);
    return ok;
}

}  // namespace

bool deflateInChunks(std::string_view input, int level, std::vector<std::string>& chunks, unsigned threads) {
    chunks.clear();
    const std::size_t count = std::max<std::size_t>(1, (input.size() + kDeflateChunk - 1) / kDeflateChunk);
    chunks.resize(count);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    auto work = [&] {
        for (std::size_t i = next++; i < count && !failed; i = next++) {
            const std::size_t begin = i * kDeflateChunk, end = std::min(input.size(), begin + kDeflateChunk);
            if (!deflateChunk(input, begin, end, level, chunks[i])) failed = true;
        }
    };
    if (threads == 0) threads = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads);
    std::vector<std::thread> helpers;
    for (std::size_t t = 1; t < std::min<std::size_t>(threads, count); ++t) {
        try {
            helpers.emplace_back([&work] {
                // Threads inherit their creator's policy; compression is background work even
                // when a real-time worker asks for it.
                const sched_param normal{};
                (void)pthread_setschedparam(pthread_self(), SCHED_OTHER, &normal);
                work();
            });
        } catch (const std::system_error&) {
            break;  // the calling thread does what the missing helpers would have done
        }
    }
    work();
    for (std::thread& helper : helpers) helper.join();
    if (failed) chunks.clear();
    return !failed;
}

std::uint32_t zipCrc32(std::string_view input) {
    uLong crc = crc32(0L, Z_NULL, 0);
    for (std::size_t at = 0; at < input.size();) {
        const auto chunk = static_cast<uInt>(std::min<std::size_t>(input.size() - at, UINT_MAX));
        crc = crc32(crc, reinterpret_cast<const Bytef*>(input.data() + at), chunk);
        at += chunk;
    }
    return static_cast<std::uint32_t>(crc);
}

}  // namespace ostrel
