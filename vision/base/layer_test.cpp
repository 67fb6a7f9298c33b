#include "vision/base/layer.h"

#include <gtest/gtest.h>

#include <TooN/TooN.h>

#include <array>
#include <climits>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "vision/base/image.h"
#include "vision/base/layer_test_support.h"
#include "vision/base/layer_views.h"

namespace ostrel {
namespace {

// Element values that differ for different i, for every element type a layer is made of.
template <typename T>
T element(int i) {
    if constexpr (std::is_same_v<T, bool>) return (i & 1) != 0;
    else if constexpr (std::is_same_v<T, std::pair<short, short>>)
        return {static_cast<short>(i), static_cast<short>(-i)};
    else if constexpr (std::is_same_v<T, std::array<float, 2>>)
        return {static_cast<float>(i), static_cast<float>(i) + 0.5f};
    else if constexpr (std::is_same_v<T, TooN::Vector<3, float>>)
        return TooN::makeVector(static_cast<float>(i), 1.0f, -static_cast<float>(i));
    else return static_cast<T>(i % 120 + 1);
}

// A plain array of elements (a vector of bool would have no data()).
template <typename T>
struct Elements {
    std::unique_ptr<T[]> values;
    std::size_t count;
    const T* data() const { return values.get(); }
    std::size_t size() const { return count; }
};

template <typename T>
Elements<T> elements(int count, int seed = 0) {
    Elements<T> result{std::make_unique<T[]>(static_cast<std::size_t>(count)), static_cast<std::size_t>(count)};
    for (int i = 0; i < count; ++i) result.values[static_cast<std::size_t>(i)] = element<T>(i + seed);
    return result;
}

template <typename T>
bool sameBytes(const T* a, const T* b, std::size_t count) {
    return std::memcmp(static_cast<const void*>(a), static_cast<const void*>(b), count * sizeof(T)) == 0;
}

template <typename T>
bool allZeroBytes(const T* a, std::size_t count) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(a);
    for (std::size_t i = 0; i < count * sizeof(T); ++i)
        if (bytes[i] != 0) return false;
    return true;
}

template <typename T>
void expectInvariants(const Layer<T>& layer) {
    EXPECT_EQ(layer.stride, layer.width);
    EXPECT_EQ(layer.channels, channelsOf(layer.colorSpace));
    ASSERT_NE(layer.buffer, nullptr);
    EXPECT_EQ(layer.data, layer.buffer.get());
}

template <typename T>
std::size_t elementCount(const Layer<T>& layer) {
    return static_cast<std::size_t>(layer.width) * layer.height * layer.channels;
}

template <typename T>
class LayerOfEveryType : public ::testing::Test {};

TYPED_TEST_SUITE(LayerOfEveryType, ::ostrel::testing::LayerElementTypes);

TYPED_TEST(LayerOfEveryType, ColourSpaceFixesChannelsAndUnspecifiedIsStoredAsGrey) {
    using T = TypeParam;
    static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8 ||
                  sizeof(T) == 12);
    const struct {
        FrameColorSpace given, stored;
        int channels;
    } cases[] = {{FrameColorSpaceUnspecified, FrameColorSpaceGreyscale, 1},
                 {FrameColorSpaceRGB, FrameColorSpaceRGB, 3},
                 {FrameColorSpaceRGBA, FrameColorSpaceRGBA, 4},
                 {FrameColorSpaceGreyscale, FrameColorSpaceGreyscale, 1},
                 {static_cast<FrameColorSpace>(7), static_cast<FrameColorSpace>(7), 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        Layer<T> made(3, 2, nullptr, c.given);
        EXPECT_EQ(made.colorSpace, c.stored);
        EXPECT_EQ(made.channels, c.channels);
        expectInvariants(made);
        Layer<T> reshaped(1, 1, nullptr, FrameColorSpaceRGBA);
        reshaped.resize(3, 2, nullptr, 0, c.given);
        EXPECT_EQ(reshaped.colorSpace, c.stored);
        EXPECT_EQ(reshaped.channels, c.channels);
        expectInvariants(reshaped);
    }
}

TYPED_TEST(LayerOfEveryType, ConstructionCopiesOrZeroFillsAndZeroSizeIsEmpty) {
    using T = TypeParam;
    const Elements<T> pixels = elements<T>(4 * 3 * 3);
    Layer<T> copied(4, 3, pixels.data(), FrameColorSpaceRGB);
    EXPECT_TRUE(sameBytes(copied.data, pixels.data(), pixels.size()));
    EXPECT_TRUE(sameBytes(copied.ptr(2, 1), pixels.data() + (4 * 1 + 2) * 3, 3));
    Layer<T> zeroed(4, 3, nullptr, FrameColorSpaceRGB);
    EXPECT_TRUE(allZeroBytes(zeroed.data, elementCount(zeroed)));
    for (const auto& [w, h] : {std::pair{0, 0}, std::pair{0, 5}, std::pair{5, 0}}) {
        Layer<T> empty(w, h, nullptr, FrameColorSpaceGreyscale);
        EXPECT_EQ(elementCount(empty), 0u);
        expectInvariants(empty);
    }
    Layer<T> byDefault;
    EXPECT_EQ(byDefault.width, 0);
    EXPECT_EQ(byDefault.colorSpace, FrameColorSpaceGreyscale);
    expectInvariants(byDefault);
}

TYPED_TEST(LayerOfEveryType, CopiesShareThePixelsUntilOneIsReshaped) {
    using T = TypeParam;
    Layer<T> layer(3, 2, nullptr, FrameColorSpaceGreyscale);
    Layer<T> copy = layer;
    EXPECT_EQ(copy.data, layer.data);
    const Elements<T> first = elements<T>(6, 1);
    layer.resize(3, 2, first.data(), 0, FrameColorSpaceGreyscale);  // same shape: same buffer
    EXPECT_EQ(layer.data, copy.data);
    EXPECT_TRUE(sameBytes(copy.data, first.data(), 6));

    const Elements<T> second = elements<T>(8, 50);
    layer.resize(4, 2, second.data(), 0, FrameColorSpaceGreyscale);  // new shape: new buffer
    EXPECT_NE(layer.data, copy.data);
    EXPECT_TRUE(sameBytes(copy.data, first.data(), 6));
    EXPECT_TRUE(sameBytes(layer.data, second.data(), 8));
    expectInvariants(layer);
    expectInvariants(copy);

    // Colour space 0 against a stored 3 reallocates, though the result is greyscale again.
    const T* before = layer.data;
    Layer<T> keeper = layer;
    layer.resize(4, 2, nullptr, 0, FrameColorSpaceUnspecified);
    EXPECT_NE(layer.data, before);
    EXPECT_EQ(layer.colorSpace, FrameColorSpaceGreyscale);
    EXPECT_TRUE(allZeroBytes(layer.data, 8));
    EXPECT_TRUE(sameBytes(keeper.data, second.data(), 8));
}

TYPED_TEST(LayerOfEveryType, ResizeCopiesRowsWithAStepAndZeroFillsWithoutSource) {
    using T = TypeParam;
    // Source rows 5 elements apart; only the first 3 of each row belong to the image.
    const Elements<T> source = elements<T>(5 * 4);
    Layer<T> layer(3, 4, source.data(), FrameColorSpaceGreyscale);
    layer.resize(3, 4, source.data(), 5, FrameColorSpaceGreyscale);
    for (int y = 0; y < 4; ++y) EXPECT_TRUE(sameBytes(layer.ptr(0, y), source.data() + 5 * y, 3));
    // A step equal to the row length reads like packed rows.
    Layer<T> packed(1, 1, nullptr, FrameColorSpaceGreyscale);
    packed.resize(5, 4, source.data(), 5, FrameColorSpaceGreyscale);
    EXPECT_TRUE(sameBytes(packed.data, source.data(), 20));
    // Without a source the kept buffer is zero-filled too.
    packed.resize(5, 4, nullptr, 0, FrameColorSpaceGreyscale);
    EXPECT_TRUE(allZeroBytes(packed.data, 20));
    expectInvariants(layer);
    expectInvariants(packed);
}

TEST(Layer, NegativeSizesAreMisuse) {
    EXPECT_THROW(Layer<unsigned char>(-1, 2, nullptr, FrameColorSpaceGreyscale),
                 std::invalid_argument);
    Layer<float> layer(2, 2, nullptr, FrameColorSpaceGreyscale);
    EXPECT_THROW(layer.resize(2, -3, nullptr, 0, FrameColorSpaceGreyscale), std::invalid_argument);
    EXPECT_EQ(layer.height, 2);  // untouched
}

TEST(Layer, ElementCountOverflowIsDetectedIn64Bits) {
    EXPECT_EQ(layerElementCount(100000, 100000, 4), 40000000000LL);
    EXPECT_EQ(layerElementCount(INT32_MAX, INT32_MAX, 1), 4611686014132420609LL);
    EXPECT_EQ(layerElementCount(INT32_MAX, INT32_MAX, 4), -1);
    EXPECT_EQ(layerElementCount(-1, 5, 1), -1);
}

// A 10 x 4 grey layer whose pixel (x, y) is 10 y + x.
Layer<unsigned char> numbered(int width, int height, FrameColorSpace colorSpace) {
    const int channels = channelsOf(colorSpace);
    std::vector<unsigned char> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) pixels.push_back(static_cast<unsigned char>(10 * y + x));
    return Layer<unsigned char>(width, height, pixels.data(), colorSpace);
}

TEST(Layer, CropOrPadPlacesSourceColumnsAndRowsBetweenFillMargins) {
    const struct {
        int left, top, right, bottom, width, height;
        int firstX, firstY;  // source position of the first kept pixel
    } cases[] = {
        {2, 0, -3, 1, 9, 5, 0, 0},     // the documented example
        {-2, -1, -3, -1, 5, 2, 2, 1},  // crop only
        {1, 2, 1, 2, 12, 8, 0, 0},     // pad only
        {0, -1, 0, 1, 10, 4, 0, 1},    // packed rows: one block copy
        {-9, 0, 0, 0, 1, 4, 9, 0},     // one column left
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.left << "," << c.top << "," << c.right << "," << c.bottom);
        Layer<unsigned char> layer = numbered(10, 4, FrameColorSpaceGreyscale);
        const Layer<unsigned char> original = layer;
        layer.cropOrPadLinearMem(c.left, c.top, c.right, c.bottom, 255);
        ASSERT_EQ(layer.width, c.width);
        ASSERT_EQ(layer.height, c.height);
        expectInvariants(layer);
        const int padLeft = c.left > 0 ? c.left : 0, padTop = c.top > 0 ? c.top : 0;
        const int keptWidth = c.width - padLeft - (c.right > 0 ? c.right : 0);
        const int keptHeight = c.height - padTop - (c.bottom > 0 ? c.bottom : 0);
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                const bool kept = x >= padLeft && x < padLeft + keptWidth && y >= padTop &&
                                  y < padTop + keptHeight;
                const int expected = kept ? 10 * (y - padTop + c.firstY) + (x - padLeft + c.firstX) : 255;
                ASSERT_EQ(*layer.ptr(x, y), expected) << "at " << x << "," << y;
            }
        }
        EXPECT_EQ(*original.ptr(9, 3), 39);  // the copy keeps the old pixels
    }
}

TEST(Layer, CropOrPadFillsEveryElementOfAColourPixelAndKeepsTheColourSpace) {
    Layer<unsigned char> layer = numbered(3, 2, FrameColorSpaceRGB);
    layer.cropOrPadLinearMem(1, 0, 0, 0, 7);
    ASSERT_EQ(layer.width, 4);
    EXPECT_EQ(layer.colorSpace, FrameColorSpaceRGB);
    EXPECT_EQ(layer.channels, 3);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(layer.ptr(0, 1)[c], 7);
        EXPECT_EQ(layer.ptr(3, 1)[c], 12);
    }
}

TEST(Layer, CropOrPadMarginsRemovingTheWholeImageGiveAnEmptyLayer) {
    const int cases[][4] = {{-10, 0, 0, 0}, {-6, 0, -6, 0}, {0, -2, 0, -2}, {-12, 0, 5, 0},
                            {0, -5, 0, 3}, {-5, -1, -5, 2}};
    for (const auto& m : cases) {
        SCOPED_TRACE(::testing::Message() << m[0] << "," << m[1] << "," << m[2] << "," << m[3]);
        Layer<unsigned char> layer = numbered(10, 4, FrameColorSpaceGreyscale);
        layer.cropOrPadLinearMem(m[0], m[1], m[2], m[3], 9);
        EXPECT_EQ(layer.width, 0);
        EXPECT_EQ(layer.height, 0);
        expectInvariants(layer);
    }
    // No source column left but padding: a layer of fill pixels.
    Layer<unsigned char> layer = numbered(10, 4, FrameColorSpaceGreyscale);
    layer.cropOrPadLinearMem(-10, 0, 2, 0, 9);
    ASSERT_EQ(layer.width, 2);
    ASSERT_EQ(layer.height, 4);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(layer.data[i], 9);
    // All four margins 0: nothing happens, the buffer is kept.
    Layer<unsigned char> unchanged = numbered(10, 4, FrameColorSpaceGreyscale);
    const unsigned char* before = unchanged.data;
    unchanged.cropOrPadLinearMem(0, 0, 0, 0, 9);
    EXPECT_EQ(unchanged.data, before);
}

TEST(LayerViews, WrappedLayerDescribesForeignMemory) {
    unsigned char plane[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    WrappedLayer<unsigned char> view;
    view.width = 3;
    view.height = 3;
    view.stride = 4;
    view.data = plane;
    EXPECT_EQ(*view.ptr(2, 2), 10);
}

TEST(LayerViews, ScaledSubImageMapsAndClampsCoordinates) {
    std::vector<unsigned char> pixels(100 * 100);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) pixels[static_cast<std::size_t>(100 * y + x)] = static_cast<unsigned char>((x + 3 * y) & 0xff);
    const Layer<unsigned char> mask(100, 100, pixels.data(), FrameColorSpaceGreyscale);
    const auto at = [&](int x, int y) { return mask.ptr(x, y); };

    ScaledSubImage<unsigned char> half(mask, 0.5f);
    EXPECT_EQ(half.clampWidth, 50);
    EXPECT_EQ(half.clampHeight, 50);
    const struct {
        int x, y, expectedX, expectedY;
    } cases[] = {{90, 90, 45, 45}, {150, 150, 49, 49}, {-7, 3, 0, 1}, {1, -1, 0, 0}, {99, 0, 49, 0}};
    for (const auto& c : cases) EXPECT_EQ(half.ptr(c.x, c.y), at(c.expectedX, c.expectedY)) << c.x << "," << c.y;

    ScaledSubImage<unsigned char> zeroClamp(mask, 0.001f);  // clamp width 0
    EXPECT_EQ(zeroClamp.clampWidth, 0);
    EXPECT_EQ(zeroClamp.ptr(60, 60), at(0, 0));

    // A crop origin moves the first pixel; a new scale recomputes it.
    ScaledSubImage<unsigned char> cropped(mask, 1.0f, 10, 20);
    EXPECT_EQ(cropped.ptr(0, 0), at(10, 20));
    cropped.setScale(0.5f);
    EXPECT_EQ(cropped.ptr(0, 0), at(5, 10));
    EXPECT_EQ(cropped.clampWidth, 50);

    const ScaledSubImage<unsigned char> empty;
    EXPECT_EQ(empty.width, 0);
    EXPECT_EQ(empty.scale, 1.0f);
}

// Origins and scales at the edges: every coordinate, however far out, reads a pixel of the
// parent; the first pixel is where the origin maps, limited to the parent.
TEST(LayerViews, ScaledSubImageNeverReadsOutsideItsParent) {
    std::vector<unsigned char> pixels(100 * 80);
    const Layer<unsigned char> mask(100, 80, pixels.data(), FrameColorSpaceGreyscale);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float scale;
        int originX, originY;
        int firstX, firstY;  // the parent pixel ptr(0, 0) reads
        int lastX, lastY;    // the parent pixel far coordinates read
    } cases[] = {
        {1.0f, 10, 20, 10, 20, 99, 79},     {1.0f, 99, 79, 99, 79, 99, 79},   {1.0f, 150, 90, 99, 79, 99, 79},
        {1.0f, -5, -7, 0, 0, 99, 79},       {0.5f, 30, 40, 15, 20, 64, 59},   {3.0f, 0, 0, 0, 0, 99, 79},
        {2.0f, 30, 20, 60, 40, 99, 79},     {1e30f, 0, 0, 0, 0, 99, 79},      {1e30f, 1, 1, 99, 79, 99, 79},
        {0.001f, 50, 50, 0, 0, 0, 0},       {nan, 10, 10, 0, 0, 0, 0},        {-2.0f, 10, 10, 0, 0, 0, 0},
    };
    const unsigned char* first = mask.ptr(0, 0);
    const unsigned char* end = first + pixels.size();
    for (const auto& c : cases) {
        const ScaledSubImage<unsigned char> view(mask, c.scale, c.originX, c.originY);
        SCOPED_TRACE(::testing::Message() << "scale " << c.scale << " origin " << c.originX << "," << c.originY);
        EXPECT_EQ(view.ptr(0, 0), mask.ptr(c.firstX, c.firstY));
        EXPECT_EQ(view.ptr(1 << 30, 1 << 30), mask.ptr(c.lastX, c.lastY));
        for (const int x : {INT_MIN, -1, 0, 1, 49, 50, 99, 100, 101, 1000, INT_MAX}) {
            for (const int y : {INT_MIN, -1, 0, 39, 79, 80, 500, INT_MAX}) {
                const unsigned char* p = view.ptr(x, y);
                ASSERT_TRUE(p >= first && p < end) << x << "," << y;
            }
        }
    }
}

}  // namespace
}  // namespace ostrel
