#include "vision/compute/hamming/hamming_distance.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "vision/base/kernel_test_support.h"
#include "vision/compute/hamming/hamming_kernels.h"

namespace cmp {
namespace {

using kernels::HammingPath;
using ostrel::kernels::Isa;
using ostrel::testing::isaName;
using ostrel::testing::randomBytes;

// The plain definition: bit positions in which the two blocks differ.
std::uint32_t referenceDistance(const unsigned char* a, const unsigned char* b, int bytes) {
    std::uint32_t count = 0;
    for (int i = 0; i < bytes; ++i)
        for (int bit = 0; bit < 8; ++bit) count += ((a[i] >> bit) & 1) != ((b[i] >> bit) & 1);
    return count;
}

std::vector<Isa> allIsas() {
    std::vector<Isa> isas = {Isa::Portable};
    for (const Isa isa : ostrel::testing::vectorIsas()) isas.push_back(isa);
    return isas;
}

struct Length {
    int bytes;
    const HammingPath& (*path)(Isa);
    std::uint32_t (*bytesForm)(const unsigned char*, const unsigned char*);
    std::uint32_t (*wordsForm)(const unsigned int*, const unsigned int*);
};

const Length kLengths[] = {
    {32, kernels::hammingPath256, hamming_distance_256, hamming_distance_256},
    {64, kernels::hammingPath512, hamming_distance_512, hamming_distance_512},
};

// Pairs that reach every bit count: random bytes, one bit against zero at every position,
// random blocks against their complements and against themselves.
std::vector<std::pair<std::vector<unsigned char>, std::vector<unsigned char>>> pairsOf(int bytes, std::mt19937& random) {
    std::vector<std::pair<std::vector<unsigned char>, std::vector<unsigned char>>> pairs;
    for (int i = 0; i < 500; ++i) pairs.emplace_back(randomBytes(bytes, random), randomBytes(bytes, random));
    for (int bit = 0; bit < 8 * bytes; ++bit) {
        std::vector<unsigned char> one(bytes, 0);
        one[bit / 8] = static_cast<unsigned char>(1u << (bit % 8));
        pairs.emplace_back(one, std::vector<unsigned char>(bytes, 0));
    }
    for (int i = 0; i < 20; ++i) {
        std::vector<unsigned char> a = randomBytes(bytes, random), complement = a;
        for (unsigned char& b : complement) b = static_cast<unsigned char>(~b);
        pairs.emplace_back(a, complement);
        pairs.emplace_back(a, a);
    }
    return pairs;
}

TEST(HammingDistance, EveryPathEqualsTheReference) {
    std::mt19937 random(7);
    for (const Length& length : kLengths) {
        for (const Isa isa : allIsas()) {
            SCOPED_TRACE(::testing::Message() << length.bytes << " bytes, " << isaName(isa));
            for (const auto& [a, b] : pairsOf(length.bytes, random))
                ASSERT_EQ(length.path(isa).pair(a.data(), b.data()), referenceDistance(a.data(), b.data(), length.bytes));
        }
    }
}

// Strided and gathered rows at every count 0 .. 70 and every misalignment of the first row.
TEST(HammingDistance, RowFormsEqualTheReferenceAtEveryCountAndOffset) {
    std::mt19937 random(11);
    for (const Length& length : kLengths) {
        for (const Isa isa : allIsas()) {
            SCOPED_TRACE(::testing::Message() << length.bytes << " bytes, " << isaName(isa));
            const HammingPath& path = length.path(isa);
            for (int count = 0; count <= 70; ++count) {
                const int offset = count % 16;
                const std::ptrdiff_t stride = length.bytes + count % 3;  // rows need not be packed
                std::vector<unsigned char> query = randomBytes(length.bytes + 1, random);
                std::vector<unsigned char> table = randomBytes(offset + stride * count + length.bytes, random);
                const unsigned char* first = table.data() + offset;
                std::vector<const unsigned char*> rows;
                for (int i = 0; i < count; ++i) rows.push_back(table.data() + random() % (table.size() - length.bytes));

                std::vector<std::uint32_t> strided(count + 1, 0xdeadbeef), gathered(count + 1, 0xdeadbeef);
                path.strided(query.data() + 1, first, stride, count, strided.data());
                path.gathered(query.data() + 1, rows.data(), count, gathered.data());
                for (int i = 0; i < count; ++i) {
                    ASSERT_EQ(strided[i], referenceDistance(query.data() + 1, first + stride * i, length.bytes)) << i;
                    ASSERT_EQ(gathered[i], referenceDistance(query.data() + 1, rows[i], length.bytes)) << i;
                }
                EXPECT_EQ(strided[count], 0xdeadbeef);
                EXPECT_EQ(gathered[count], 0xdeadbeef);
            }
        }
    }
}

TEST(HammingDistance, WordFormEqualsByteFormOnTheSameMemory) {
    std::mt19937 random(3);
    for (const Length& length : kLengths) {
        for (int i = 0; i < 300; ++i) {
            std::vector<unsigned int> a(length.bytes / 4), b(length.bytes / 4);
            for (unsigned int& w : a) w = static_cast<unsigned int>(random());
            for (unsigned int& w : b) w = static_cast<unsigned int>(random());
            const auto* bytesA = reinterpret_cast<const unsigned char*>(a.data());
            const auto* bytesB = reinterpret_cast<const unsigned char*>(b.data());
            ASSERT_EQ(length.wordsForm(a.data(), b.data()), length.bytesForm(bytesA, bytesB));
            ASSERT_EQ(length.bytesForm(bytesA, bytesB), referenceDistance(bytesA, bytesB, length.bytes));
        }
    }
}

TEST(HammingDistance, ComplementGivesEveryBitAndIdentityNone) {
    std::mt19937 random(5);
    for (const Length& length : kLengths) {
        for (int i = 0; i < 50; ++i) {
            std::vector<unsigned char> a = randomBytes(length.bytes, random), complement = a;
            for (unsigned char& b : complement) b = static_cast<unsigned char>(~b);
            EXPECT_EQ(length.bytesForm(a.data(), complement.data()), static_cast<std::uint32_t>(8 * length.bytes));
            EXPECT_EQ(length.bytesForm(a.data(), a.data()), 0u);
        }
        const std::vector<unsigned int> zeros(length.bytes / 4, 0u), ones(length.bytes / 4, ~0u);
        EXPECT_EQ(length.wordsForm(zeros.data(), ones.data()), static_cast<std::uint32_t>(8 * length.bytes));
    }
}

// The 256-bit kernel reads exactly 32 bytes: bytes after them change nothing.
TEST(HammingDistance, ShortKernelIgnoresTheUpperHalf) {
    std::mt19937 random(9);
    std::vector<unsigned char> a = randomBytes(64, random), b = a;
    for (int i = 32; i < 64; ++i) b[i] = static_cast<unsigned char>(~b[i]);
    EXPECT_EQ(hamming_distance_256(a.data(), b.data()), 0u);
    EXPECT_EQ(hamming_distance_512(a.data(), b.data()), 256u);
}

}  // namespace
}  // namespace cmp
