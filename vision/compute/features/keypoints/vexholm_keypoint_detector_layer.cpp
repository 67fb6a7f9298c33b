#include "vision/compute/features/keypoints/vexholm_keypoint_detector_layer.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The 5 x 5 window centred on (x, y), row-major.
void readWindow(const Image<unsigned char>& image, int x, int y, int window[25]) {
    for (int row = 0; row < 5; ++row)
        for (int col = 0; col < 5; ++col) window[row * 5 + col] = pixel(image, x + col - 2, y + row - 2);
}

// 2 x (kernel applied to the window) / (sum of the kernel's absolute weights). Zero weights add
// nothing and are skipped.
double kernelResponse(const int window[25], const std::array<float, 25>& kernel) {
    double sum = 0.0, weight = 0.0;
    for (int i = 0; i < 25; ++i) {
        const double k = kernel[static_cast<std::size_t>(i)];
        if (k == 0.0) continue;
        sum += k * window[i];
        weight += std::abs(k);
    }
    return 2.0 * sum / weight;
}

// The smaller eigenvalue of [[a, c], [c, b]] with a = sxx / n2, b = syy / n2, c = sxy / n2:
// (t - sqrt(t^2 - 4(ab - c^2))) / 2 with t = a + b, for the columns first .. last - 1. The
// discriminant is (a - b)^2 + 4c^2; rounding must not take it below 0. Every operation is an
// IEEE one, so two columns at a time give the same doubles as one.
void smallerEigenvalues(const std::int32_t* sxx, const std::int32_t* syy, const std::int32_t* sxy, double n2,
                        int first, int last, double* out) {
    int x = first;
#if defined(__SSE2__)
    const __m128d divisor = _mm_set1_pd(n2), four = _mm_set1_pd(4.0), half = _mm_set1_pd(0.5);
    const __m128d zero = _mm_setzero_pd();
    const auto load = [](const std::int32_t* p) {
        return _mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
    };
    for (; x + 2 <= last; x += 2) {
        const __m128d a = _mm_div_pd(load(sxx + x), divisor), b = _mm_div_pd(load(syy + x), divisor);
        const __m128d c = _mm_div_pd(load(sxy + x), divisor), t = _mm_add_pd(a, b);
        const __m128d inner = _mm_sub_pd(_mm_mul_pd(a, b), _mm_mul_pd(c, c));
        const __m128d discriminant = _mm_max_pd(_mm_sub_pd(_mm_mul_pd(t, t), _mm_mul_pd(four, inner)), zero);
        // Halving is exact, so the product with 0.5 is the quotient by 2.
        _mm_storeu_pd(out + x, _mm_mul_pd(_mm_sub_pd(t, _mm_sqrt_pd(discriminant)), half));
    }
#endif
    for (; x < last; ++x) {
        const double a = sxx[x] / n2, b = syy[x] / n2, c = sxy[x] / n2, t = a + b;
        const double discriminant = std::max(t * t - 4.0 * (a * b - c * c), 0.0);
        out[x] = (t - std::sqrt(discriminant)) / 2.0;
    }
}

}  // namespace

VexholmKeypointDetectorLayer::VexholmKeypointDetectorLayer()
    : Layer<double>(0, 0, nullptr, FrameColorSpaceGreyscale), kernels(kKernels) {}

void VexholmKeypointDetectorLayer::calcKeypointDetectorResponses(const Image<unsigned char>& source, int r) {
    resize(source.width, source.height, nullptr, 0, FrameColorSpaceGreyscale);
    const int width = source.width, height = source.height;
    if (r < 0 || r + 1 >= height - r - 1 || r + 1 >= width - r - 1) return;

    // Row prefix sums of the gradient products gx^2, gy^2 and gx gy (0 on the border, which the
    // disc never reaches): the disc is a stack of row segments, each summed with two lookups.
    // The sums wrap modulo 2^32 on very wide rows; every segment sum is small and comes out exact.
    const std::size_t pitch = static_cast<std::size_t>(width) + 1;
    // Rows 1 .. height - 2 are all the disc reads; each is written whole below, so the tables are
    // not cleared first.
    std::unique_ptr<std::uint32_t[]> prefix[3];
    for (auto& p : prefix) p.reset(new std::uint32_t[pitch * static_cast<std::size_t>(height)]);
    for (int y = 1; y + 1 < height; ++y) {
        std::uint32_t* row[3];
        for (int k = 0; k < 3; ++k) {
            row[k] = prefix[k].get() + pitch * static_cast<std::size_t>(y);
            row[k][0] = 0;
        }
        for (int x = 0; x < width; ++x) {
            int gx = 0, gy = 0;
            if (x >= 1 && x + 1 < width) {
                gx = pixel(source, x + 1, y) - pixel(source, x - 1, y);
                gy = pixel(source, x, y + 1) - pixel(source, x, y - 1);
            }
            row[0][x + 1] = row[0][x] + static_cast<std::uint32_t>(gx * gx);
            row[1][x + 1] = row[1][x] + static_cast<std::uint32_t>(gy * gy);
            row[2][x + 1] = row[2][x] + static_cast<std::uint32_t>(gx * gy);
        }
    }
    // Half width of the disc's row dy: the largest |dx| <= r with dx^2 + dy^2 <= r^2 + r / 2.
    const int limit = r * r + r / 2;
    std::vector<int> halfWidth;
    int count = 0;
    for (int dy = -r; dy <= r; ++dy) {
        int h = 0;
        while (h < r && (h + 1) * (h + 1) + dy * dy <= limit) ++h;
        halfWidth.push_back(h);
        count += 2 * h + 1;
    }
    const double twiceCount = 2.0 * count;
    // Row by row, so that the sums and the eigenvalues run over contiguous columns.
    const int first = r + 1, last = width - r - 1;
    std::vector<std::int32_t> sums[3];
    for (auto& s : sums) s.resize(static_cast<std::size_t>(width));
    for (int y = r + 1; y < height - r - 1; ++y) {
        for (auto& s : sums) std::fill(s.begin(), s.end(), 0);
        for (int dy = -r; dy <= r; ++dy) {
            const std::size_t rowStart = pitch * static_cast<std::size_t>(y + dy);
            const int h = halfWidth[static_cast<std::size_t>(dy + r)];
            for (int k = 0; k < 3; ++k) {
                const std::uint32_t* p = prefix[k].get() + rowStart;
                std::int32_t* s = sums[k].data();
                for (int x = first; x < last; ++x) s[x] += static_cast<std::int32_t>(p[x + h + 1] - p[x - h]);
            }
        }
        smallerEigenvalues(sums[0].data(), sums[1].data(), sums[2].data(), twiceCount, first, last,
                           data + static_cast<std::ptrdiff_t>(y) * width);
    }
}

double VexholmKeypointDetectorLayer::calcDiscResponseAt(const Image<unsigned char>& source, int x, int y,
                                                        const std::array<float, 25>& kernel) const {
    int window[25];
    readWindow(source, x, y, window);
    return kernelResponse(window, kernel);
}

double VexholmKeypointDetectorLayer::refineLowResponseAt(const Image<unsigned char>& source, double response,
                                                         int r, int x, int y) const {
    if (r < 0 || x < r + 2 || y <= r + 2 || x + r + 2 >= source.width || y + r + 2 >= source.height) return 0.0;
    const double w = diagonalWeight;
    struct Sample {
        double u, s, energy;
    };
    // The non-zero weights of each kernel in window order with their absolute sum, so that each
    // sample sums the same terms in the same order as kernelResponse does.
    struct Terms {
        int count = 0;
        int index[25];
        double weight[25];
        double absoluteSum = 0.0;
    };
    Terms terms[4];
    for (int k = 0; k < 4; ++k) {
        for (int i = 0; i < 25; ++i) {
            const double weight = kernels[static_cast<std::size_t>(k)][static_cast<std::size_t>(i)];
            if (weight == 0.0) continue;
            terms[k].index[terms[k].count] = i;
            terms[k].weight[terms[k].count++] = weight;
            terms[k].absoluteSum += std::abs(weight);
        }
    }
    // Reused from call to call on each thread: re-examination runs for many weak maxima.
    thread_local std::vector<Sample> samples;
    thread_local std::vector<std::array<float, 2>> directions;
    samples.clear();
    directions.clear();
    const int limit = r * r + r / 2;
    for (int dy = -r; dy <= r; ++dy) {
        for (int dx = -r; dx <= r; ++dx) {
            if (dx * dx + dy * dy > limit) continue;
            double responses[4];
            int window[25];
            readWindow(source, x + dx, y + dy, window);
            for (int k = 0; k < 4; ++k) {
                double sum = 0.0;
                for (int t = 0; t < terms[k].count; ++t) sum += terms[k].weight[t] * window[terms[k].index[t]];
                responses[k] = 2.0 * sum / terms[k].absoluteSum;
            }
            const double u = w * responses[1] + responses[2] + w * responses[3];
            const double s = responses[0] + w * responses[1] - w * responses[3];
            samples.push_back({u, s, u * u + s * s});
        }
    }
    const double n = static_cast<double>(samples.size());
    double mean = 0.0;
    for (const Sample& sample : samples) mean += sample.energy;
    mean /= n;
    double deviation = 0.0;
    for (const Sample& sample : samples) deviation += std::abs(sample.energy - mean);
    deviation /= n;
    const double threshold = mean + 0.4 * deviation;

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
