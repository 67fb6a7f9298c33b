#include <gtest/gtest.h>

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
