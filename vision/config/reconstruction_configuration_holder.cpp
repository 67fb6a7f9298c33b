#include "vision/config/reconstruction_configuration_holder.h"

#include <utility>

namespace ostrel {

const std::shared_ptr<const ReconstructionConfiguration>& ReconstructionConfigurationHolder::loadTimeConfiguration() {
    // Built by the initialiser below while the program loads, or earlier by a static initialiser
    // of another file that reads it; either way before any configuration text is applied.
    static const std::shared_ptr<const ReconstructionConfiguration> configuration =
        std::make_shared<const ReconstructionConfiguration>(false);
    return configuration;
}

namespace {
[[maybe_unused]] const bool loadTimeConfigurationBuilt =
    (ReconstructionConfigurationHolder::loadTimeConfiguration(), true);
}  // namespace

std::shared_ptr<const ReconstructionConfiguration> ReconstructionConfigurationHolder::current() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return selected_ ? selected_ : loadTimeConfiguration();
}

void ReconstructionConfigurationHolder::select(bool externalPose) {
    std::shared_ptr<const ReconstructionConfiguration> replaced;  // released after the lock
    std::lock_guard<std::mutex> lock(mutex_);
    if (externalPose == externalPose_.load(std::memory_order_relaxed)) return;
    replaced = std::exchange(selected_, std::make_shared<const ReconstructionConfiguration>(externalPose));
    externalPose_.store(externalPose, std::memory_order_release);
}

}  // namespace ostrel
