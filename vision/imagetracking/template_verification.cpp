// Verification of a template alignment: normalised cross-correlation over a grid of cells, the
// occlusion analysis of the cells, and the local normalisation maps the next alignment uses.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "vision/imagetracking/template_optimizer.h"

namespace ostrel {

namespace {

constexpr float kValidSample = -9999.9f;
constexpr int kCellSize = 8;
// Cells whose intensities vary less than this (grey levels, in the warped frame or in the
// template) keep the tiny factor in both scale maps, which leaves them out of the next alignment.
// Such a cell has no structure to normalise: its deviation is quantisation and interpolation noise,
// and 1 / deviation scales its residuals hundreds of times above those of textured cells. Once the
// pose moves and an edge enters the cell, those residuals and their Jacobian rows swamp the normal
// equations: from a start 5 px off, local alignment of a photograph stopped 2.5 px off (the same
// alignment in global mode reached 0.3 px). A bound of 1e-4 does not catch them, and a deviation of
// 0 is read as 1 for the occlusion scores, which would give a uniform cell the factor 1.
constexpr float kMinNormalisedDeviation = 4.0f;
constexpr float kNoScore = 999.0f;

// Running mean and sum of squared deviations (Welford).
struct Running {
    float mean = 0.0f;
    float squares = 0.0f;
    void add(float value, int count) {
        const float delta = value - mean;
        mean += delta / float(count);
        squares += delta * (value - mean);
    }
};

template <typename T>
void resizeFilled(Image<T>& image, int width, int height, unsigned char byte) {
    image.resize(width, height, nullptr, 0, FrameColorSpaceGreyscale);
    if (width > 0 && height > 0) std::memset(image.data, byte, sizeof(T) * std::size_t(width) * height);
}

}  // namespace

bool TemplateOptimizer::verifyWithNCC(const BaseLayer<unsigned char>& frame, const BaseLayer<unsigned char>& templ,
                                      const BaseLayer<unsigned char>& mask, const TooN::Matrix<3, 3, float>& H) {
    const int w = templ.width, h = templ.height;
    // Maps at the template level: nothing excluded, zero offsets and tiny factors where no cell
    // fills them below.
    resizeFilled(occlusionMap, w, h, 0);
    resizeFilled(warpedMeanMap, w, h, 0);
    resizeFilled(templateMeanMap, w, h, 0);
    resizeFilled(warpedScaleMap, w, h, 1);
    resizeFilled(templateScaleMap, w, h, 1);

    Image<float> warped(w, h, nullptr, FrameColorSpaceGreyscale);
    warpOpt(warped, frame, templ, mask, H, templateImage.originalWidth);

    const int n = std::max(w, h) / kCellSize;
    if (n < 1) {
        // Too small for a grid: nothing can be verified.
        occludedFraction = 0.0f;
        return false;
    }
    const int cw = w / n, ch = h / n;
    const int cells = n * n;
    const auto valid = [&](int x, int y) { return *warped.ptr(x, y) >= kValidSample && *mask.ptr(x, y) != 0; };

    // Per-cell statistics.
    std::vector<int> counts(cells, 0);
    std::vector<Running> warpedStats(cells), templateStats(cells);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            const int cell = r * n + c;
            for (int y = r * ch; y < (r + 1) * ch; ++y)
                for (int x = c * cw; x < (c + 1) * cw; ++x) {
                    if (!valid(x, y)) continue;
                    ++counts[cell];
                    warpedStats[cell].add(*warped.ptr(x, y), counts[cell]);
                    templateStats[cell].add(float(*templ.ptr(x, y)), counts[cell]);
                }
        }
    std::vector<float> warpedMeans(cells), templateMeans(cells), warpedDeviations(cells), templateDeviations(cells);
    for (int cell = 0; cell < cells; ++cell) {
        warpedMeans[cell] = warpedStats[cell].mean;
        templateMeans[cell] = templateStats[cell].mean;
        float dw = 0.0f, dt = 0.0f;
        if (counts[cell] > 1) {
            dw = std::sqrt(warpedStats[cell].squares / float(counts[cell] - 1));
            dt = std::sqrt(templateStats[cell].squares / float(counts[cell] - 1));
        }
        warpedDeviations[cell] = dw == 0.0f ? 1.0f : dw;
        templateDeviations[cell] = dt == 0.0f ? 1.0f : dt;
    }

    std::vector<unsigned char> flags(cells, 0);
    if (!calculateOcclusionMap(ch, cw, warped, warpedMeans, templateMeans, n, counts, warpedDeviations,
                               templateDeviations, templ, mask, flags))
        return false;

    // Local normalisation maps and the correlations of the visible cells.
    Running globalWarped, globalTemplate;
    int N = 0;
    std::vector<float> correlations;
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            const int cell = r * n + c;
            if (flags[cell]) continue;
            const bool normalisable = warpedDeviations[cell] >= kMinNormalisedDeviation &&
                                      templateDeviations[cell] >= kMinNormalisedDeviation;
            float cross = 0.0f;
            for (int y = r * ch; y < (r + 1) * ch; ++y)
                for (int x = c * cw; x < (c + 1) * cw; ++x) {
                    *warpedMeanMap.ptr(x, y) = warpedMeans[cell];
                    *templateMeanMap.ptr(x, y) = templateMeans[cell];
                    if (normalisable) {
                        *warpedScaleMap.ptr(x, y) = 1.0f / warpedDeviations[cell];
                        *templateScaleMap.ptr(x, y) = 1.0f / templateDeviations[cell];
                    }
                    if (!valid(x, y)) continue;
                    const float I = *warped.ptr(x, y), T = float(*templ.ptr(x, y));
                    ++N;
                    globalWarped.add(I, N);
                    globalTemplate.add(T, N);
                    cross += (T - templateMeans[cell]) * (I - warpedMeans[cell]);
                }
            if (counts[cell] > 1 && warpedDeviations[cell] > 0.0f && templateDeviations[cell] > 0.0f)
                correlations.push_back(cross / (warpedDeviations[cell] * float(counts[cell]) * templateDeviations[cell]));
        }

    int F = 0;
    for (int count : counts) F += count;
    if (N < 50 || 0.2 * F > N) return false;

    float globalCross = 0.0f;
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            if (flags[r * n + c]) continue;
            for (int y = r * ch; y < (r + 1) * ch; ++y)
                for (int x = c * cw; x < (c + 1) * cw; ++x)
                    if (valid(x, y))
                        globalCross += (float(*templ.ptr(x, y)) - globalTemplate.mean) * (*warped.ptr(x, y) - globalWarped.mean);
        }
    const float globalNcc = globalCross / (std::sqrt(globalTemplate.squares / float(N - 1)) *
                                           std::sqrt(globalWarped.squares / float(N - 1)) * float(N));
    int numbers = 0;
    float sum = 0.0f;
    for (float value : correlations)
        if (!std::isnan(value)) {
            sum += value;
            ++numbers;
        }
    const float meanCellNcc = numbers > 0 ? sum / float(numbers) : std::nanf("");
    if (std::isnan(globalNcc) || std::isnan(meanCellNcc) || numbers < 0.1 * double(correlations.size())) return false;
    return double(globalNcc) >= parameters.nccThreshold || double(meanCellNcc) >= parameters.cellNccThreshold;
}

bool TemplateOptimizer::calculateOcclusionMap(int ch, int cw, const Image<float>& warped,
                                              const std::vector<float>& warpedMeans,
                                              const std::vector<float>& templateMeans, int n,
                                              const std::vector<int>& counts,
                                              const std::vector<float>& warpedDeviations,
                                              const std::vector<float>& templateDeviations,
                                              const BaseLayer<unsigned char>& templ,
                                              const BaseLayer<unsigned char>& mask, std::vector<unsigned char>& flags) {
    const auto flag = [&](int r, int c) -> unsigned char& { return flags[r * n + c]; };
    // Scores.
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            const int cell = r * n + c;
            if (counts[cell] < 2) {
                flags[cell] = 1;
                continue;
            }
            float sum = 0.0f;
            int valid = 0;
            for (int y = r * ch; y < (r + 1) * ch; ++y)
                for (int x = c * cw; x < (c + 1) * cw; ++x) {
                    const float I = *warped.ptr(x, y);
                    if (!(I >= kValidSample) || *mask.ptr(x, y) == 0) continue;
                    const float T = float(*templ.ptr(x, y));
                    sum += std::abs((T - templateMeans[cell]) / templateDeviations[cell] -
                                    (I - warpedMeans[cell]) / warpedDeviations[cell]);
                    ++valid;
                }
            const float score = valid > 0 ? sum / float(valid) : kNoScore;
            if (score > parameters.occlusionThreshold) flags[cell] = 1;
        }
    // Isolated flags.
    if (n >= 3)
        for (int r = 1; r <= n - 2; ++r)
            for (int c = 1; c <= n - 2; ++c)
                if (flag(r, c) && !flag(r - 1, c) && !flag(r + 1, c) && !flag(r, c - 1) && !flag(r, c + 1)) flag(r, c) = 0;
    // Borders follow their inner neighbours and enclosed holes close; flags are only ever set.
    if (n >= 2) {
        for (int c = 0; c < n; ++c) flag(0, c) |= flag(1, c);
        for (int r = 1; r <= n - 2; ++r) {
            flag(r, 0) |= flag(r, 1);
            for (int c = 1; c <= n - 2; ++c)
                if (!flag(r, c) && flag(r - 1, c) && flag(r + 1, c) && flag(r, c - 1) && flag(r, c + 1)) flag(r, c) = 1;
            flag(r, n - 1) |= flag(r, n - 2);
        }
        for (int c = 0; c < n; ++c) flag(n - 1, c) |= flag(n - 2, c);
    }
    int flagged = 0;
    for (unsigned char f : flags) flagged += f ? 1 : 0;
    const int cells = n * n;
    occludedFraction = float(flagged) / float(cells);

    // Marking.
    const int w = templ.width, h = templ.height;
    if (occlusionMap.width != w || occlusionMap.height != h) occlusionMap.resize(w, h, nullptr, 0, FrameColorSpaceGreyscale);
    std::fill(occlusionMap.data, occlusionMap.data + std::size_t(occlusionMap.width) * occlusionMap.height, 0);
    if (!(0.07 * cells >= double(flagged))) {
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c) {
                if (!flag(r, c)) continue;
                const int yEnd = r == n - 1 ? h : (r + 1) * ch;
                const int xEnd = c == n - 1 ? w : (c + 1) * cw;
                for (int y = r * ch; y < yEnd; ++y)
                    for (int x = c * cw; x < xEnd; ++x) {
                        // The corner beyond both the last cell row and column stays unmarked.
                        if (y >= (r + 1) * ch && x >= (c + 1) * cw) continue;
                        *occlusionMap.ptr(x, y) = 1;
                    }
            }
    }
    return 0.75 * cells > double(flagged);
}

}  // namespace ostrel
