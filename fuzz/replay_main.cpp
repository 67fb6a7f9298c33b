// Runs a fuzz target's entry point over every file of its seed corpus, so that the seeds and
// every input that once found a fault are replayed by the ordinary test build. One binary holds
// every entry point; the first argument names the one to run.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "fuzz/replay_registry.h"

namespace norvaso::fuzz {
namespace {

// A function-local map: registrations run during static initialisation, in no set order.
std::map<std::string, ReplayEntry>& replayTargets() {
    static std::map<std::string, ReplayEntry> targets;
    return targets;
}

}  // namespace

bool registerReplayTarget(const char* name, ReplayEntry entry) {
    replayTargets()[name] = entry;
    return true;
}

ReplayEntry findReplayTarget(const char* name) {
    const auto it = replayTargets().find(name);
    return it == replayTargets().end() ? nullptr : it->second;
}

}  // namespace norvaso::fuzz

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <target> <corpus-folder-or-file>...\n", argv[0]);
        return 2;
    }
    const norvaso::fuzz::ReplayEntry entry = norvaso::fuzz::findReplayTarget(argv[1]);
    if (entry == nullptr) {
        std::fprintf(stderr, "%s: no fuzz target named \"%s\"\n", argv[0], argv[1]);
        return 2;
    }
    size_t count = 0;
    for (int i = 2; i < argc; ++i) {
        std::filesystem::path root(argv[i]);
        if (!std::filesystem::exists(root)) continue;
        std::vector<std::filesystem::path> files;
        if (std::filesystem::is_directory(root)) {
            for (const auto& item : std::filesystem::recursive_directory_iterator(root))
                if (item.is_regular_file()) files.push_back(item.path());
        } else {
            files.push_back(root);
        }
        for (const auto& file : files) {
            std::ifstream in(file, std::ios::binary);
            std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
            entry(bytes.data(), bytes.size());
            ++count;
        }
    }
    // An empty input is always worth one run.
    entry(nullptr, 0);
    std::printf("replayed %zu inputs of %s\n", count, argv[1]);
    return 0;
}
