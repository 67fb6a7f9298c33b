#include "vision/config/reconstruction_configuration_holder.h"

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
    std::shared_ptr<const ReconstructionConfiguration> selected = selected_.load(std::memory_order_acquire);
    return selected ? selected : loadTimeConfiguration();
}

void ReconstructionConfigurationHolder::select(bool externalPose) {
    std::lock_guard<std::mutex> lock(selecting_);
    if (externalPose == externalPose_.load(std::memory_order_relaxed)) return;
    selected_.store(std::make_shared<const ReconstructionConfiguration>(externalPose), std::memory_order_release);
    externalPose_.store(externalPose, std::memory_order_release);
}

}  // namespace ostrel
