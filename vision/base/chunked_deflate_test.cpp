#include "vision/base/chunked_deflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

namespace ostrel {
namespace {

// Inflates raw deflate data in one pass, as a zip reader does; empty on any error.
std::string inflateRaw(const std::string& data, std::size_t expected) {
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return {};
    std::string out(expected + 1, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = inflate(&stream, Z_FINISH);
    const bool whole = status == Z_STREAM_END && stream.avail_in == 0;
    out.resize(out.size() - stream.avail_out);
    inflateEnd(&stream);
    return whole ? out : std::string("<damaged>");
}

std::string joined(const std::vector<std::string>& chunks) {
    std::string all;
    for (const std::string& chunk : chunks) all += chunk;
    return all;
}

// Text whose repeats reach back across chunk boundaries, and noise that does not compress.
std::string material(std::size_t size, bool noise) {
    std::mt19937 random(7);
    std::string text(size, '\0');
    std::string phrase;
    for (int i = 0; i < 3000; ++i) phrase += static_cast<char>('a' + random() % 26);
    for (std::size_t i = 0; i < size; ++i)
        text[i] = noise ? static_cast<char>(random()) : phrase[(i * 7 + i / 4093) % phrase.size()];
    return text;
}

TEST(ChunkedDeflateTest, JoinedChunksInflateToTheInputWhateverTheThreads) {
    const std::size_t chunk = kDeflateChunk;
    for (const bool noise : {false, true}) {
        for (const std::size_t size : {std::size_t{0}, std::size_t{1}, chunk - 1, chunk, chunk + 1, 3 * chunk + chunk / 2}) {
            const std::string input = material(size, noise);
            std::string first;
            for (const unsigned threads : {1u, 4u, 0u}) {
                SCOPED_TRACE(::testing::Message() << "size " << size << (noise ? " noise" : " text") << ", threads " << threads);
                std::vector<std::string> chunks;
                ASSERT_TRUE(deflateInChunks(input, 9, chunks, threads));
                EXPECT_EQ(chunks.size(), std::max<std::size_t>(1, (size + chunk - 1) / chunk));
                const std::string data = joined(chunks);
                EXPECT_EQ(inflateRaw(data, size), input);
                // The same bytes however the work was shared out.
                if (first.empty()) first = data;
                EXPECT_EQ(data, first);
            }
        }
    }
}

TEST(ChunkedDeflateTest, CompressesAboutAsWellAsOneStream) {
    const std::string input = material(5 * kDeflateChunk, false);
    std::vector<std::string> chunks;
    ASSERT_TRUE(deflateInChunks(input, 9, chunks));
    std::vector<Bytef> whole(compressBound(static_cast<uLong>(input.size())));
    uLongf wholeSize = static_cast<uLongf>(whole.size());
    ASSERT_EQ(compress2(whole.data(), &wholeSize, reinterpret_cast<const Bytef*>(input.data()),
                        static_cast<uLong>(input.size()), 9),
              Z_OK);
    EXPECT_LT(static_cast<double>(joined(chunks).size()), 1.01 * static_cast<double>(wholeSize) + 64.0);
}

TEST(ChunkedDeflateTest, RefusesALevelZlibDoesNotKnow) {
    std::vector<std::string> chunks{"left over"};
    EXPECT_FALSE(deflateInChunks("abc", 12, chunks));
    EXPECT_TRUE(chunks.empty());
}

TEST(ChunkedDeflateTest, ZipCrcIsTheStandardCheckValue) {
    EXPECT_EQ(zipCrc32("123456789"), 0xCBF43926u);
    EXPECT_EQ(zipCrc32(""), 0u);
}

}  // namespace
}  // namespace ostrel
