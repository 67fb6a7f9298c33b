#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "engine3d/base/file_system.h"
#include "engine3d/base/matrix.h"
#include "engine3d/base/properties.h"
#include "engine3d/base/properties_cache.h"
#include "engine3d/base/quaternion.h"
#include "engine3d/base/vector2.h"
#include "engine3d/base/vector3.h"
#include "engine3d/base/vector4.h"
#include "engine3d/testing/engine_state.h"
#include "engine3d/testing/memory_stream.h"
#include "testsupport/temp_dir.h"

namespace gameplay {
namespace {

namespace fs = std::filesystem;

// The tree as text: name[id]{property=value;...child...}, properties and children in order.
std::string dump(Properties* p) {
    std::string out = std::string(p->getNamespace()) + "[" + p->getId() + "]{";
    p->rewind();
    while (const char* name = p->getNextProperty()) {
        const char* value = p->getString();
        out += std::string(name) + "=" + (value != nullptr ? value : "(null)") + ";";
    }
    while (Properties* child = p->getNextNamespace()) out += dump(child);
    return out + "}";
}

class PropertiesTest : public ::testing::Test {
protected:
    void SetUp() override { testkit::resetEngineState(); }
    void TearDown() override { testkit::resetEngineState(); }

    std::string write(const std::string& name, const std::string& text) {
        const fs::path path = temp_ / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }
    std::unique_ptr<Properties> parse(const std::string& text, const std::string& fragment = "") {
        return std::unique_ptr<Properties>(Properties::create((write("file.properties", text) + fragment).c_str()));
    }

    norvaso::testing::TempDir temp_;
};

TEST_F(PropertiesTest, TextsReadIntoTrees) {
    const std::string longLine = "k = " + std::string(2996, 'x') + "\n";
    struct Case {
        const char* what;
        std::string text;
        std::string tree;
    };
    const Case cases[] = {
        {"line comments", "// a = 1\nb = 2\n  // c = 3\n", "[]{b=2;}"},
        {"block comment", "/* a = 1\nb = 2\n*/\nc = 3\n", "[]{c=3;}"},
        {"block comment closed on its first line stays open", "/* a */\nb = 2\n*/ c = 3\nd = 4\n", "[]{d=4;}"},
        {"block comment ended by a trailing */", "/*\n b = 2 */\nc = 3\n", "[]{c=3;}"},
        {"namespace with id", "material box\n{\n    a = 1\n}\n", "[]{material[box]{a=1;}}"},
        {"brace on the same line", "pass p {\n  a = 1\n}\nb = 2\n", "[]{b=2;pass[p]{a=1;}}"},
        {"one-line empty namespace skips a character", "n id {}\nxy = 1\n", "[]{y=1;n[id]{}}"},
        {"one-line empty namespace, indented", "n {}\n  z = 1\n", "[]{z=1;n[]{}}"},
        {"two-word property", "size 10 20\n", "[]{size=10 20;}"},
        {"a word alone", "flag\n", "[]{flag=;}"},
        {"a last line without a newline", "a = 1\nsize 10 20", "[]{a=1;size=10 20;}"},
        {"equals in the value", "url = a=b=c\n", "[]{url=a=b=c;}"},
        {"empty value", "name =\nnext = 1\n", "[]{name=;next=1;}"},
        {"duplicates kept", "a = 1\na = 2\n", "[]{a=1;a=2;}"},
        {"id and parent", "a :b {\n}\nc d:e\n{\n}\n", "[]{a[]{}c[d]{}}"},
        {"equals signs alone end the namespace", "a\n{\n x = 1\n ==\n y = 2\n}\nz = 3\n", "[]{y=2;a[]{x=1;}}"},
        {"a line of braces ends the namespace", "a\n{\n x = 1\n{\n y = 2\n}\nz = 3\n", "[]{y=2;a[]{x=1;}}"},
        {"nothing after the last equals sign", "a = 1\nb =", "[]{a=1;}"},
        {"closing brace ends the root", "a = 1\n}\nb = 2\n", "[]{a=1;}"},
        {"windows line ends", "material m\r\n{\r\n a = 1\r\n}\r\n", "[]{material[m]{a=1;}}"},
        {"a 3,000-character line is read in 2,047-character pieces", longLine,
         "[]{k=" + std::string(2043, 'x') + ";" + std::string(953, 'x') + "=;}"},
        {"variables are not properties", "${v} = 1\na = ${v}\n", "[]{a=1;}"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Properties> root = parse(c.text);
        ASSERT_NE(root, nullptr) << c.what;
        EXPECT_EQ(dump(root.get()), c.tree) << c.what;
    }
}

TEST_F(PropertiesTest, InheritanceCopiesTheParentAndMergesChildren) {
    std::unique_ptr<Properties> root = parse(R"(
material base
{
    a = 1
    b = 2
    technique t
    {
        pass p
        {
            x = 1
        }
    }
}
material derived : base
{
    b = 3
    c = 4
    technique t
    {
        pass p
        {
            y = 2
        }
        pass q
        {
        }
    }
}
)");
    ASSERT_NE(root, nullptr);
    Properties* derived = root->getNamespace("derived");
    ASSERT_NE(derived, nullptr);
    EXPECT_EQ(dump(derived), "material[derived]{a=1;b=3;c=4;technique[t]{pass[p]{x=1;y=2;}pass[q]{}}}");
    EXPECT_EQ(dump(root->getNamespace("base")), "material[base]{a=1;b=2;technique[t]{pass[p]{x=1;}}}");
}

TEST_F(PropertiesTest, VariablesLiveInTheFurthestNamespaceThatDefinesThem) {
    std::unique_ptr<Properties> root = parse(R"(
${v} = root
outer
{
    own = ${v}
    inner
    {
        ${v} = changed
        ${w} = local
        value = ${v}
        other = ${w}
        missing = ${nothing}
    }
}
)");
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->getVariable("v"), "changed");
    EXPECT_EQ(root->getVariable("w"), nullptr);
    Properties* inner = root->getNamespace("inner", true);
    ASSERT_NE(inner, nullptr);
    EXPECT_STREQ(inner->getString("value"), "changed");
    EXPECT_STREQ(inner->getString("other"), "local");
    EXPECT_EQ(inner->getString("missing"), nullptr);
    EXPECT_STREQ(inner->getString("missing", "fallback"), "fallback");
    EXPECT_STREQ(inner->getString("${w}"), "local");
    EXPECT_STREQ(root->getNamespace("outer", true)->getString("own"), "changed");

    // A long variable name is held whole.
    const std::string name(300, 'n');
    std::unique_ptr<Properties> longName = parse("${" + name + "} = 5\na = ${" + name + "}\n");
    EXPECT_STREQ(longName->getString("a"), "5");
    EXPECT_STREQ(longName->getVariable(name.c_str()), "5");
}

TEST_F(PropertiesTest, Getters) {
    std::unique_ptr<Properties> p = parse(R"(
v2 = 1,2
v3 = 1, 2, 3
v4 = 1,2,3,4
m = 1,0,0,0,0,1,0,0,0,0,1,0,5,6,7,1
fiveCommas = 1,2,3,4,5,6
twoDots = 1.2.3
minus = -
trailingDot = 12.
negative = -3.5
word = abc
empty =
red = #ff0000
noHash = ff0000
halfRed = #ff000080
short = #ff00
upper = TRUE
lower = true
rotation = 0,0,1,90
badMatrix = 1,2,3
int = 42
long = 1234567890123
spacedBeforeComma = 1 ,2,3
)");
    ASSERT_NE(p, nullptr);
    struct TypeCase {
        const char* name;
        Properties::Type type;
    };
    const TypeCase types[] = {{"v2", Properties::VECTOR2},         {"v3", Properties::VECTOR3},
                              {"v4", Properties::VECTOR4},         {"m", Properties::MATRIX},
                              {"fiveCommas", Properties::STRING},  {"twoDots", Properties::STRING},
                              {"minus", Properties::STRING},       {"trailingDot", Properties::NUMBER},
                              {"negative", Properties::NUMBER},    {"word", Properties::STRING},
                              {"empty", Properties::STRING},       {"int", Properties::NUMBER},
                              {"absent", Properties::NONE}};
    for (const TypeCase& c : types) EXPECT_EQ(p->getType(c.name), c.type) << c.name;

    Vector3 rgb(9, 9, 9);
    EXPECT_TRUE(p->getColor("red", &rgb));
    EXPECT_EQ(rgb.x, 1.0f);
    EXPECT_EQ(rgb.y, 0.0f);
    EXPECT_FALSE(p->getColor("noHash", &rgb));
    EXPECT_TRUE(rgb.isZero());
    Vector4 rgba;
    EXPECT_TRUE(p->getColor("halfRed", &rgba));
    EXPECT_EQ(rgba.w, 128.0f / 255.0f);
    EXPECT_FALSE(p->getColor("short", &rgba));
    EXPECT_TRUE(rgba.isZero());

    EXPECT_FALSE(p->getBool("upper"));
    EXPECT_TRUE(p->getBool("lower"));
    EXPECT_TRUE(p->getBool("absent", true));

    Matrix m;
    EXPECT_TRUE(p->getMatrix("m", &m));
    EXPECT_EQ(m.m[12], 5.0f);
    m.m[0] = 3;
    EXPECT_FALSE(p->getMatrix("badMatrix", &m));
    EXPECT_TRUE(m.isIdentity());

    Quaternion q;
    EXPECT_TRUE(p->getQuaternionFromAxisAngle("rotation", &q));
    EXPECT_NEAR(q.z, std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(q.w, std::sqrt(0.5f), 1e-6f);
    EXPECT_FALSE(Properties::parseAxisAngle("1,2", &q));
    EXPECT_TRUE(q.isIdentity());

    Vector3 v3;
    EXPECT_TRUE(p->getVector3("v3", &v3));
    EXPECT_EQ(v3.z, 3.0f);
    EXPECT_FALSE(p->getVector3("spacedBeforeComma", &v3));
    EXPECT_TRUE(v3.isZero());
    Vector2 v2;
    EXPECT_TRUE(p->getVector2("v2", &v2));
    EXPECT_FALSE(Properties::parseVector2(nullptr, &v2));
    Vector4 v4;
    EXPECT_TRUE(p->getVector4("v4", &v4));
    EXPECT_EQ(v4.w, 4.0f);

    EXPECT_EQ(p->getInt("int"), 42);
    EXPECT_EQ(p->getInt("word"), 0);
    EXPECT_EQ(p->getLong("long"), 1234567890123L);
    EXPECT_FLOAT_EQ(p->getFloat("negative"), -3.5f);
    EXPECT_EQ(p->getFloat("absent"), 0.0f);
    EXPECT_TRUE(p->exists("word"));
    EXPECT_FALSE(p->exists("Word"));
    EXPECT_FALSE(p->exists(nullptr));
}

TEST_F(PropertiesTest, IterationAndSetting) {
    std::unique_ptr<Properties> p = parse("a = 1\nb = 2\nx\n{\n}\ny\n{\n}\n");
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(p->setString(nullptr, "no current property"));
    EXPECT_STREQ(p->getNextProperty(), "a");
    EXPECT_TRUE(p->setString(nullptr, "one"));
    EXPECT_STREQ(p->getString(), "one");
    EXPECT_STREQ(p->getNextProperty(), "b");
    EXPECT_EQ(p->getNextProperty(), nullptr);
    EXPECT_STREQ(p->getNextProperty(), "a");  // starts over
    EXPECT_STREQ(p->getNextNamespace()->getNamespace(), "x");
    EXPECT_STREQ(p->getNextNamespace()->getNamespace(), "y");
    EXPECT_EQ(p->getNextNamespace(), nullptr);
    EXPECT_STREQ(p->getNextNamespace()->getNamespace(), "x");
    p->setString("c", nullptr);
    EXPECT_STREQ(p->getString("c"), "");
    p->setString("a", "uno");
    EXPECT_STREQ(p->getString("a"), "uno");
    EXPECT_EQ(p->getNamespace("y", true, false), p->getNamespace("y", true));
    EXPECT_EQ(p->getNamespace(nullptr), nullptr);

    std::unique_ptr<Properties> copy(p->clone());
    EXPECT_EQ(dump(copy.get()), dump(p.get()));
}

TEST_F(PropertiesTest, UrlsSelectNamespacesByIdPath) {
    const std::string path = write("scene.scene", R"(
${v} = seven
node a
{
}
node b
{
    child first
    {
    }
    child second
    {
        x = ${v}
        tex = textures/t.png
    }
}
)");
    write("textures/t.png", "png");

    std::unique_ptr<Properties> second(Properties::create((path + "#b/second").c_str()));
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(second->getId(), "second");
    // The namespace keeps its file alive: variables of the root still resolve.
    EXPECT_STREQ(second->getString("x"), "seven");
    std::string texture;
    EXPECT_TRUE(second->getPath("tex", &texture));
    EXPECT_EQ(texture, temp_.str() + "/textures/t.png");

    // Selections that match nothing free what was read (the leak check of the test build).
    EXPECT_EQ(Properties::create((path + "#b/third").c_str()), nullptr);
    EXPECT_EQ(Properties::create((path + "#").c_str()), nullptr);
    EXPECT_EQ(Properties::create((path + "#first").c_str()), nullptr);
    EXPECT_EQ(Properties::create((temp_.str() + "/none.scene").c_str()), nullptr);
    EXPECT_EQ(Properties::create(""), nullptr);
    EXPECT_EQ(Properties::create(nullptr), nullptr);

    std::unique_ptr<Properties> whole(Properties::create(path.c_str()));
    ASSERT_NE(whole, nullptr);
    EXPECT_STREQ(whole->getNamespace("second")->getString("x"), "seven");
}

TEST_F(PropertiesTest, ACacheHandsOutClonesAndParsesEachFileOnce) {
    const std::string path = write("m.material", "material one\n{\n a = 1\n}\nmaterial two\n{\n b = 2\n}\n");
    PropertiesCache cache;
    std::unique_ptr<Properties> first(Properties::create((path + "#one").c_str(), &cache));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(cache.get(path), nullptr);
    write("m.material", "material one\n{\n a = changed\n}\n");  // not read again
    std::unique_ptr<Properties> again(Properties::create((path + "#one").c_str(), &cache));
    std::unique_ptr<Properties> two(Properties::create((path + "#two").c_str(), &cache));
    ASSERT_NE(again, nullptr);
    ASSERT_NE(two, nullptr);
    EXPECT_NE(first.get(), again.get());
    EXPECT_STREQ(again->getString("a"), "1");
    EXPECT_STREQ(two->getString("b"), "2");
    EXPECT_EQ(Properties::create((path + "#three").c_str(), &cache), nullptr);

    cache.add(path, nullptr);  // ignored
    EXPECT_NE(cache.get(path), nullptr);
    cache.add(path, cache.get(path));  // the same root again: kept
    EXPECT_NE(cache.get(path), nullptr);
    cache.add(path, new Properties());  // replaces (and deletes) the old one
    EXPECT_STREQ(cache.get(path)->getNamespace(), "");
}

TEST_F(PropertiesTest, HostileFilesEndWithoutHarm) {
    // Inheritance cycles inherit what the chain allows and end.
    std::unique_ptr<Properties> cycle =
        parse("n a : b\n{\n x = 1\n}\nn b : a\n{\n y = 2\n}\nn c : c\n{\n z = 3\n}\n");
    ASSERT_NE(cycle, nullptr);
    EXPECT_EQ(dump(cycle.get()), "[]{n[a]{y=2;x=1;}n[b]{y=2;x=1;}n[c]{z=3;}}");

    // A namespace inheriting from its own child, and one whose parent lies inside a namespace
    // that is rebuilt while it is resolved.
    std::unique_ptr<Properties> own = parse("n a : b\n{\n n b\n {\n x = 1\n }\n}\n");
    EXPECT_EQ(dump(own.get()), "[]{n[a]{x=1;n[b]{x=1;}}}");
    std::unique_ptr<Properties> nested =
        parse("n a : b\n{\n}\nn p : q\n{\n n b : p\n {\n k = 1\n }\n}\nn q\n{\n m = 2\n}\n");
    ASSERT_NE(nested, nullptr);
    EXPECT_STREQ(nested->getNamespace("p")->getString("m"), "2");
    EXPECT_STREQ(nested->getNamespace("a")->getString("k"), "1");

    // Children copied in by inheritance answer variable lookups through the tree they are in.
    std::unique_ptr<Properties> inherited =
        parse("${v} = 7\nn base\n{\n}\nn derived : base\n{\n t\n {\n p\n {\n value = ${v}\n }\n }\n}\n");
    Properties* pass = inherited->getNamespace("derived")->getNamespace("p", true);
    ASSERT_NE(pass, nullptr);
    EXPECT_STREQ(pass->getString("value"), "7");

    // Nesting a hundred thousand deep: reading ends at depth 256, what came before stands.
    std::string deep = "before = 1\n";
    for (int i = 0; i < 100000; ++i) deep += "n\n{\n";
    std::unique_ptr<Properties> tree = parse(deep + "after = 1\n");
    ASSERT_NE(tree, nullptr);
    EXPECT_TRUE(tree->exists("before"));
    EXPECT_FALSE(tree->getNamespace("n", true)->exists("after"));
    Properties* level = tree.get();
    int depth = 0;
    while (Properties* child = level->getNamespace("n", true, false)) {
        level = child;
        ++depth;
    }
    EXPECT_EQ(depth, 256);

    // Long inheritance chains, forward (quadratic copying) and backward (deep recursion).
    std::string forward, backward;
    for (int i = 0; i < 1500; ++i) {
        forward += "ns n" + std::to_string(i) + (i > 0 ? " : n" + std::to_string(i - 1) : "") + "\n{\n p" +
                   std::to_string(i) + " = v\n}\n";
        const int j = 1499 - i;
        backward += "ns n" + std::to_string(j) + (j > 0 ? " : n" + std::to_string(j - 1) : "") + "\n{\n}\n";
    }
    std::unique_ptr<Properties> chain = parse(forward);
    ASSERT_NE(chain, nullptr);
    EXPECT_TRUE(chain->getNamespace("n5")->exists("p0"));
    std::unique_ptr<Properties> reversed = parse(backward);
    ASSERT_NE(reversed, nullptr);
}

TEST_F(PropertiesTest, GetPathUnderARootFindsOnlyFilesInsideIt) {
    const fs::path root = temp_ / "model";
    write("model/textures/a.png", "png");
    write("secret", "outside");
    const std::string material = write("model/m.material", "material m\n{\n ok = textures/a.png\n evil = ../secret\n}\n");
    FileSystem::setResourcePath((root.string() + "/").c_str());
    {
        FileSystem::Root confinement(root.string());
        std::unique_ptr<Properties> m(Properties::create("m.material#m"));
        ASSERT_NE(m, nullptr);
        std::string path;
        EXPECT_TRUE(m->getPath("ok", &path));
        EXPECT_EQ(path, "textures/a.png");
        EXPECT_FALSE(m->getPath("evil", &path));
        EXPECT_EQ(Properties::create("../secret"), nullptr);
    }
    std::unique_ptr<Properties> m(Properties::create((material + "#m").c_str()));
    std::string path;
    EXPECT_TRUE(m->getPath("evil", &path));
}

TEST_F(PropertiesTest, StreamsOfMemoryReadAsRoots) {
    testkit::MemoryStream stream("a = 1\nchild c\n{\n b = 2\n}\n");
    Properties root(&stream);
    EXPECT_EQ(dump(&root), "[]{a=1;child[c]{b=2;}}");
    Properties copy(root);
    EXPECT_EQ(dump(&copy), dump(&root));
}

}  // namespace
}  // namespace gameplay
