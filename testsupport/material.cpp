#include "testsupport/material.h"

#include <sys/wait.h>

#include <cstdlib>

namespace norvaso::testing {

std::filesystem::path sourceDir() {
    if (const char* env = std::getenv("NORVASO_SOURCE_DIR"); env != nullptr && *env != '\0')
        return env;
    return NORVASO_SOURCE_DIR;
}

std::filesystem::path testData(const std::string& relative) {
    return sourceDir() / "testdata" / relative;
}

std::optional<std::filesystem::path> skimageImage(const std::string& name) {
    for (const char* root : {"/usr/lib/python3/dist-packages/skimage/data",
                             "/usr/local/lib/python3/dist-packages/skimage/data"}) {
        std::filesystem::path candidate = std::filesystem::path(root) / name;
        if (std::filesystem::exists(candidate)) return candidate;
    }
    return std::nullopt;
}

bool haveProgram(const std::string& program) {
    return runCommand("command -v " + program + " >/dev/null 2>&1") == 0;
}

int runCommand(const std::string& command) {
    const int status = std::system(command.c_str());
    if (status == -1 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace norvaso::testing
