#pragma once

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "vision/base/layer.h"

namespace ostrel {

// Describes pixel memory owned elsewhere (a camera plane, another layer's buffer). Its user sets
// the fields; it frees nothing and cannot be stored.
template <typename T>
class WrappedLayer : public BaseLayer<T> {
public:
    ~WrappedLayer() override = default;
};

// A plain view into another 8-bit buffer.
template <typename T>
class SubImage : public BaseLayer<T> {
public:
    ~SubImage() override = default;
};

// A view that samples another buffer at scaled coordinates: ptr(x, y) is the pixel at
// (trunc(x * scale), trunc(y * scale)) from the view's first pixel, held inside 0 .. clamp - 1.
// Used to look masks up at feature positions of another resolution. An empty view (width 0)
// stands for "no mask".
template <typename T>
class ScaledSubImage : public SubImage<T> {
public:
    ScaledSubImage() = default;

    // A view of the single-channel buffer `parent` (width w, height h) at `scale`, cropped at
    // the origin: the first pixel is the parent's pixel at (trunc(originX * scale),
    // trunc(originY * scale)), and the clamp bounds are floor(w * scale) x floor(h * scale),
    // both limited to the parent, so that no coordinate, origin or scale reads outside it.
    ScaledSubImage(const BaseLayer<T>& parent, float scale, int originX = 0, int originY = 0) {
        this->width = parent.width;
        this->height = parent.height;
        this->stride = parent.stride;
        this->channels = 1;
        this->colorSpace = FrameColorSpaceGreyscale;
        parentWidth = parent.width;
        parentHeight = parent.height;
        this->originX = originX;
        this->originY = originY;
        parentData = const_cast<T*>(parent.ptr(0, 0));
        setScale(scale);
    }

    ~ScaledSubImage() override = default;

    // The same crop at another scale: the clamp bounds and the first pixel are recomputed from
    // the parent.
    void setScale(float newScale) {
        scale = newScale;
        const std::int32_t scaledWidth = scaledSize(parentWidth, scale);
        const std::int32_t scaledHeight = scaledSize(parentHeight, scale);
        const std::int32_t columns = std::max(parentWidth, 0), rows = std::max(parentHeight, 0);
        const std::int64_t firstX = clampIndex(static_cast<float>(originX) * scale, std::min(scaledWidth, columns));
        const std::int64_t firstY = clampIndex(static_cast<float>(originY) * scale, std::min(scaledHeight, rows));
        // From the first pixel on, only what is left of the parent can be read.
        clampWidth = static_cast<std::int32_t>(std::min<std::int64_t>(scaledWidth, columns - firstX));
        clampHeight = static_cast<std::int32_t>(std::min<std::int64_t>(scaledHeight, rows - firstY));
        this->data = parentData == nullptr ? nullptr : parentData + firstY * std::int64_t{this->stride} + firstX;
    }

    T* ptr(int x, int y) override {
        return this->data + clampedOffset(static_cast<float>(x), static_cast<float>(y));
    }
    const T* ptr(int x, int y) const override {
        return this->data + clampedOffset(static_cast<float>(x), static_cast<float>(y));
    }

    float scale = 1.0f;
    std::int32_t clampWidth = 0;
    std::int32_t clampHeight = 0;
    std::int32_t parentWidth = 0;
    std::int32_t parentHeight = 0;
    std::int32_t originX = 0;
    std::int32_t originY = 0;
    T* parentData = nullptr;

private:
    // floor(size * scale) saturated to 0 .. INT32_MAX; NaN gives 0.
    static std::int32_t scaledSize(std::int32_t size, float scale) {
        const float scaled = std::floor(static_cast<float>(size) * scale);
        if (!(scaled > 0.0f)) return 0;
        if (scaled >= static_cast<float>(INT32_MAX)) return INT32_MAX;
        return static_cast<std::int32_t>(scaled);
    }

    static std::int64_t clampIndex(float position, std::int32_t limit) {
        // Saturating truncation: NaN and huge products land on the bounds, never outside.
        const float truncated = std::trunc(position);
        std::int64_t index = 0;
        if (truncated >= static_cast<float>(INT32_MAX)) index = INT32_MAX;
        else if (truncated > 0.0f) index = static_cast<std::int64_t>(truncated);
        if (index > std::int64_t{limit} - 1) index = std::int64_t{limit} - 1;
        return index < 0 ? 0 : index;
    }

    std::int64_t clampedOffset(float x, float y) const {
        return clampIndex(y * scale, clampHeight) * std::int64_t{this->stride} +
               clampIndex(x * scale, clampWidth);
    }
};

}  // namespace ostrel
