// Material made once per build: processes and threads that ask for the same material at once
// wait for one maker.
#include "testsupport/material.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/temp_dir.h"

namespace norvaso::testing {
namespace {

// Points the material root at a fresh folder for one test.
class MaterialRoot {
public:
    MaterialRoot() {
        if (const char* previous = std::getenv(kVariable)) previous_ = previous;
        ::setenv(kVariable, dir_.str().c_str(), 1);
    }
    ~MaterialRoot() {
        if (previous_) ::setenv(kVariable, previous_->c_str(), 1);
        else ::unsetenv(kVariable);
    }
    const TempDir& dir() const { return dir_; }

private:
    static constexpr const char* kVariable = "NORVASO_TEST_MATERIAL_DIR";
    TempDir dir_;
    std::optional<std::string> previous_;
};

TEST(SharedMaterial, CallersAskingAtOnceWaitForOneMaker) {
    MaterialRoot root;
    const std::filesystem::path input = root.dir() / "generator.txt";
    std::ofstream(input) << "frames 3\n";
    std::atomic<int> makes{0};
    const auto make = [&makes](const std::filesystem::path& dir) {
        ++makes;
        // Long enough that the other callers arrive while this one is still making.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::ofstream(dir / "frame.txt") << "made\n";
        return true;
    };
    std::vector<std::thread> callers;
    std::vector<std::filesystem::path> folders(4);
    for (std::size_t i = 0; i < folders.size(); ++i)
        callers.emplace_back([&, i] { folders[i] = sharedMaterial("sequence", {input}, make).value_or(""); });
    for (std::thread& caller : callers) caller.join();

    EXPECT_EQ(makes.load(), 1);
    for (const std::filesystem::path& folder : folders) {
        ASSERT_FALSE(folder.empty());
        EXPECT_EQ(folder, folders.front());
        EXPECT_TRUE(std::filesystem::exists(folder / "frame.txt"));
    }
}

TEST(SharedMaterial, FailedMakeLeavesNothingAndAnEditedInputMakesAgain) {
    MaterialRoot root;
    const std::filesystem::path input = root.dir() / "generator.txt";
    std::ofstream(input) << "frames 3\n";
    EXPECT_FALSE(sharedMaterial("sequence", {input}, [](const std::filesystem::path&) { return false; }));

    int makes = 0;
    const auto make = [&makes](const std::filesystem::path& dir) {
        ++makes;
        std::ofstream(dir / "frame.txt") << makes << "\n";
        return true;
    };
    const auto first = sharedMaterial("sequence", {input}, make);
    ASSERT_TRUE(first);
    EXPECT_EQ(sharedMaterial("sequence", {input}, make), first) << "made once";
    std::ofstream(input) << "frames 4\n";
    const auto second = sharedMaterial("sequence", {input}, make);
    ASSERT_TRUE(second);
    EXPECT_NE(*second, *first);
    EXPECT_EQ(makes, 2);
}

}  // namespace
}  // namespace norvaso::testing
