#pragma once

// Small networks in the TensorFlow Lite format written by flatc at test time
// (testdata/neural/make_network.py over the schema subset of this folder).

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testsupport/material.h"
#include "testsupport/temp_dir.h"

namespace ostrel::testing {

// Writes the network into `dir` as `name` and returns its path; `arguments` are the generator's
// (--input, --output, ...). A generator or flatc failure fails the test.
inline std::string makeNetwork(const norvaso::testing::TempDir& dir, const std::string& name,
                               const std::string& arguments) {
    const std::string path = (dir / name).string();
    const std::string command = "python3 '" + norvaso::testing::testData("neural/make_network.py").string() +
                                "' '" + (norvaso::testing::sourceDir() / "vision/neural/tflite_subset.fbs").string() +
                                "' '" + path + "' " + arguments;
    EXPECT_EQ(norvaso::testing::runCommand(command), 0) << command;
    return path;
}

inline std::vector<unsigned char> fileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace ostrel::testing
