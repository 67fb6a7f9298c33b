#include "vision/compute/engine/random_generator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

namespace {

TEST(RandomGeneratorTest, FixedSeedGivesTheMinimalStandardSequence) {
    NVRandGen::configure(NVRandGen::SeedFixed);
    EXPECT_EQ(NVRandGen::_engine.state(), 1u);
    std::uint64_t expected = 1;
    for (int i = 0; i < 1000; ++i) {
        expected = expected * 48271 % 2147483647;
        ASSERT_EQ(NVRandGen::_engine(), expected) << i;
    }
    NVRandGen::configure(NVRandGen::SeedFixed);
    EXPECT_EQ(NVRandGen::_engine(), 48271u);
}

TEST(RandomGeneratorTest, DistributionsMapDrawsAsTheStandardEngineWould) {
    EXPECT_EQ(NVRandGen::_distribution.a(), 0);
    EXPECT_EQ(NVRandGen::_distribution.b(), 2147483647);
    EXPECT_EQ(NVRandGen::_distributionDbl.a(), 0.0);
    EXPECT_EQ(NVRandGen::_distributionDbl.b(), 1.0);

    NVRandGen::configure(NVRandGen::SeedFixed);
    std::minstd_rand reference(1);
    std::uniform_int_distribution<int> integers(0, 2147483647);
    std::uniform_real_distribution<double> reals(0.0, 1.0);
    std::uniform_int_distribution<int> shuffle(0, 9);  // a caller's own range
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(NVRandGen::_distribution(NVRandGen::_engine), integers(reference));
        ASSERT_EQ(NVRandGen::_distributionDbl(NVRandGen::_engine), reals(reference));
        ASSERT_EQ(shuffle(NVRandGen::_engine), shuffle(reference));
    }
}

TEST(RandomGeneratorTest, SeedingRules) {
    NVRandEngine engine;
    EXPECT_EQ(engine.state(), 1u);
    const struct {
        std::uint32_t seed, state;
    } cases[] = {
        {0, 1},
        {2147483647u, 1},
        {2u * 2147483647u, 1},
        {5, 5},
        {2147483648u, 1},
        {4294967295u, 1},  // 2 * (2^31 - 1) + 1
        {4294967290u, 2147483643u},
    };
    for (const auto& c : cases) {
        engine.seed(c.seed);
        EXPECT_EQ(engine.state(), c.state) << c.seed;
    }
}

TEST(RandomGeneratorTest, ConfigureAndReset) {
    NVRandGen::configure(NVRandGen::SeedFixed);
    NVRandGen::_engine();
    const std::uint32_t state = NVRandGen::_engine.state();
    NVRandGen::configure(static_cast<NVRandGen::Type>(2));
    EXPECT_EQ(NVRandGen::_engine.state(), state);
    NVRandGen::configure(static_cast<NVRandGen::Type>(-1));
    EXPECT_EQ(NVRandGen::_engine.state(), state);
    NVRandGen::reset();
    EXPECT_EQ(NVRandGen::_engine.state(), state);

    // Seeds from the random device: two seeds agree by chance once in 2^31.
    NVRandGen::configure(NVRandGen::SeedFromDevice);
    const std::uint32_t first = NVRandGen::_engine.state();
    NVRandGen::configure(NVRandGen::SeedFromDevice);
    const std::uint32_t second = NVRandGen::_engine.state();
    EXPECT_NE(first, second);
    for (std::uint32_t s : {first, second}) {
        EXPECT_GE(s, NVRandEngine::min());
        EXPECT_LE(s, NVRandEngine::max());
    }
}

}  // namespace
