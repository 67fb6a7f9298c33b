#include "vision/compute/features/keypoints/vexholm_keypoint_detector_config.h"

#include <cmath>
#include <cstdint>

namespace ostrel {

namespace {

// A double held within the 32-bit range before it becomes an integer.
std::int32_t saturated(double value) {
    if (!(value > -2147483648.0)) return value != value ? 0 : INT32_MIN;
    if (value >= 2147483647.0) return INT32_MAX;
    return static_cast<std::int32_t>(value);
}

// ((2 m) / 3) / g^2 and round(m / g^2 * 2): the two pass quotas of a level; none without a grid.
void setQuotas(VexholmKeypointDetectorLayerConfig& config, std::int64_t keypoints) {
    const std::int64_t grid = config.gridSize;
    if (grid == 0) {
        config.firstPassPerCell = 0;
        config.secondPassPerCell = 0;
        return;
    }
    const std::int64_t cells = grid * grid;
    config.firstPassPerCell = saturated(static_cast<double>((2 * keypoints) / 3 / cells));
    config.secondPassPerCell =
        saturated(std::round(static_cast<double>(keypoints) / static_cast<double>(cells) * 2.0));
}

}  // namespace

void VexholmKeypointDetectorConfig::updateLayerConfigsFromBaseConfig(const VexholmKeypointDetectorLayerConfig& base) {
    const int n = levels > 0 ? levels : 0;
    // Weights from the last level backwards: 1, 2, 4, then 3 times, then doubling. They stop
    // growing far beyond any budget, where the shares no longer change.
    std::vector<__int128> weights(static_cast<std::size_t>(n), 1);
    const __int128 ceiling = static_cast<__int128>(1) << 100;
    for (int i = n - 2; i >= 0; --i) {
        const __int128 previous = weights[static_cast<std::size_t>(i) + 1];
        weights[static_cast<std::size_t>(i)] = previous >= ceiling ? previous : previous * (n - 1 - i == 3 ? 3 : 2);
    }
    __int128 sum = 0;
    for (const __int128 w : weights) sum += w;

    const std::int64_t budget = maxKeypoints;
    std::vector<VexholmKeypointDetectorLayerConfig> configs(1, base);
    std::int64_t shared = 0;
    for (int i = 1; i < n; ++i) {
        VexholmKeypointDetectorLayerConfig config = base;
        const std::int64_t keypoints = static_cast<std::int64_t>(budget * weights[static_cast<std::size_t>(i)] / sum);
        shared += keypoints;
        config.maxKeypoints = saturated(static_cast<double>(keypoints));
        config.gridSize = saturated(std::round(static_cast<double>(base.gridSize) / (i + 1)));
        setQuotas(config, keypoints);
        if (n - i < 3) config.minDistance = base.minDistance * 0.75;
        configs.push_back(config);
    }
    const std::int64_t first = budget - shared;
    configs[0].maxKeypoints = saturated(static_cast<double>(first));
    setQuotas(configs[0], first);
    layerConfigs = std::move(configs);
}

}  // namespace ostrel
