#pragma once

// Helpers of the zip, JSON and encrypted stream tests: files and the output of real tools.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "testsupport/material.h"

namespace ostrel::testing {

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Runs a shell command with its standard output going to `scratch`; returns that output, and
// fails the test when the command does not succeed.
inline std::string commandOutput(const std::string& command, const std::filesystem::path& scratch) {
    const int status = norvaso::testing::runCommand(command + " > '" + scratch.string() + "' 2>&1");
    EXPECT_EQ(status, 0) << command << "\n" << readFile(scratch);
    return readFile(scratch);
}

// Writes a zip archive with Python's zipfile, one deflated entry per (name, bytes).
inline std::filesystem::path pythonArchive(const std::filesystem::path& archive,
                                           const std::vector<std::pair<std::string, std::string>>& entries) {
    const std::filesystem::path scratch = archive.string() + ".entries";
    std::string command =
        "python3 -c 'import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], \"w\", zipfile.ZIP_DEFLATED) as z:\n"
        "    for name, path in zip(sys.argv[2::2], sys.argv[3::2]): z.write(path, name)' '" +
        archive.string() + "'";
    int n = 0;
    for (const auto& [name, bytes] : entries) {
        const std::filesystem::path file = scratch / ("entry" + std::to_string(n++));
        writeFile(file, bytes);
        command += " '" + name + "' '" + file.string() + "'";
    }
    commandOutput(command, archive.string() + ".txt");
    return archive;
}

}  // namespace ostrel::testing
