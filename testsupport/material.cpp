#include "testsupport/material.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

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

std::string shellQuoted(const std::filesystem::path& path) {
    std::string quoted = "'";
    for (const char c : path.string()) {
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    return quoted + "'";
}

int runCommand(const std::string& command) {
    const int status = std::system(command.c_str());
    if (status == -1 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

namespace {

std::filesystem::path materialRoot() {
    if (const char* env = std::getenv("NORVASO_TEST_MATERIAL_DIR"); env != nullptr && *env != '\0')
        return env;
    return std::filesystem::path(NORVASO_BINARY_DIR) / "test_material";
}

// FNV-1a over the inputs' names and bytes: stable between processes, unlike std::hash.
std::string contentKey(const std::vector<std::filesystem::path>& inputs) {
    std::uint64_t hash = 14695981039346656037ull;
    auto mix = [&hash](const std::string& bytes) {
        for (const unsigned char c : bytes) {
            hash ^= c;
            hash *= 1099511628211ull;
        }
    };
    for (const std::filesystem::path& input : inputs) {
        mix(input.string());
        std::ifstream in(input, std::ios::binary);
        mix(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    }
    std::ostringstream key;
    key << std::hex << hash;
    return key.str();
}

constexpr const char* kCompleteMark = ".complete";

// An exclusive lock on a file beside the material, held while one process makes it: the others
// wait instead of making the same material at the same time (two processes each rendering one
// sequence on a two-core machine doubled the time both waited). The kernel releases the lock of
// a process that dies, so a crashed maker never blocks the others.
class MakerLock {
public:
    explicit MakerLock(const std::filesystem::path& path) : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
        if (fd_ < 0) return;
        while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~MakerLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    MakerLock(const MakerLock&) = delete;
    MakerLock& operator=(const MakerLock&) = delete;

private:
    int fd_;
};

}  // namespace

std::optional<std::filesystem::path> sharedMaterial(const std::string& name,
                                                    const std::vector<std::filesystem::path>& inputs,
                                                    const std::function<bool(const std::filesystem::path&)>& make) {
    namespace fs = std::filesystem;
    const fs::path root = materialRoot();
    const std::string key = name + "-" + contentKey(inputs);
    const fs::path folder = root / key;
    if (fs::exists(folder / kCompleteMark)) return folder;

    std::error_code ignored;
    fs::create_directories(root, ignored);
    // Without the lock (a file system that refuses it) every process makes its own and the
    // first rename below still wins.
    const MakerLock lock(root / (key + ".lock"));
    if (fs::exists(folder / kCompleteMark)) return folder;
    std::random_device seed;
    const fs::path scratch =
        root / (name + ".making." + std::to_string(::getpid()) + "." + std::to_string(seed()));
    fs::remove_all(scratch, ignored);
    if (!fs::create_directories(scratch, ignored) || !make(scratch)) {
        fs::remove_all(scratch, ignored);
        return std::nullopt;
    }
    std::ofstream(scratch / kCompleteMark) << "made\n";
    std::error_code renamed;
    fs::rename(scratch, folder, renamed);
    // Another process finished first: its material is the same, so use it.
    if (renamed) fs::remove_all(scratch, ignored);
    if (!fs::exists(folder / kCompleteMark)) return std::nullopt;
    return folder;
}

}  // namespace norvaso::testing
