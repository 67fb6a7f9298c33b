#include "engine3d/graphics/vertex_format.h"

#include <gtest/gtest.h>

#include <string>

namespace gameplay {
namespace {

using Element = VertexFormat::Element;

TEST(VertexFormatTest, VertexSizeIsFourBytesPerComponent) {
    const Element elements[] = {{VertexFormat::POSITION, 3},
                                {VertexFormat::NORMAL, 3},
                                {VertexFormat::TEXCOORD0, 2}};
    const VertexFormat format(elements, 3);
    EXPECT_EQ(format.getVertexSize(), 32u);
    ASSERT_EQ(format.getElementCount(), 3u);
    EXPECT_EQ(format.getElement(2), Element(VertexFormat::TEXCOORD0, 2));
    EXPECT_EQ(VertexFormat(nullptr, 5).getElementCount(), 0u);
    EXPECT_EQ(Element(), Element(VertexFormat::POSITION, 0));
}

TEST(VertexFormatTest, EqualityIsElementwiseAndOrderSensitive) {
    const Element ab[] = {{VertexFormat::POSITION, 3}, {VertexFormat::COLOR, 4}};
    const Element ba[] = {{VertexFormat::COLOR, 4}, {VertexFormat::POSITION, 3}};
    const Element other[] = {{VertexFormat::POSITION, 3}, {VertexFormat::COLOR, 3}};
    EXPECT_EQ(VertexFormat(ab, 2), VertexFormat(ab, 2));
    EXPECT_NE(VertexFormat(ab, 2), VertexFormat(ba, 2));
    EXPECT_NE(VertexFormat(ab, 2), VertexFormat(other, 2));
    EXPECT_NE(VertexFormat(ab, 2), VertexFormat(ab, 1));
}

TEST(VertexFormatTest, UsageNames) {
    const struct {
        int usage;
        const char* text;
    } cases[] = {{1, "POSITION"},      {2, "NORMAL"},       {3, "COLOR"},      {4, "TANGENT"},
                 {5, "BINORMAL"},      {6, "BLENDWEIGHTS"}, {7, "BLENDINDICES"}, {8, "TEXCOORD0"},
                 {15, "TEXCOORD7"},    {0, "UNKNOWN"},      {16, "UNKNOWN"},   {-3, "UNKNOWN"}};
    for (const auto& c : cases) {
        EXPECT_EQ(std::string(VertexFormat::toString(static_cast<VertexFormat::Usage>(c.usage))),
                  c.text)
            << c.usage;
    }
}

}  // namespace
}  // namespace gameplay
