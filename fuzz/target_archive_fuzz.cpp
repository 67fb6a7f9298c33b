// Hostile target-image archives and ".metadata" texts: reading must never crash, hang or hand on
// more than its limits allow, whatever the archive declares.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz/fuzz_workspace.h"
#include "vision/recognition/runtime/image_archive.h"
#include "vision/recognition/runtime/target_metadata.h"

namespace {

namespace fs = std::filesystem;

struct Workspace {
    norvaso::fuzzing::FuzzWorkspace work{"target-archive-fuzz"};
    fs::path archive = work.folder() / "targets.zip";
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Workspace workspace;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<ostrel::TargetMetadata> records;
    ostrel::parseTargetMetadata(text, records);

    norvaso::fuzzing::writeInputFile(workspace.archive, data, size);
    const ostrel::ImageArchiveLimits limits{1 << 16, 1 << 20};
    std::uint64_t handedOn = 0;
    ostrel::readImageArchive(workspace.archive.string(), limits,
                             [&](const std::string& name, const std::vector<unsigned char>& bytes) {
                                 if (name.size() > 255 || bytes.size() > limits.maxEntryBytes) std::abort();
                                 handedOn += bytes.size();
                                 if (handedOn > limits.maxTotalBytes) std::abort();
                                 if (name == ".metadata") {
                                     ostrel::parseTargetMetadata(std::string(bytes.begin(), bytes.end()), records);
                                 }
                             });
    return 0;
}
