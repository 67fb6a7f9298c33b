#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "vision/base/binary_stream_testing.h"
#include "vision/base/json_input_stream.h"
#include "vision/base/json_output_stream.h"
#include "vision/base/test_records.h"

namespace ostrel {
namespace {

using testing::array;
using testing::blob;
using testing::composite;
using testing::Describer;
using testing::handle;
using testing::Scene;
using testing::SceneGenerator;
using testing::writeBinary;

std::string writeJson(Variant tree) {
    std::ostringstream out;
    JsonOutputStream stream(out);
    stream << tree;
    return out.str();
}

// Fills the template from the text; returns whether the stream stayed good.
bool readJson(const std::string& text, Variant& target) {
    std::istringstream in(text);
    JsonInputStream stream(in);
    stream >> target;
    return stream.good();
}

Variant blobTemplate() {
    Variant v;
    v.setType(Variant::Blob);
    return v;
}

TEST(JsonStreamTest, BlobsAreBase64WithoutPadding) {
    const struct {
        std::vector<unsigned char> bytes;
        std::string text;
    } cases[] = {
        {{}, ""},
        {{0xFB}, "+w"},
        {{0xFB, 0xFF}, "+/8"},
        {{'M', 'a', 'n'}, "TWFu"},
        {{0, 1, 2, 3}, "AAECAw"},
        {{0xFF, 0xEE, 0xDD, 0xCC, 0xBB}, "/+7dzLs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(writeJson(composite({{"o", blob(c.bytes)}})), "{\"o\":\"" + c.text + "\"}\n");
        Variant shape = composite({{"o", blobTemplate()}});
        ASSERT_TRUE(readJson("{\"o\":\"" + c.text + "\"}", shape));
        EXPECT_EQ(shape.asComposite().at("o").asBlob(), c.bytes);
    }
}

TEST(JsonStreamTest, Base64ReadsPaddingAndStopsAtForeignCharacters) {
    const struct {
        const char* text;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"AAECAw==", {0, 1, 2, 3}},
        {"/+7dzLs=", {0xFF, 0xEE, 0xDD, 0xCC, 0xBB}},
        {"TWFu*TWFu", {'M', 'a', 'n'}},
        {"TW\\u00ffFu", {'M'}},
        {"TWFuT", {'M', 'a', 'n'}},
        {"=TWFu", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Variant shape = composite({{"o", blobTemplate()}});
        ASSERT_TRUE(readJson(std::string("{\"o\":\"") + c.text + "\"}", shape));
        EXPECT_EQ(shape.asComposite().at("o").asBlob(), c.bytes);
    }
}

TEST(JsonStreamTest, WritesTheStatedText) {
    const struct {
        const char* name;
        Variant tree;
        std::string text;
    } cases[] = {
        {"handle", composite({{"h", handle(3, composite({{"x", Variant(1)}}))}}), "{\"h\":[3,{\"x\":1}]}\n"},
        {"primitives",
         composite({{"b", Variant(true)}, {"d", Variant(0.5)}, {"f", Variant(0.25f)}, {"i", Variant(-7)},
                    {"n", Variant()}, {"s", Variant("t\"x")}, {"u", Variant(4000000000u)}}),
         "{\"b\":true,\"d\":0.5,\"f\":0.25,\"i\":-7,\"n\":null,\"s\":\"t\\\"x\",\"u\":4000000000}\n"},
        {"containers", array({array({}), composite({}), Variant(2)}), "[[],{},2]\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(writeJson(c.tree), c.text);
    }
}

TEST(JsonStreamTest, FillsTemplatesWithoutReshapingThem) {
    SerializerCache cache;
    Variant ints;
    ints.setType(Variant::Array);
    ints.setBaseTemplate<int>(cache);

    Variant members = composite({{"a", Variant(0)}, {"b", Variant("x")}});
    ASSERT_TRUE(readJson("{\"a\": 5, \"c\": true}", members));
    EXPECT_EQ(writeBinary(members), writeBinary(composite({{"a", Variant(5)}, {"b", Variant("x")}})));

    Variant grown = ints;
    ASSERT_TRUE(readJson("[1, 2, 3]", grown));
    EXPECT_EQ(writeBinary(grown), writeBinary(array({Variant(1), Variant(2), Variant(3)})));

    Variant held = array({Variant(0), Variant(9)});
    ASSERT_TRUE(readJson("[7]", held));
    EXPECT_EQ(writeBinary(held), writeBinary(array({Variant(7), Variant(9)})));

    // Values of another kind where an array, a handle or a composite is expected change nothing.
    Variant shapes = composite({{"list", array({Variant(1)})}, {"inner", composite({{"k", Variant(2)}})}});
    ASSERT_TRUE(readJson("{\"list\": {\"0\": 5}, \"inner\": null}", shapes));
    EXPECT_EQ(writeBinary(shapes), writeBinary(composite({{"list", array({Variant(1)})},
                                                          {"inner", composite({{"k", Variant(2)}})}})));

    // Floats narrow from the double the text holds; an unsigned takes the full range.
    Variant numbers = composite({{"f", Variant(0.f)}, {"u", Variant(0u)}, {"d", Variant(0.0)}});
    ASSERT_TRUE(readJson("{\"f\": 0.1, \"u\": 4294967295, \"d\": 3}", numbers));
    EXPECT_EQ(numbers.asComposite().at("f").as<float>(), 0.1f);
    EXPECT_EQ(numbers.asComposite().at("u").as<unsigned int>(), 4294967295u);
    EXPECT_EQ(numbers.asComposite().at("d").as<double>(), 3.0);
}

// Statistics hold NaN where nothing was measured and configurations may hold huge values: both
// must come back as they were, not as 0 or as a refused text.
TEST(JsonStreamTest, NumbersThatAreNotFiniteComeBackExactly) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    const Variant tree = composite({{"dn", Variant(kNaN)},
                                    {"dp", Variant(kInfinity)},
                                    {"dm", Variant(-kInfinity)},
                                    {"fn", Variant(std::numeric_limits<float>::quiet_NaN())},
                                    {"fp", Variant(std::numeric_limits<float>::infinity())},
                                    {"fm", Variant(-std::numeric_limits<float>::infinity())},
                                    {"fx", Variant(std::numeric_limits<float>::max())},
                                    {"dx", Variant(std::numeric_limits<double>::max())},
                                    {"dl", Variant(std::numeric_limits<double>::denorm_min())}});
    const std::string text = writeJson(tree);
    Variant read = composite({{"dn", Variant(0.0)}, {"dp", Variant(0.0)}, {"dm", Variant(0.0)},
                              {"fn", Variant(0.f)}, {"fp", Variant(0.f)}, {"fm", Variant(0.f)},
                              {"fx", Variant(0.f)}, {"dx", Variant(0.0)}, {"dl", Variant(0.0)}});
    ASSERT_TRUE(readJson(text, read)) << text;
    // The binary form compares the bits, so a NaN must be a NaN of the same kind.
    EXPECT_EQ(writeBinary(read), writeBinary(tree)) << text;
}

TEST(JsonStreamTest, RealsBeyondTheFloatRangeRoundLikeTheConversion) {
    const struct {
        const char* text;
        float value;
    } cases[] = {
        {"3.4028235e38", std::numeric_limits<float>::max()},  // the float maximum's shortest form
        {"-3.4028235e38", -std::numeric_limits<float>::max()},
        {"3.40282356e38", std::numeric_limits<float>::max()},  // still below the midpoint
        {"3.4028236e38", std::numeric_limits<float>::infinity()},
        {"1e300", std::numeric_limits<float>::infinity()},
        {"-1e300", -std::numeric_limits<float>::infinity()},
        {"1e-50", 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Variant number = composite({{"f", Variant(1.f)}});
        ASSERT_TRUE(readJson(std::string("{\"f\": ") + c.text + "}", number));
        EXPECT_EQ(number.asComposite().at("f").as<float>(), c.value);
    }
}

TEST(JsonStreamTest, UnusableTextLeavesEverythingAsItWas) {
    const char* texts[] = {
        "{\"name\": ",                       // does not parse
        "",                                   // nothing at all
        "{\"revision\": {\"x\": 1}}",         // an object where a number belongs
        "{\"revision\": 3e10}",               // beyond int32
        "{\"name\": \"n\", \"revision\": [1]}",  // an array where a number belongs
        "{\"tag\": [[1], \"x\"]}",            // an array where a number belongs, deeper
        "{\"focus\": [-1, {}]}",              // a negative object index
        "{\"nodes\": [{\"index\": -5}]}",     // a negative unsigned
        "{\"pool\": [[1, 7]]}",               // a number where a composite is expected
        "[1, 2]",                             // not an object at the top
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        Scene scene = SceneGenerator(4).scene();
        const std::string before = Describer()(scene);
        std::istringstream in(text);
        JsonInputStream stream(in);
        stream >> scene;
        EXPECT_FALSE(stream.good());
        EXPECT_EQ(Describer()(scene), before);

        Variant shape;
        SerializerCache transient;
        transient.disable();
        shape.copyFrom(scene, transient);
        const std::string shapeBefore = writeBinary(shape);
        std::istringstream again(text);
        JsonInputStream(again) >> shape;
        EXPECT_EQ(writeBinary(shape), shapeBefore);
    }
}

TEST(JsonStreamTest, RecordsRoundTrip) {
    for (std::uint32_t seed = 1; seed <= 16; ++seed) {
        SCOPED_TRACE(seed);
        Scene scene = SceneGenerator(seed).scene();
        std::ostringstream out;
        JsonOutputStream(out) << scene;
        ASSERT_EQ(out.str().back(), '\n');

        Scene read;
        std::istringstream in(out.str());
        JsonInputStream stream(in);
        stream >> read;
        ASSERT_TRUE(stream.good());
        EXPECT_TRUE(testing::sameDescription(Describer()(read), Describer()(scene)));
    }
}

}  // namespace
}  // namespace ostrel
