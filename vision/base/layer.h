#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "vision/base/event_adapter.h"
#include "vision/base/serializable.h"
#include "vision/base/variant_convert.h"

namespace ostrel {

// Pixel layout of a layer; it fixes the number of elements per pixel. Values outside the named
// ones are kept as given and count as one element per pixel.
enum FrameColorSpace : std::int32_t {
    FrameColorSpaceUnspecified = 0,  // stored as greyscale by every constructor and reshape
    FrameColorSpaceRGB = 1,          // red, green, blue
    FrameColorSpaceRGBA = 2,         // red, green, blue, alpha
    FrameColorSpaceGreyscale = 3,
};

inline int channelsOf(FrameColorSpace colorSpace) {
    switch (colorSpace) {
        case FrameColorSpaceRGB: return 3;
        case FrameColorSpaceRGBA: return 4;
        default: return 1;
    }
}

inline FrameColorSpace storedColorSpace(FrameColorSpace colorSpace) {
    return colorSpace == FrameColorSpaceUnspecified ? FrameColorSpaceGreyscale : colorSpace;
}

// Elements of a width x height layer with `channels` elements per pixel, or -1 when the product
// does not fit in 64 bits or a factor is negative.
inline std::int64_t layerElementCount(std::int64_t width, std::int64_t height,
                                      std::int64_t channels) {
    if (width < 0 || height < 0 || channels < 0) return -1;
    std::int64_t pixels = 0, elements = 0;
    if (__builtin_mul_overflow(width, height, &pixels)) return -1;
    if (__builtin_mul_overflow(pixels, channels, &elements)) return -1;
    return elements;
}

// A typed two-dimensional view of pixel memory. Rows are stored top row first, `stride` pixels
// apart; a pixel holds `channels` elements of T.
template <typename T>
class BaseLayer {
public:
    virtual ~BaseLayer() = 0;

    // Address of pixel (x, y); nothing is checked.
    virtual T* ptr(int x, int y) {
        return data + (static_cast<std::ptrdiff_t>(stride) * y + x) * channels;
    }
    virtual const T* ptr(int x, int y) const {
        return data + (static_cast<std::ptrdiff_t>(stride) * y + x) * channels;
    }

    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t stride = 0;    // in pixels
    std::int32_t channels = 1;  // elements of T per pixel, from the colour space
    T* data = nullptr;
    FrameColorSpace colorSpace = FrameColorSpaceGreyscale;
};

template <typename T>
BaseLayer<T>::~BaseLayer() = default;

// A layer owning its pixels: one flat allocation of width x height x channels elements, shared
// by every copy of the layer (copies are shallow). Only the reshaping operations and loading give
// the layer they act on a buffer of its own.
//
// After every operation: stride == width, channels matches colorSpace, and the buffer holds at
// least width x height x channels elements.
//
// Stored as the members "width", "height", "bufferType" (the colour space) and "data" (the
// elements' bytes in memory order). Stored data is untrusted: a load whose width or height is
// below 1, whose size does not fit in 64 bits or whose "data" is shorter than the layer needs
// leaves the layer unchanged.
template <typename T>
class Layer : public BaseLayer<T>, public Serializable {
public:
    Layer() : Layer(0, 0, nullptr, FrameColorSpaceUnspecified) {}

    // Copies width x height x channels elements from `source` when given, else zero-fills.
    // Negative sizes are misuse (std::invalid_argument); a failed allocation throws
    // std::bad_alloc.
    Layer(int width, int height, const T* source, FrameColorSpace colorSpace) {
        this->colorSpace = storedColorSpace(colorSpace);
        this->channels = channelsOf(this->colorSpace);
        this->width = width;
        this->height = height;
        this->stride = width;
        allocate(width, height, this->channels);
        fill(source, 0);
    }

    ~Layer() override = default;
    Layer(const Layer&) = default;
    Layer& operator=(const Layer&) = default;

    // Reshapes the layer and fills it. The buffer is kept when stride, height and colour space
    // (exactly as passed, so 0 against a stored 3 reallocates) already match; the pixels are
    // then written into memory that copies of the layer still share. `step` is the distance
    // between source rows in elements of T (0: packed rows).
    void resize(int width, int height, const T* source, int step, FrameColorSpace colorSpace) {
        if (width < 0 || height < 0) throw std::invalid_argument("negative layer size");
        if (this->stride != width || this->height != height || this->colorSpace != colorSpace) {
            const FrameColorSpace stored = storedColorSpace(colorSpace);
            const int channels = channelsOf(stored);
            allocate(width, height, channels);  // may throw: the layer is still untouched
            this->height = height;
            this->stride = width;
            this->colorSpace = stored;
            this->channels = channels;
        }
        this->width = width;
        if (width != 0 && height != 0) fill(source, step);
    }

    // Adds (positive) or removes (negative) pixel margins; added pixels hold `fill` in every
    // element. Colour space and channels are kept. Margins that leave no source column or row
    // to keep, or no pixel at all, give an empty (0 x 0) layer.
    void cropOrPadLinearMem(int left, int top, int right, int bottom, unsigned char fill)
        requires(sizeof(T) == 1);

    // Owns the pixel memory that `data` points into; shared by every copy of the layer.
    std::shared_ptr<T> buffer;

    void toCompositeData(std::map<std::string, Variant>& members,
                         SerializerCache& cache) const override {
        storeMember(members, "width", int{this->width}, cache);
        storeMember(members, "height", int{this->height}, cache);
        storeMember(members, "bufferType", static_cast<int>(this->colorSpace), cache);
        Variant bytes;
        bytes.setType(Variant::Blob);
        if (!Variant::isTransient(cache)) {
            const auto* first = reinterpret_cast<const unsigned char*>(this->data);
            const std::size_t count = static_cast<std::size_t>(this->width) * this->height * this->channels;
            bytes.asBlob().assign(first, first + count * sizeof(T));
        }
        members["data"] = std::move(bytes);
    }

    // Members that are absent keep the layer's current values.
    void fromCompositeData(std::map<std::string, Variant>& members, SerializerCache&) override {
        const auto number = [&members](const char* key, int current) {
            const auto found = members.find(key);
            return found == members.end() ? current : found->second.template as<int>();
        };
        const auto data = members.find("data");
        static const Variant::Bytes none;
        load(number("width", this->width), number("height", this->height),
             number("bufferType", this->colorSpace),
             data == members.end() ? none : data->second.asBlob());
    }

    // Streamed reading: the members are collected as they arrive (in any order) and applied as
    // fromCompositeData would once all four are there.
    std::unique_ptr<DeserializerChannel::EventAdapter> wrapMember(const std::string& name,
                                                                  SerializerCache& cache) override {
        static const char* const keys[] = {"width", "height", "bufferType", "data"};
        int key = 0;
        while (key < 4 && name != keys[key]) ++key;
        if (key == 4) return nullptr;
        if (!pending_.load) pending_.load = std::make_shared<PendingLoad>();
        std::shared_ptr<PendingLoad> pending = pending_.load;
        const auto arrived = [this, pending](int which) {
            pending->received |= 1u << which;
            if (pending->received != 0xfu) return;
            pending_.load.reset();
            load(pending->width, pending->height, pending->bufferType, pending->bytes);
        };
        if (key == 3) {
            return DeserializerChannel::EventAdapter::create<Variant::Bytes>(
                [pending, arrived](const Variant::Bytes& bytes) {
                    pending->bytes = bytes;
                    arrived(3);
                },
                cache);
        }
        return DeserializerChannel::EventAdapter::create<int>(
            [pending, arrived, key](const int& value) {
                (key == 0 ? pending->width : key == 1 ? pending->height : pending->bufferType) = value;
                arrived(key);
            },
            cache);
    }

private:
    struct PendingLoad {
        int width = 0, height = 0, bufferType = 0;
        Variant::Bytes bytes;
        unsigned received = 0;
    };
    // A streamed read in progress; copies of the layer do not take it over.
    struct PendingHolder {
        std::shared_ptr<PendingLoad> load;
        PendingHolder() = default;
        PendingHolder(const PendingHolder&) {}
        PendingHolder& operator=(const PendingHolder&) { return *this; }
    };

    // The stored members made into this layer's new pixels, or nothing when they do not describe
    // a layer the bytes can fill.
    void load(int width, int height, int bufferType, const Variant::Bytes& bytes) {
        if (width < 1 || height < 1) return;
        const auto colorSpace = static_cast<FrameColorSpace>(bufferType);
        const std::int64_t elements =
            layerElementCount(width, height, channelsOf(storedColorSpace(colorSpace)));
        std::size_t size = 0;
        if (elements < 0 || __builtin_mul_overflow(static_cast<std::size_t>(elements), sizeof(T), &size) ||
            bytes.size() < size)
            return;
        Layer loaded(width, height, nullptr, colorSpace);
        std::memcpy(static_cast<void*>(loaded.data), bytes.data(), size);
        if constexpr (std::is_same_v<T, bool>) {
            // Only 0 and 1 are bools; any other stored byte counts as set.
            auto* flags = reinterpret_cast<unsigned char*>(loaded.data);
            for (std::size_t i = 0; i < size; ++i) flags[i] = flags[i] != 0;
        }
        static_cast<BaseLayer<T>&>(*this) = static_cast<const BaseLayer<T>&>(loaded);
        buffer = std::move(loaded.buffer);
    }

    PendingHolder pending_;

    // Replaces the buffer with a new one of width x height x channels elements; the old one
    // lives on in the copies that share it.
    void allocate(std::int64_t width, std::int64_t height, std::int64_t channels) {
        const std::int64_t elements = layerElementCount(width, height, channels);
        if (elements < 0) throw std::invalid_argument("negative layer size");
        std::size_t bytes = 0;
        if (__builtin_mul_overflow(static_cast<std::size_t>(elements), sizeof(T), &bytes))
            throw std::bad_alloc();
        // A zero-length layer still holds an allocation of its own.
        void* memory = std::malloc(bytes == 0 ? 1 : bytes);
        if (memory == nullptr) throw std::bad_alloc();
        buffer.reset(static_cast<T*>(memory), [](T* p) { std::free(p); });
        this->data = buffer.get();
    }

    void fill(const T* source, int step) {
        const std::size_t rowElements =
            static_cast<std::size_t>(this->width) * static_cast<std::size_t>(this->channels);
        const std::size_t total = rowElements * static_cast<std::size_t>(this->height);
        void* destination = static_cast<void*>(this->data);
        if (source == nullptr) {
            std::memset(destination, 0, total * sizeof(T));
        } else if (step == 0 || static_cast<std::size_t>(step) == rowElements) {
            std::memcpy(destination, static_cast<const void*>(source), total * sizeof(T));
        } else {
            const std::size_t pitch =
                static_cast<std::size_t>(this->stride) * static_cast<std::size_t>(this->channels);
            for (int row = 0; row < this->height; ++row) {
                std::memcpy(static_cast<void*>(this->data + pitch * row),
                            static_cast<const void*>(source + static_cast<std::ptrdiff_t>(step) * row),
                            rowElements * sizeof(T));
            }
        }
    }
};

template <typename T>
void Layer<T>::cropOrPadLinearMem(int left, int top, int right, int bottom, unsigned char fill)
    requires(sizeof(T) == 1)
{
    if (left == 0 && top == 0 && right == 0 && bottom == 0) return;
    const std::int64_t keptColumns = std::int64_t{this->width} - (left < 0 ? -std::int64_t{left} : 0) -
                                     (right < 0 ? -std::int64_t{right} : 0);
    const std::int64_t keptRows = std::int64_t{this->height} - (top < 0 ? -std::int64_t{top} : 0) -
                                  (bottom < 0 ? -std::int64_t{bottom} : 0);
    const std::int64_t newWidth = std::int64_t{this->width} + left + right;
    const std::int64_t newHeight = std::int64_t{this->height} + top + bottom;
    if (newWidth > INT32_MAX || newHeight > INT32_MAX)
        throw std::invalid_argument("layer size out of range");
    if (keptColumns < 0 || keptRows < 0 || newWidth <= 0 || newHeight <= 0) {
        Layer empty(0, 0, nullptr, this->colorSpace);
        this->buffer = empty.buffer;
        this->data = this->buffer.get();
        this->width = this->height = this->stride = 0;
        return;
    }

    const std::size_t channels = static_cast<std::size_t>(this->channels);
    const std::size_t sourcePitch = static_cast<std::size_t>(this->stride) * channels;
    const std::size_t targetPitch = static_cast<std::size_t>(newWidth) * channels;
    const std::size_t leftFill = static_cast<std::size_t>(left > 0 ? left : 0) * channels;
    const std::size_t rightFill = static_cast<std::size_t>(right > 0 ? right : 0) * channels;
    const std::size_t keptBytes = static_cast<std::size_t>(keptColumns) * channels;
    const std::size_t firstColumn = static_cast<std::size_t>(left < 0 ? -std::int64_t{left} : 0);
    const std::int64_t firstRow = top < 0 ? -std::int64_t{top} : 0;
    const std::int64_t topFill = top > 0 ? top : 0;
    const std::int64_t bottomFill = bottom > 0 ? bottom : 0;

    Layer target(static_cast<int>(newWidth), static_cast<int>(newHeight), nullptr,
                  this->colorSpace);
    auto* out = reinterpret_cast<unsigned char*>(target.data);
    const auto* in = reinterpret_cast<const unsigned char*>(this->data);
    std::memset(out, fill, targetPitch * static_cast<std::size_t>(topFill));
    unsigned char* row = out + targetPitch * static_cast<std::size_t>(topFill);
    if (leftFill == 0 && rightFill == 0 && this->stride == this->width && firstColumn == 0 &&
        keptBytes == sourcePitch) {
        std::memcpy(row, in + sourcePitch * static_cast<std::size_t>(firstRow),
                    keptBytes * static_cast<std::size_t>(keptRows));
        row += keptBytes * static_cast<std::size_t>(keptRows);
    } else {
        for (std::int64_t r = 0; r < keptRows; ++r) {
            std::memset(row, fill, leftFill);
            std::memcpy(row + leftFill,
                        in + sourcePitch * static_cast<std::size_t>(firstRow + r) +
                            firstColumn * channels,
                        keptBytes);
            std::memset(row + leftFill + keptBytes, fill, rightFill);
            row += targetPitch;
        }
    }
    std::memset(row, fill, targetPitch * static_cast<std::size_t>(bottomFill));

    this->buffer = target.buffer;
    this->data = this->buffer.get();
    this->width = this->stride = static_cast<int>(newWidth);
    this->height = static_cast<int>(newHeight);
}

}  // namespace ostrel
