#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "vision/base/binary_input_stream.h"
#include "vision/base/binary_stream_testing.h"
#include "vision/base/image.h"
#include "vision/base/layer_test_support.h"
#include "vision/base/serializer_cache.h"

namespace ostrel {
namespace {

using ::ostrel::testing::writeBinary;

using ::ostrel::testing::kReadings;
using ::ostrel::testing::read;
using ::ostrel::testing::Reading;

// The stored members of a layer written as a binary stream.
std::string storedLayer(Variant width, Variant height, Variant bufferType, Variant::Bytes data) {
    return writeBinary(Variant(Variant::Members{{"width", width},
                                                {"height", height},
                                                {"bufferType", bufferType},
                                                {"data", ::ostrel::testing::blob(std::move(data))}}));
}

template <typename T>
Layer<T> patterned(int width, int height, FrameColorSpace colorSpace) {
    Layer<T> layer(width, height, nullptr, colorSpace);
    auto* bytes = reinterpret_cast<unsigned char*>(layer.data);
    const std::size_t size = static_cast<std::size_t>(width) * height * layer.channels * sizeof(T);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 3);
    if constexpr (std::is_same_v<T, bool>)
        for (std::size_t i = 0; i < size; ++i) bytes[i] &= 1;
    return layer;
}

template <typename T>
bool sameLayer(const Layer<T>& a, const Layer<T>& b) {
    if (a.width != b.width || a.height != b.height || a.stride != b.stride || a.channels != b.channels ||
        a.colorSpace != b.colorSpace)
        return false;
    const std::size_t size = static_cast<std::size_t>(a.width) * a.height * a.channels * sizeof(T);
    return std::memcmp(static_cast<const void*>(a.data), static_cast<const void*>(b.data), size) == 0;
}

template <typename T>
class StoredLayerOfEveryType : public ::testing::Test {};

TYPED_TEST_SUITE(StoredLayerOfEveryType, ::ostrel::testing::LayerElementTypes);

TYPED_TEST(StoredLayerOfEveryType, ComesBackByTemplateAndByEventsWithABufferOfItsOwn) {
    using T = TypeParam;
    for (const FrameColorSpace colorSpace : {FrameColorSpaceRGB, FrameColorSpaceRGBA, FrameColorSpaceGreyscale,
                                             static_cast<FrameColorSpace>(7)}) {
        const Layer<T> original = patterned<T>(3, 2, colorSpace);
        std::map<std::string, Variant> members;
        SerializerCache cache;
        original.toCompositeData(members, cache);
        ASSERT_EQ(members.size(), 4u);
        EXPECT_EQ(members["bufferType"].as<int>(), static_cast<int>(colorSpace));
        EXPECT_EQ(members["data"].asBlob().size(), 6u * original.channels * sizeof(T));

        const std::string bytes = writeBinary(original);
        for (const Reading reading : kReadings) {
            SCOPED_TRACE(::testing::Message() << "colour space " << colorSpace << " reading " << static_cast<int>(reading));
            Layer<T> loaded(1, 1, nullptr, FrameColorSpaceGreyscale);
            const Layer<T> sharer = loaded;
            ASSERT_TRUE(read(reading, bytes, loaded));
            EXPECT_TRUE(sameLayer(loaded, original));
            EXPECT_EQ(loaded.data, loaded.buffer.get());
            EXPECT_NE(loaded.buffer, original.buffer);
            EXPECT_EQ(sharer.width, 1);  // a copy made before keeps the old pixels
        }
    }
}

TYPED_TEST(StoredLayerOfEveryType, MembersThatDescribeNoFillableLayerLeaveItUnchanged) {
    using T = TypeParam;
    const std::size_t rgbPixel = 3 * sizeof(T);
    const struct {
        const char* what;
        int width, height, bufferType;
        std::size_t bytes;
    } cases[] = {
        {"width 0", 0, 2, 1, 0},
        {"negative height", 3, -2, 1, 64},
        {"data one byte short", 3, 2, 1, 6 * rgbPixel - 1},
        {"size beyond 64 bits", INT_MAX, INT_MAX, 2, 16},
        {"empty data", 2, 2, 3, 0},
    };
    for (const auto& c : cases) {
        for (const Reading reading : kReadings) {
            SCOPED_TRACE(::testing::Message() << c.what << " reading " << static_cast<int>(reading));
            Layer<T> layer = patterned<T>(2, 3, FrameColorSpaceRGBA);
            const Layer<T> before = patterned<T>(2, 3, FrameColorSpaceRGBA);
            const T* pixels = layer.data;
            read(reading, storedLayer(c.width, c.height, c.bufferType, Variant::Bytes(c.bytes, 1)), layer);
            EXPECT_TRUE(sameLayer(layer, before));
            EXPECT_EQ(layer.data, pixels);
        }
    }
    // A blob longer than needed: the leading bytes fill the layer.
    for (const Reading reading : kReadings) {
        Layer<T> layer;
        read(reading, storedLayer(1, 1, 3, Variant::Bytes(sizeof(T) + 5, 0)), layer);
        EXPECT_EQ(layer.width, 1);
        EXPECT_EQ(layer.channels, 1);
    }
}

TEST(StoredLayer, ThreeByTwoRgbBytesAndUnspecifiedColourSpace) {
    std::vector<unsigned char> pixels(18);
    for (int i = 0; i < 18; ++i) pixels[static_cast<std::size_t>(i)] = static_cast<unsigned char>(200 - i);
    const Layer<unsigned char> rgb(3, 2, pixels.data(), FrameColorSpaceRGB);
    std::map<std::string, Variant> members;
    SerializerCache cache;
    rgb.toCompositeData(members, cache);
    EXPECT_EQ(members["width"].as<int>(), 3);
    EXPECT_EQ(members["height"].as<int>(), 2);
    EXPECT_EQ(members["bufferType"].as<int>(), 1);
    EXPECT_EQ(members["data"].asBlob(), pixels);

    // The template for reading holds the shape but no pixel bytes.
    std::map<std::string, Variant> shape;
    rgb.toEmptyTemplate(shape);
    EXPECT_EQ(shape["data"].type(), Variant::Blob);
    EXPECT_TRUE(shape["data"].asBlob().empty());

    // Stored colour space 0 comes back as greyscale with one channel, by both readings.
    for (const Reading reading : kReadings) {
        Layer<unsigned char> layer;
        ASSERT_TRUE(read(reading, storedLayer(2, 2, 0, {1, 2, 3, 4}), layer));
        EXPECT_EQ(layer.colorSpace, FrameColorSpaceGreyscale);
        EXPECT_EQ(layer.channels, 1);
        EXPECT_EQ(*layer.ptr(1, 1), 4);
    }
}

TEST(StoredLayer, BoolMasksTakeAnyNonZeroByteAsSet) {
    for (const Reading reading : kReadings) {
        Layer<bool> mask;
        ASSERT_TRUE(read(reading, storedLayer(3, 1, 3, {0, 2, 255}), mask));
        EXPECT_FALSE(mask.data[0]);
        EXPECT_TRUE(mask.data[1]);
        EXPECT_TRUE(mask.data[2]);
        unsigned char raw[3];
        std::memcpy(raw, mask.data, 3);
        EXPECT_EQ(raw[2], 1);
    }
}

TEST(StoredLayer, ImagesAndIntegralTablesStoreAsLayers) {
    Image<float> image(2, 2, nullptr, FrameColorSpaceGreyscale);
    image.data[3] = 2.5f;
    IntegralImage<unsigned int> table(3, 1, nullptr, FrameColorSpaceGreyscale);
    table.data[2] = 77;
    for (const Reading reading : kReadings) {
        Image<float> loadedImage;
        ASSERT_TRUE(read(reading, writeBinary(image), loadedImage));
        EXPECT_EQ(loadedImage.data[3], 2.5f);
        IntegralImage<unsigned int> loadedTable;
        ASSERT_TRUE(read(reading, writeBinary(table), loadedTable));
        EXPECT_EQ(loadedTable.width, 3);
        EXPECT_EQ(loadedTable.data[2], 77u);
    }
}

}  // namespace
}  // namespace ostrel
