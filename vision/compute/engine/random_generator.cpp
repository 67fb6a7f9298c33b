#include "vision/compute/engine/random_generator.h"

#include <exception>

void NVRandEngine::seed(result_type value) noexcept {
    const result_type reduced = value % modulus;
    state_.store(reduced == 0 ? 1 : reduced, std::memory_order_relaxed);
}

NVRandEngine::result_type NVRandEngine::operator()() noexcept {
    result_type current = state_.load(std::memory_order_relaxed);
    result_type next;
    do {
        next = static_cast<result_type>(std::uint64_t{current} * multiplier % modulus);
    } while (!state_.compare_exchange_weak(current, next, std::memory_order_relaxed));
    return next;
}

NVRandEngine NVRandGen::_engine;
std::uniform_int_distribution<int> NVRandGen::_distribution(0, 2147483647);
std::uniform_real_distribution<double> NVRandGen::_distributionDbl(0.0, 1.0);

void NVRandGen::configure(Type type) {
    switch (type) {
        case SeedFromDevice:
            try {
                std::random_device device("/dev/urandom");
                _engine.seed(device());
            } catch (const std::exception&) {
                // No random device: the engine keeps its state rather than failing the caller.
            }
            break;
        case SeedFixed:
            _engine.seed(1);
            break;
    }
}

void NVRandGen::reset() {}

namespace {
// Runs at load time, so runs differ unless a caller asks for the fixed seed.
[[maybe_unused]] const bool seededAtLoad = (NVRandGen::configure(NVRandGen::SeedFromDevice), true);
}  // namespace
