#include "engine3d/stock/height_field.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine3d/stock/terrain_testing.h"
#include "testsupport/files.h"
#include "testsupport/temp_dir.h"

namespace gameplay {
namespace {

using testkit::heightFieldFile;
using testkit::kFieldColumns;
using testkit::kFieldRows;

class HeightFieldTest : public testkit::TerrainTest {};

TEST_F(HeightFieldTest, PngRawAndR16GiveTheSameFieldWithinTheEightBitStep) {
    HeightField* png = HeightField::create(heightFieldFile("heights.png").c_str(), 0, 0, -2.0f, 6.0f);
    HeightField* raw = HeightField::create(heightFieldFile("heights.raw").c_str(), kFieldColumns,
                                           kFieldRows, -2.0f, 6.0f);
    // The extension in any case.
    const std::string r16 = heightFieldFile("heights.r16");
    HeightField* sixteen =
        HeightField::create(r16.c_str(), kFieldColumns, kFieldRows, -2.0f, 6.0f);
    ASSERT_NE(png, nullptr);
    ASSERT_NE(raw, nullptr);
    ASSERT_NE(sixteen, nullptr);
    for (HeightField* field : {png, raw, sixteen}) {
        EXPECT_EQ(field->getColumnCount(), kFieldColumns);
        EXPECT_EQ(field->getRowCount(), kFieldRows);
    }
    // One step of 8 bits over the range 8, and the packed PNG formula's own slack.
    const float step = 8.0f / 255.0f;
    float lowest = 1e9f, highest = -1e9f;
    for (unsigned int i = 0; i < kFieldColumns * kFieldRows; ++i) {
        const float h = raw->getArray()[i];
        EXPECT_NEAR(png->getArray()[i], h, step) << i;
        EXPECT_NEAR(sixteen->getArray()[i], h, step) << i;
        lowest = std::min(lowest, h);
        highest = std::max(highest, h);
    }
    // A photograph spans most of the range: the comparison is not of two flat fields.
    EXPECT_LT(lowest, 0.0f);
    EXPECT_GT(highest, 4.0f);
    png->release();
    raw->release();
    sixteen->release();
}

TEST_F(HeightFieldTest, SamplesAreEightBitOrSixteenBitLittleEndianByFileSize) {
    norvaso::testing::TempDir dir;
    // 2 x 2 samples: 4 bytes are 8-bit samples, 8 bytes 16-bit little-endian ones.
    norvaso::testing::writeFileBytes(dir / "a.raw", {0, 51, 255, 102});
    norvaso::testing::writeFileBytes(dir / "b.R16", {0x00, 0x00, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0xFF});
    HeightField* eight = HeightField::create((dir / "a.raw").c_str(), 2, 2, 0.0f, 10.0f);
    HeightField* sixteen = HeightField::create((dir / "b.R16").c_str(), 2, 2, 0.0f, 65535.0f);
    ASSERT_NE(eight, nullptr);
    ASSERT_NE(sixteen, nullptr);
    EXPECT_EQ(std::vector<float>(eight->getArray(), eight->getArray() + 4),
              (std::vector<float>{0.0f, 2.0f, 10.0f, 4.0f}));
    EXPECT_EQ(std::vector<float>(sixteen->getArray(), sixteen->getArray() + 4),
              (std::vector<float>{0.0f, 255.0f, 65280.0f, 65535.0f}));
    eight->release();
    sixteen->release();
}

TEST_F(HeightFieldTest, HeadersFreeFilesOfAnUnusableSizeGiveNoField) {
    norvaso::testing::TempDir dir;
    norvaso::testing::writeFileBytes(dir / "twelve.raw", std::vector<unsigned char>(12, 7));
    const std::string twelve = (dir / "twelve.raw").string();
    struct Case {
        const char* what;
        unsigned int width, height;
        float heightMax;
    };
    const Case cases[] = {
        {"3 bytes per sample", 2, 2, 1.0f},
        {"more samples than bytes", 4, 4, 1.0f},
        {"a width below 2", 1, 12, 1.0f},
        {"a height below 2", 12, 1, 1.0f},
        {"a negative maximum", 2, 3, -1.0f},
        // 65536 x 65536 is 0 in 32 bits (a division by zero); 4 x (2^30 + 3) is 12 (a field
        // of 2^32 floats read from 12 bytes).
        {"a sample count of 2^32", 65536, 65536, 1.0f},
        {"a sample count that wraps to 12", 4, 1073741827u, 1.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HeightField::create(twelve.c_str(), c.width, c.height, 0.0f, c.heightMax), nullptr)
            << c.what;
    }
    // The same file read as 2 x 3 samples of 2 bytes or 3 x 4 of 1 byte is fine.
    for (const auto& [width, height] : {std::pair{2u, 3u}, std::pair{3u, 4u}}) {
        HeightField* field = HeightField::create(twelve.c_str(), width, height, 0.0f, 1.0f);
        ASSERT_NE(field, nullptr);
        field->release();
    }
    EXPECT_EQ(HeightField::create((dir / "missing.raw").c_str(), 2, 2), nullptr);
    norvaso::testing::writeFileBytes(dir / "t.tga", std::vector<unsigned char>(4, 0));
    EXPECT_EQ(HeightField::create((dir / "t.tga").c_str(), 2, 2), nullptr);
    EXPECT_EQ(HeightField::create((dir / "noextension").c_str(), 2, 2), nullptr);
    EXPECT_EQ(HeightField::create(static_cast<const char*>(nullptr), 2, 2), nullptr);
    // A PNG that is no image.
    norvaso::testing::writeFileBytes(dir / "bad.png", std::vector<unsigned char>(64, 1));
    EXPECT_EQ(HeightField::create((dir / "bad.png").c_str()), nullptr);
}

TEST_F(HeightFieldTest, HeightsInterpolateBilinearlyAndClampToTheGrid) {
    // 3 columns x 2 rows.
    HeightField* field = HeightField::create(3, 2);
    ASSERT_NE(field, nullptr);
    const float values[] = {0.0f, 10.0f, 20.0f, 100.0f, 110.0f, 140.0f};
    std::copy(std::begin(values), std::end(values), field->getArray());
    const auto written = [&](float column, float row) {
        // The plain definition, on the clamped point.
        const float c = std::clamp(column, 0.0f, 2.0f), r = std::clamp(row, 0.0f, 1.0f);
        const int c0 = std::min(static_cast<int>(c), 1), r0 = 0;
        const float fc = c - c0, fr = r - r0;
        const float top = values[c0] + (values[c0 + 1] - values[c0]) * fc;
        const float bottom = values[3 + c0] + (values[3 + c0 + 1] - values[3 + c0]) * fc;
        return top + (bottom - top) * fr;
    };
    struct Case {
        float column, row, expected;
    };
    const Case cases[] = {
        {0.5f, 0.5f, written(0.5f, 0.5f)},
        {1.25f, 0.75f, written(1.25f, 0.75f)},
        {-3.0f, -1.0f, 0.0f},        // below 0: the first row and column
        {-1.0f, 0.5f, 50.0f},        // along the first column
        {1.5f, 7.0f, 125.0f},        // beyond the last row: along it
        {9.0f, 0.5f, 80.0f},         // beyond the last column: along it
        {2.0f, 1.0f, 140.0f},        // the last corner is the sample itself
        {5.0f, 5.0f, 140.0f},
        {std::nanf(""), 0.0f, 0.0f},  // an unreadable coordinate reads the first sample
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(field->getHeight(c.column, c.row), c.expected)
            << c.column << ", " << c.row;
    }
    field->release();
    EXPECT_EQ(HeightField::create(0u, 4u), nullptr);
    EXPECT_EQ(HeightField::create(4u, 0u), nullptr);
}

}  // namespace
}  // namespace gameplay
