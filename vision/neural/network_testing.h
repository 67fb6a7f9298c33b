#pragma once

// Small networks in the TensorFlow Lite format written by flatc at test time
// (testdata/neural/make_network.py over the schema subset of this folder).

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "testsupport/material.h"
#include "testsupport/temp_dir.h"

namespace ostrel::testing {

// The network the generator's `arguments` (--input, --output, ...) describe, written once per
// test program into a folder of its own; its path. A generator or flatc failure fails the test.
inline std::string makeNetwork(const std::string& arguments) {
    static const norvaso::testing::TempDir dir;
    static std::map<std::string, std::string> written;
    const auto found = written.find(arguments);
    if (found != written.end()) return found->second;
    const std::string path = (dir / ("net" + std::to_string(written.size()) + ".tflite")).string();
    const std::string command = "python3 '" + norvaso::testing::testData("neural/make_network.py").string() +
                                "' '" + (norvaso::testing::sourceDir() / "vision/neural/tflite_subset.fbs").string() +
                                "' '" + path + "' " + arguments;
    const int status = norvaso::testing::runCommand(command);
    EXPECT_EQ(status, 0) << command;
    if (status == 0) written.emplace(arguments, path);
    return path;
}

inline std::vector<unsigned char> fileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace ostrel::testing
