#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "vision/config/reconstruction_configuration.h"

namespace ostrel {

// The one process-wide ReconstructionConfiguration that every step of plane detection reads,
// while the thread that processes camera frames may select another one.
//
// Objects in force are immutable and shared: a reader takes the object in force (a copy of a
// shared pointer under a short lock) and keeps it for as long as it needs consistent values (a
// plane-detection pass); a selection swaps in a new object without touching the one readers
// hold. A selection builds an object only when the flag changes, so selecting the flag in force
// on every frame costs a lock and no allocation.
class ReconstructionConfigurationHolder {
public:
    constexpr ReconstructionConfigurationHolder() noexcept = default;
    ReconstructionConfigurationHolder(const ReconstructionConfigurationHolder&) = delete;
    ReconstructionConfigurationHolder& operator=(const ReconstructionConfigurationHolder&) = delete;

    // The object in force. Until a selection changes the flag, that is the object built with flag
    // false when the program loaded (the defaults; configuration texts do not reach it).
    std::shared_ptr<const ReconstructionConfiguration> current() const;
    // The flag of the object in force.
    bool externalPose() const noexcept { return externalPose_.load(std::memory_order_acquire); }

    // Puts in force an object built with `externalPose` (ReconstructionConfiguration's
    // constructor), unless the object in force was built with the same flag.
    void select(bool externalPose);

    // The object built with flag false when the program loaded.
    static const std::shared_ptr<const ReconstructionConfiguration>& loadTimeConfiguration();

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const ReconstructionConfiguration> selected_;  // null: the load-time object
    std::atomic<bool> externalPose_{false};
};

}  // namespace ostrel
