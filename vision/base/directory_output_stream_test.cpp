#include "vision/base/directory_output_stream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "testsupport/temp_dir.h"
#include "vision/base/binary_stream_testing.h"
#include "vision/base/data_stream_testing.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using norvaso::testing::TempDir;
using testing::array;
using testing::blob;
using testing::composite;
using testing::handle;
using testing::readFile;

std::set<std::string> filesBelow(const fs::path& root) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        files.insert(fs::relative(entry.path(), root).string());
    return files;
}

TEST(DirectoryOutputStreamTest, NamesFilesAfterTheBlobsPlaces) {
    TempDir dir;
    const struct {
        const char* name;
        std::string root;
        Variant tree;
        std::set<std::string> files;
    } cases[] = {
        {"no blobs", "out/", composite({{"a", Variant(1)}, {"s", Variant("text")}}), {"out"}},
        {"two blobs at the top", "root", array({blob({1}), blob({2, 2})}), {"out", "root_AR_0", "root_AR_1"}},
        {"member", "out/", composite({{"data", blob({3})}}), {"out", "out/_CO_data"}},
        {"nested", "out/",
         composite({{"levels", array({composite({{"im", blob({4})}, {"n", Variant(1)}})})},
                    {"shared", handle(7, composite({{"px", blob({})}}))}}),
         {"out", "out/_CO_levels_AR_0_CO_im", "out/_CO_shared_HND_7_CO_px"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir place;
        fs::create_directory(place / "out");
        Variant tree = c.tree;
        DirectoryOutputStream(place.str() + "/" + c.root) << tree;
        EXPECT_EQ(filesBelow(place.path()), c.files);
    }
    TempDir place;
    Variant tree = composite({{"data", blob({9, 8, 7})}});
    DirectoryOutputStream(place.str() + "/") << tree;
    EXPECT_EQ(readFile(place / "_CO_data"), std::string("\x09\x08\x07"));
}

TEST(DirectoryOutputStreamTest, MemberNamesStayBelowTheRoot) {
    TempDir place;
    fs::create_directory(place / "out");
    const struct {
        std::string member;
        std::string file;
    } cases[] = {
        {"../../escape", "_CO_%2E%2E%2F%2E%2E%2Fescape"},
        {"a\\b", "_CO_a%5Cb"},
        {std::string("nul\0x", 5), "_CO_nul%00x"},
        {"...", "_CO_%2E%2E."},
        {"plain.name", "_CO_plain.name"},
        // Names that spell another name's escape keep a file of their own.
        {"a/b", "_CO_a%2Fb"},
        {"a%2Fb", "_CO_a%252Fb"},
        {"%2E%2E", "_CO_%252E%252E"},
        {"100%", "_CO_100%25"},
    };
    Variant::Members members;
    std::set<std::string> expected{"out"};
    for (const auto& c : cases) {
        members[c.member] = blob({1});
        expected.insert("out/" + c.file);
    }
    Variant tree = composite(members);
    DirectoryOutputStream(place.str() + "/out/") << tree;
    EXPECT_EQ(filesBelow(place.path()), expected);
}

TEST(DirectoryOutputStreamTest, DoesNotWriteThroughLinks) {
    TempDir place;
    fs::create_directory(place / "out");
    const fs::path victim = place / "victim";
    testing::writeFile(victim, "keep");
    ASSERT_EQ(::symlink(victim.c_str(), (place / "out" / "_CO_data").c_str()), 0);
    Variant tree = composite({{"data", blob({1, 2})}, {"more", blob({3})}});
    DirectoryOutputStream(place.str() + "/out/") << tree;
    EXPECT_EQ(readFile(victim), "keep");
    EXPECT_EQ(readFile(place / "out" / "_CO_more"), std::string("\x03"));
}

}  // namespace
}  // namespace ostrel
