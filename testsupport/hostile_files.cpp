#include "testsupport/hostile_files.h"

#include <sys/stat.h>

#include <stdexcept>

namespace norvaso::testing {

std::vector<NonRegularFile> makeNonRegularFiles(const std::filesystem::path& folder, const std::string& name) {
    const std::filesystem::path base(name);
    const auto named = [&](const std::string& kind) {
        return folder / (base.stem().string() + "." + kind + base.extension().string());
    };
    std::vector<NonRegularFile> made{{"folder", named("folder")}, {"FIFO", named("fifo")}, {"device", "/dev/zero"}};
    std::filesystem::create_directory(made[0].path);
    if (::mkfifo(made[1].path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
    return made;
}

}  // namespace norvaso::testing
