#include "engine3d/core/effect/shader_source.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine3d/base/file_system.h"
#include "engine3d/core/effect/effect_testing.h"
#include "engine3d/testing/engine_state.h"
#include "testsupport/files.h"

namespace gameplay {
namespace {

using testkit::ShaderFolder;

class ShaderSourceTest : public ::testing::Test {
  protected:
    void SetUp() override { testkit::resetEngineState(); }
    void TearDown() override { testkit::resetEngineState(); }

    std::string expand(const std::string& path, const std::string& source) {
        std::string out = "kept:";
        EXPECT_TRUE(replaceIncludes(path, source, out));
        EXPECT_EQ(out.rfind("kept:", 0), 0u);
        return out.substr(5);
    }
};

TEST_F(ShaderSourceTest, IncludesResolveAgainstTheIncludingFile) {
    ShaderFolder folder;
    folder.write("shaders/lib/common.glsl", "C1\n#include \"inner.glsl\"\nC2");
    folder.write("shaders/lib/inner.glsl", "INNER");
    folder.write("lib/common.glsl", "WRONG FOLDER");
    EXPECT_EQ(expand("shaders/a.vert", "A\n#include \"lib/common.glsl\"\nB"),
              "A\nC1\nINNER\nC2\nB");
    // A name without a folder resolves against the resource path itself.
    EXPECT_EQ(expand("a.vert", "#include \"lib/common.glsl\" tail"), "WRONG FOLDER tail");
    EXPECT_EQ(expand("a.vert", ""), "");
}

TEST_F(ShaderSourceTest, AMissingFileOrAnUnterminatedDirectiveTruncatesTheSource) {
    ShaderFolder folder;
    folder.write("x.glsl", "X");
    const struct {
        const char* source;
        const char* expanded;
    } cases[] = {
        {"A\n#include \"missing.glsl\"\nB", "A\n"},
        {"A\n#include \"x.glsl\nB", "A\n"},
        {"A\n#include x.glsl\nB", "A\n"},
        {"A #include \"x.glsl\"#include \"x.glsl\" B", "A X#include \"x.glsl\" B"},
        {"#include \"x.glsl\"\n#include \"x.glsl\"", "X\nX"},
    };
    for (const auto& c : cases) EXPECT_EQ(expand("a.vert", c.source), c.expanded) << c.source;
}

TEST_F(ShaderSourceTest, IncludeCyclesStopAtTheDepthCap) {
    ShaderFolder folder;
    folder.write("self.glsl", "S\n#include \"self.glsl\"\nafter");
    folder.write("a.glsl", "a\n#include \"b.glsl\"\n");
    folder.write("b.glsl", "b\n#include \"a.glsl\"\n");
    std::string expected;
    for (int i = 0; i < kMaxIncludeDepth; ++i) expected += "S\n";
    for (int i = 1; i < kMaxIncludeDepth; ++i) expected += "\nafter";
    EXPECT_EQ(expand("top.vert", "#include \"self.glsl\""), expected);

    const std::string mutual = expand("top.vert", "#include \"a.glsl\"");
    EXPECT_EQ(mutual.substr(0, 6), "a\nb\na\n");
    EXPECT_LT(mutual.size(), 200u);
}

TEST_F(ShaderSourceTest, TheSizeCapCountsTheWholeExpansion) {
    ShaderFolder folder;
    const std::string half(kMaxShaderSourceBytes / 2, 'h');
    folder.write("half.glsl", half);
    folder.write("big.glsl", std::string(kMaxShaderSourceBytes + 1, 'b'));
    // The second half would take the expansion past the cap: it ends the source there.
    std::string out;
    EXPECT_TRUE(replaceIncludes("a", "#include \"half.glsl\"\n#include \"half.glsl\"\nrest", out));
    EXPECT_EQ(out, half + "\n");
    out.clear();
    EXPECT_TRUE(replaceIncludes("a", "#include \"big.glsl\" rest", out));
    EXPECT_EQ(out, "");
    std::string file;
    EXPECT_FALSE(readShaderFile("big.glsl", file));
    EXPECT_TRUE(file.empty());
    out.clear();
    EXPECT_FALSE(replaceIncludes("a", std::string(kMaxShaderSourceBytes + 1, 's'), out));
}

// The bytes this process has read from files so far (the kernel's count).
long long bytesReadFromFiles() {
    std::ifstream io("/proc/self/io");
    std::string name;
    long long value = 0;
    while (io >> name >> value) {
        if (name == "rchar:") return value;
    }
    ADD_FAILURE() << "no rchar in /proc/self/io";
    return 0;
}

TEST_F(ShaderSourceTest, IncludeFanOutIsBoundedByTheIncludeCountAndTheBytesRead) {
    ShaderFolder folder;
    std::string fanOut1;
    std::string fanOut2;
    std::string fanOutBig;
    for (int i = 0; i < 1000; ++i) {
        fanOut1 += "#include \"f2\"\n";
        fanOut2 += "#include \"leaf\"\n";
        fanOutBig += "#include \"big\"\n";
    }
    folder.write("f1", fanOut1);
    folder.write("f2", fanOut2);
    folder.write("fbig", fanOutBig);
    folder.write("leaf", "x" + std::string(63, ' '));
    folder.write("big", "x" + std::string(4095, ' '));
    const struct {
        const char* top;
        long leaves;
    } cases[] = {
        // A million small leaves: the include count ends the expansion (f1 and f2 are the
        // first two includes).
        {"f1", kMaxIncludeCount - 2},
        // Large leaves: the bytes read end it first (fbig's own text counts too).
        {"fbig", static_cast<long>((kMaxShaderSourceBytes - 15 - 15000) / 4096)},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_TRUE(replaceIncludes("a", std::string("#include \"") + c.top + "\"", out));
        EXPECT_EQ(std::count(out.begin(), out.end(), 'x'), c.leaves) << c.top;
    }
}

TEST_F(ShaderSourceTest, AFileIncludedManyTimesIsReadOncePerExpansion) {
    ShaderFolder folder;
    // 53 bytes that include themselves three times on every level.
    const std::string self = "#include \"v.vert\"\n#include \"v.vert\"\n#include \"v.vert\"";
    ASSERT_EQ(self.size(), 53u);
    folder.write("v.vert", self);
    const long long before = bytesReadFromFiles();
    std::string out;
    EXPECT_TRUE(replaceIncludes("v.vert", self, out));
    const long long read = bytesReadFromFiles() - before;
    EXPECT_FALSE(out.empty());
    EXPECT_EQ(out.find_first_not_of('\n'), std::string::npos);
    EXPECT_GT(read, 0);
    EXPECT_LT(read, 4096) << "the file is read again for each directive";
}

TEST_F(ShaderSourceTest, IncludesOutsideTheConfinedFolderAreMissingFiles) {
    ShaderFolder outside;
    outside.write("secret.glsl", "SECRET");
    ShaderFolder folder;
    folder.write("model/a.vert", "x");
    std::filesystem::create_symlink(outside.path("secret.glsl"), folder.path("model/link.glsl"));
    const FileSystem::Root root(folder.path("model").string());
    const std::string escape = "../../" + outside.root().filename().string() + "/secret.glsl";
    for (const std::string& name : {escape, outside.path("secret.glsl").string(),
                                   std::string("link.glsl")}) {
        EXPECT_EQ(expand("model/a.vert", "A#include \"" + name + "\"B"), "A") << name;
    }
}

TEST_F(ShaderSourceTest, DefineLines) {
    EXPECT_EQ(defineText(""), "#define OPENGL_ES\n");
    EXPECT_EQ(defineText("SKINNING;MAXJOINTS 40"),
              "#define OPENGL_ES\n#define SKINNING\n#define MAXJOINTS 40\n");
}

TEST_F(ShaderSourceTest, ErrorFilesFollowNoLink) {
    ShaderFolder folder;
    folder.write("bad.vert", "source");
    folder.write("evil.vert", "source");
    writeShaderToErrorFile("bad.vert", "expanded");
    EXPECT_EQ(norvaso::testing::readFileText(folder.path("bad.vert.err")), "expanded");
    writeShaderToErrorFile("bad.vert", "short");
    EXPECT_EQ(norvaso::testing::readFileText(folder.path("bad.vert.err")), "short");

    // A link in the error file's place leaves its target alone.
    ShaderFolder elsewhere;
    elsewhere.write("victim.err", "precious");
    std::filesystem::create_symlink(elsewhere.path("victim.err"), folder.path("evil.vert.err"));
    FileSystem::setResourcePath((folder.root().string() + "/").c_str());
    writeShaderToErrorFile("evil.vert", "overwritten");
    EXPECT_EQ(norvaso::testing::readFileText(elsewhere.path("victim.err")), "precious");

    // No shader file, no error file.
    writeShaderToErrorFile("never.vert", "text");
    EXPECT_FALSE(std::filesystem::exists(folder.path("never.vert.err")));
}

}  // namespace
}  // namespace gameplay
