#include "sdk/foundation/zip_entry_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvaso::common_code {
namespace {

using namespace std::string_literals;

TEST(ZipEntryPathTest, RefusesNamesThatLeaveTheDestination) {
    const std::string refused[] = {
        "",         "../x",     "/abs/x",  "a/../../x", "..\\x",  "a\\..\\x", "\\abs",
        "C:\\x",    "c:x",      "..",      "a/..",      "a/../b", "x\0y"s,    "dir/\0"s,
        "a/b/..\\", "a/.",      ".",
    };
    for (const std::string& name : refused)
        EXPECT_FALSE(ResolveZipEntryName(name).has_value()) << '"' << name << '"';
}

struct Accepted {
    std::string name;
    std::vector<std::string> directories;
    std::string fileName;
};

TEST(ZipEntryPathTest, ReadsNamesAsArchivesWriteThem) {
    const Accepted cases[] = {
        {"file.bin", {}, "file.bin"},
        {"dir/", {"dir"}, ""},
        {"dir/file.bin", {"dir"}, "file.bin"},
        // Only the first backslash is a separator when extracting.
        {"sub\\x.bin", {"sub"}, "x.bin"},
        {"a\\b\\c", {"a"}, "b\\c"},
        {"dir\\", {"dir"}, ""},
        {"./a//b/./c.txt", {"a", "b"}, "c.txt"},
        {"...", {}, "..."},
        {"..a/b..", {"..a"}, "b.."},
        {"ab:c", {}, "ab:c"},
        {"1:x", {}, "1:x"},
    };
    for (const Accepted& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = ResolveZipEntryName(c.name);
        ASSERT_TRUE(path.has_value());
        EXPECT_EQ(path->directories, c.directories);
        EXPECT_EQ(path->fileName, c.fileName);
        EXPECT_EQ(path->isDirectory(), c.fileName.empty());
    }
}

}  // namespace
}  // namespace norvaso::common_code
