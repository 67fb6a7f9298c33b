#pragma once

#include <atomic>
#include <cstdint>
#include <random>

// Minimal-standard linear congruential engine: x' = 48271 x mod (2^31 - 1), the sequence of the
// standard library's minstd_rand. Its one 32-bit state word is updated atomically, so threads
// may draw from one engine at once: each draw takes the next value of the sequence exactly
// once, and on one thread the sequence is the standard one.
class NVRandEngine {
public:
    using result_type = std::uint32_t;
    static constexpr result_type multiplier = 48271;
    static constexpr result_type modulus = 2147483647;

    static constexpr result_type min() { return 1; }
    static constexpr result_type max() { return modulus - 1; }

    constexpr NVRandEngine() noexcept : state_(1) {}
    NVRandEngine(const NVRandEngine&) = delete;
    NVRandEngine& operator=(const NVRandEngine&) = delete;

    // The state becomes value mod modulus, or 1 where that is 0.
    void seed(result_type value) noexcept;
    result_type operator()() noexcept;
    result_type state() const noexcept { return state_.load(std::memory_order_relaxed); }

private:
    std::atomic<result_type> state_;
};

// The vision engine's process-wide random source: every random sample of the engine draws
// from `_engine`, integers through `_distribution` (then reduced with a remainder) and other
// ranges through the caller's own distribution over `_engine`. Seeded from "/dev/urandom"
// when the library is loaded.
class NVRandGen {
public:
    enum Type : int {
        SeedFromDevice = 0,
        SeedFixed = 1,  // state 1: the same draws on every run
    };

    NVRandGen() = delete;

    static NVRandEngine _engine;
    static std::uniform_int_distribution<int> _distribution;      // [0, 2147483647]
    static std::uniform_real_distribution<double> _distributionDbl;  // [0, 1)

    // Reseeds the engine; values other than the two types leave it unchanged.
    static void configure(Type type);
    // Kept for callers that reset the source between runs; the state stays as it is.
    static void reset();
};
