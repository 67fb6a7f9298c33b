#include "vision/base/regular_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "testsupport/files.h"
#include "testsupport/hostile_files.h"
#include "testsupport/temp_dir.h"

namespace ostrel {
namespace {

TEST(RegularFileTest, ReadsARegularFileWholeAndWithinItsBound) {
    const norvaso::testing::TempDir folder;
    norvaso::testing::writeFileText(folder / "a.bin", "seven b");
    std::vector<unsigned char> bytes;
    EXPECT_EQ(readWholeRegularFile((folder / "a.bin").string(), bytes), 0);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "seven b");
    std::string text;
    EXPECT_EQ(readWholeRegularFile((folder / "a.bin").string(), text, 7), 0);
    EXPECT_EQ(text, "seven b");
    EXPECT_EQ(readWholeRegularFile((folder / "a.bin").string(), text, 6), EFBIG);
    EXPECT_TRUE(text.empty());

    std::FILE* file = openRegularFile((folder / "a.bin").string());
    ASSERT_NE(file, nullptr);
    char first = 0;
    EXPECT_EQ(std::fread(&first, 1, 1, file), 1u);
    EXPECT_EQ(first, 's');
    std::fclose(file);
}

// Nothing but a regular file opens, and nothing waits: a FIFO without writer would block an
// ordinary open for ever, /dev/zero would be read for ever, a folder throws from stream reads.
TEST(RegularFileTest, RefusesEveryOtherKindAtOnce) {
    const norvaso::testing::TempDir folder;
    for (const auto& [kind, path] : norvaso::testing::makeNonRegularFiles(folder.path(), "x.bin")) {
        SCOPED_TRACE(kind);
        const int expected = kind == "folder" ? EISDIR : EINVAL;
        std::string bytes = "left over";
        EXPECT_EQ(readWholeRegularFile(path.string(), bytes), expected);
        EXPECT_TRUE(bytes.empty());
        errno = 0;
        EXPECT_EQ(openRegularFile(path.string()), nullptr);
        EXPECT_EQ(errno, expected);
        EXPECT_EQ(openRegularFileForReading(path.string()), -1);
    }
    std::string bytes;
    EXPECT_EQ(readWholeRegularFile((folder / "missing").string(), bytes), ENOENT);
    EXPECT_EQ(readWholeRegularFile("", bytes), ENOENT);
    EXPECT_EQ(readWholeRegularFile(std::string("a\0b", 3), bytes), ENOENT);
}

}  // namespace
}  // namespace ostrel
