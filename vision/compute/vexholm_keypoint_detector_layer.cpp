#include "vision/compute/vexholm_keypoint_detector_layer.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <limits>

namespace ostrel {

namespace {

// clang-format off
constexpr std::array<std::array<float, 25>, 4> kKernels = {{
    {0, 1, 1, 1, 0,    0, 1, 1, 1, 0,    0, 0, 0, 0, 0,    0, -1, -1, -1, 0,   0, -1, -1, -1, 0},
    {1, 1, 0, 0, 0,    1, 1, 1, 0, 0,    0, 1, 0, -1, 0,   0, 0, -1, -1, -1,   0, 0, 0, -1, -1},
    {0, 0, 0, 0, 0,    1, 1, 0, -1, -1,  1, 1, 0, -1, -1,  1, 1, 0, -1, -1,    0, 0, 0, 0, 0},
    {0, 0, 0, -1, -1,  0, 0, -1, -1, -1, 0, 1, 0, -1, 0,   1, 1, 1, 0, 0,      1, 1, 0, 0, 0},
}};
// clang-format on

// The image byte at (x, y), rows stride x channels bytes apart.
inline int pixel(const Image<unsigned char>& image, int x, int y) {
    return image.data[static_cast<std::ptrdiff_t>(y) * image.stride * image.channels + x];
}

// Offsets of the disc of radius r: dx^2 + dy^2 <= r^2 + r / 2, dy outer, dx inner.
std::vector<std::pair<int, int>> disc(int r) {
    std::vector<std::pair<int, int>> offsets;
    const int limit = r * r + r / 2;
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx)
            if (dx * dx + dy * dy <= limit) offsets.emplace_back(dx, dy);
    return offsets;
}

}  // namespace

VexholmKeypointDetectorLayer::VexholmKeypointDetectorLayer()
    : Layer<double>(0, 0, nullptr, FrameColorSpaceGreyscale), kernels(kKernels) {}

void VexholmKeypointDetectorLayer::calcKeypointDetectorResponses(const Image<unsigned char>& source, int r) {
    resize(source.width, source.height, nullptr, 0, FrameColorSpaceGreyscale);
    const int width = source.width, height = source.height;
    if (r < 0 || r + 1 >= height - r - 1 || r + 1 >= width - r - 1) return;

    // Gradient products once per pixel where the disc can reach them.
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::vector<int> xx(count, 0), yy(count, 0), xy(count, 0);
    for (int y = 1; y + 1 < height; ++y) {
        for (int x = 1; x + 1 < width; ++x) {
            const int gx = pixel(source, x + 1, y) - pixel(source, x - 1, y);
            const int gy = pixel(source, x, y + 1) - pixel(source, x, y - 1);
            const std::size_t i = static_cast<std::size_t>(y) * width + x;
            xx[i] = gx * gx;
            yy[i] = gy * gy;
            xy[i] = gx * gy;
        }
    }
    std::vector<std::ptrdiff_t> offsets;
    for (const auto& [dx, dy] : disc(r)) offsets.push_back(static_cast<std::ptrdiff_t>(dy) * width + dx);
    const double twiceCount = 2.0 * static_cast<double>(offsets.size());
    for (int y = r + 1; y < height - r - 1; ++y) {
        for (int x = r + 1; x < width - r - 1; ++x) {
            const std::ptrdiff_t centre = static_cast<std::ptrdiff_t>(y) * width + x;
            std::int64_t sxx = 0, syy = 0, sxy = 0;
            for (const std::ptrdiff_t offset : offsets) {
                sxx += xx[static_cast<std::size_t>(centre + offset)];
                syy += yy[static_cast<std::size_t>(centre + offset)];
                sxy += xy[static_cast<std::size_t>(centre + offset)];
            }
            const double a = static_cast<double>(sxx) / twiceCount, b = static_cast<double>(syy) / twiceCount;
            const double c = static_cast<double>(sxy) / twiceCount, t = a + b;
            // The discriminant is (a - b)^2 + 4c^2; rounding must not take it below 0.
            const double discriminant = std::max(t * t - 4.0 * (a * b - c * c), 0.0);
            data[centre] = (t - std::sqrt(discriminant)) / 2.0;
        }
    }
}

double VexholmKeypointDetectorLayer::calcDiscResponseAt(const Image<unsigned char>& source, int x, int y,
                                                        const std::array<float, 25>& kernel) const {
    double sum = 0.0, weight = 0.0;
    for (int row = 0; row < 5; ++row) {
        for (int col = 0; col < 5; ++col) {
            const double k = kernel[static_cast<std::size_t>(row * 5 + col)];
            sum += k * pixel(source, x + col - 2, y + row - 2);
            weight += std::abs(k);
        }
    }
    return 2.0 * sum / weight;
}

double VexholmKeypointDetectorLayer::refineLowResponseAt(const Image<unsigned char>& source, double response,
                                                         int r, int x, int y) const {
    if (r < 0 || x < r + 2 || y <= r + 2 || x + r + 2 >= source.width || y + r + 2 >= source.height) return 0.0;
    const double w = diagonalWeight;
    struct Sample {
        double u, s, energy;
    };
    std::vector<Sample> samples;
    for (const auto& [dx, dy] : disc(r)) {
        double responses[4];
        for (int k = 0; k < 4; ++k) responses[k] = calcDiscResponseAt(source, x + dx, y + dy, kernels[static_cast<std::size_t>(k)]);
        const double u = w * responses[1] + responses[2] + w * responses[3];
        const double s = responses[0] + w * responses[1] - w * responses[3];
        samples.push_back({u, s, u * u + s * s});
    }
    const double n = static_cast<double>(samples.size());
    double mean = 0.0;
    for (const Sample& sample : samples) mean += sample.energy;
    mean /= n;
    double deviation = 0.0;
    for (const Sample& sample : samples) deviation += std::abs(sample.energy - mean);
    deviation /= n;
    const double threshold = mean + 0.4 * deviation;

    std::vector<std::array<float, 2>> directions;
    double strongEnergy = 0.0;
    for (const Sample& sample : samples) {
        if (!(sample.energy > threshold)) continue;
        const double length = std::sqrt(sample.u * sample.u + sample.s * sample.s);
        directions.push_back({static_cast<float>(sample.u / length), static_cast<float>(sample.s / length)});
        strongEnergy += sample.energy;
    }
    if (strongEnergy < 14800.0) return 0.0;

    // The second smallest |cos| between two strong directions.
    double smallest = DBL_MAX, second = DBL_MAX;
    for (std::size_t i = 0; i < directions.size(); ++i) {
        for (std::size_t j = i + 1; j < directions.size(); ++j) {
            const float dot = directions[i][0] * directions[j][0] + directions[i][1] * directions[j][1];
            const double value = std::abs(dot);
            if (value < smallest) {
                second = smallest;
                smallest = value;
            } else if (value < second) {
                second = value;
            }
        }
    }
    return second > 0.8 ? -1.0 : response;
}

void VexholmKeypointDetectorLayer::getKeypoints(const Image<unsigned char>& source,
                                                std::vector<InterestPoint>& candidates,
                                                const VexholmKeypointDetectorLayerConfig* layerConfig) {
    activeConfig = layerConfig != nullptr ? *layerConfig : config;
    image = source;
    const int r = activeConfig.radius;
    calcKeypointDetectorResponses(image, r);
    candidates.clear();

    const int width = this->width, height = this->height;
    // The 8 neighbours must lie inside the map.
    const int first = std::max(r, 1);
    for (int y = first; y < height - first; ++y) {
        for (int x = first; x < width - first; ++x) {
            const double* p = data + static_cast<std::ptrdiff_t>(y) * width + x;
            double v = *p;
            if (!(v >= activeConfig.minResponse)) continue;
            const bool maximum = v >= p[-width - 1] && v >= p[-width] && v >= p[-width + 1] && v >= p[-1] &&
                                 v >= p[1] && v >= p[width - 1] && v >= p[width] && v >= p[width + 1];
            if (!maximum) continue;
            if (v <= activeConfig.refineThreshold) {
                v = refineLowResponseAt(image, v, r, x, y);
                if (!(v >= activeConfig.minResponse)) continue;
            }
            InterestPoint point;
            point.coordsPixel = TooN::makeVector(static_cast<float>(x), static_cast<float>(y));
            point.level = level;
            point.size = 2.0 * r + 1.0;
            point.angle = 0.0;
            point.response = v;
            candidates.push_back(point);
        }
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const InterestPoint& a, const InterestPoint& b) { return a.response > b.response; });

    if (!(activeConfig.minDistance > 0.0)) return;
    const double squared = activeConfig.minDistance * activeConfig.minDistance;
    const std::int64_t limit = squared >= 9.2e18 ? INT64_MAX : static_cast<std::int64_t>(squared);
    // A candidate goes when any stronger (earlier) one, kept or not, lies within the distance.
    std::vector<char> removed(candidates.size(), 0);
    for (std::size_t i = candidates.size(); i-- > 1;) {
        const auto xi = static_cast<std::int64_t>(candidates[i].coordsPixel[0]);
        const auto yi = static_cast<std::int64_t>(candidates[i].coordsPixel[1]);
        for (std::size_t j = 0; j < i; ++j) {
            const std::int64_t dx = static_cast<std::int64_t>(candidates[j].coordsPixel[0]) - xi;
            const std::int64_t dy = static_cast<std::int64_t>(candidates[j].coordsPixel[1]) - yi;
            if (dx * dx + dy * dy <= limit) {
                removed[i] = 1;
                break;
            }
        }
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < candidates.size(); ++i)
        if (!removed[i]) candidates[kept++] = candidates[i];
    candidates.resize(kept);
}

void VexholmKeypointDetectorLayer::selectBestKeypoints(const std::vector<InterestPoint>& candidates,
                                                       std::vector<InterestPoint>& selected,
                                                       const VexholmKeypointDetectorLayerConfig& layerConfig,
                                                       std::vector<unsigned char>* selectedFlags,
                                                       std::vector<unsigned char>* fullCells) const {
    const int grid = layerConfig.gridSize;
    const std::size_t cells = grid > 0 ? static_cast<std::size_t>(grid) * static_cast<std::size_t>(grid) : 0;
    std::vector<std::int64_t> counters(cells, 0);
    std::vector<unsigned char> marked(candidates.size(), 0);
    const std::int64_t budget = layerConfig.maxKeypoints;
    const auto cellOf = [&](const InterestPoint& point) -> std::size_t {
        const auto index = [grid](double position, int size) {
            const double cell = std::floor(static_cast<double>(grid) / size * position);
            return static_cast<std::size_t>(std::clamp(cell, 0.0, static_cast<double>(grid - 1)));
        };
        return index(point.coordsPixel[0], width) * static_cast<std::size_t>(grid) + index(point.coordsPixel[1], height);
    };

    if (cells > 0 && width > 0 && height > 0) {
        const std::int64_t firstQuota = layerConfig.firstPassPerCell;
        const std::int64_t firstTotal = std::min<std::int64_t>(firstQuota * static_cast<std::int64_t>(cells), budget);
        std::int64_t taken = 0;
        for (std::size_t i = 0; i < candidates.size() && taken < firstTotal; ++i) {
            std::int64_t& counter = counters[cellOf(candidates[i])];
            if (counter >= firstQuota) continue;
            ++counter;
            marked[i] = 1;
            selected.push_back(candidates[i]);
            ++taken;
        }
        const std::int64_t secondQuota = layerConfig.secondPassPerCell;
        for (std::size_t i = 0; i < candidates.size() && static_cast<std::int64_t>(selected.size()) < budget; ++i) {
            if (marked[i]) continue;
            std::int64_t& counter = counters[cellOf(candidates[i])];
            if (counter >= secondQuota) continue;
            ++counter;
            marked[i] = 1;
            selected.push_back(candidates[i]);
        }
    }
    if (selectedFlags != nullptr) selectedFlags->assign(marked.begin(), marked.end());
    if (fullCells != nullptr) {
        fullCells->assign(cells, 0);
        for (std::size_t c = 0; c < cells; ++c) (*fullCells)[c] = counters[c] >= layerConfig.secondPassPerCell ? 1 : 0;
    }
}

double VexholmKeypointDetectorLayer::lookupResponseAndRefine(int x, int y, int fromLevel) const {
    double px = x, py = y;
    if (fromLevel != level) {
        const double factor = std::ldexp(1.0, fromLevel - level);
        px *= factor;
        py *= factor;
    }
    if (!(px >= 1.0 && py >= 1.0 && px < width - 1.0 && py < height - 1.0)) return 0.0;
    const int ix = static_cast<int>(px), iy = static_cast<int>(py);
    double v = data[static_cast<std::ptrdiff_t>(iy) * width + ix];
    if (v <= activeConfig.refineThreshold) v = refineLowResponseAt(image, v, activeConfig.radius, ix, iy);
    return v;
}

void VexholmKeypointDetectorLayer::getColorForResponse(double response, double maxResponse, int& red, int& green,
                                                       int& blue) {
    double ratio = response / maxResponse;
    if (!(ratio >= 0.0)) ratio = 0.0;  // no colour scale below 0 (or without a maximum)
    const double a = ratio + std::sqrt(ratio);
    if (a < 1.0) {
        red = static_cast<int>(a * 255.0);
        green = 64;
        blue = static_cast<int>((1.0 - a) * 255.0);
    } else {
        const double b = std::min(a - 1.0, 1.0);
        red = static_cast<int>((1.0 - b) * 255.0);
        green = static_cast<int>(b * 255.0);
        blue = 0;
    }
}

void VexholmKeypointDetectorLayer::getResponseMap(Image<int>& out, double maxResponse) const {
    out.resize(width, height, nullptr, 0, FrameColorSpaceGreyscale);
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (maxResponse < 0.0) {
        for (std::size_t i = 0; i < count; ++i) maxResponse = std::max(maxResponse, data[i]);
    }
    for (std::size_t i = 0; i < count; ++i) {
        int red = 0, green = 0, blue = 0;
        getColorForResponse(data[i], maxResponse, red, green, blue);
        out.data[i] = red * 65536 + green * 256 + blue;
    }
}

}  // namespace ostrel
