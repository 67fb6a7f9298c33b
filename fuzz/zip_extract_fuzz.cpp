// Hostile archives: extraction must never crash, hang or put anything beside its destination,
// must never leave a link behind, and must never write more than its limits allow, whatever the
// archive declares.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "fuzz/fuzz_workspace.h"
#include "sdk/foundation/file_manager.h"
#include "sdk/foundation/logger.h"
#include "sdk/foundation/zip_manager.h"

namespace {

namespace fs = std::filesystem;
using norvaso::common_code::DirectoryRemoveOption;
using norvaso::common_code::FileManager;
using norvaso::common_code::ZipManager;

// <work>/archive.zip is the input; <work>/fence/out the destination. Nothing but "out" may
// ever appear in the fence.
struct Workspace {
    norvaso::fuzzing::FuzzWorkspace folder{"zip-fuzz"};
    fs::path work = folder.folder();
    fs::path archive = work / "archive.zip";
    fs::path fence = work / "fence";
    fs::path destination = fence / "out";

    Workspace() {
        // Every refused entry logs a warning; at fuzzing rates that is all the fuzzer would do.
        norvaso::common_code::Logger::setParams(0);
        fs::create_directories(destination);
    }
};

Workspace& workspace() {
    static Workspace instance;
    return instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Workspace& w = workspace();
    norvaso::fuzzing::writeInputFile(w.archive, data, size);

    // Small limits, so that the fuzzer can reach them with small inputs.
    norvaso::common_code::ZipExtractionLimits limits;
    limits.maxEntryBytes = 1 << 20;
    limits.maxTotalBytes = 3 << 20;
    limits.maxEntries = 64;
    norvaso::common_code::ZipExtractionReport report;
    {
        ZipManager zip;
        zip.setLimits(limits);
        if (zip.openFile(w.archive.c_str())) zip.unzipFile(w.destination.c_str(), true);
        report = zip.lastExtraction();
    }
    if (report.entries > limits.maxEntries || report.bytes > limits.maxTotalBytes) std::abort();

    for (const auto& entry : fs::directory_iterator(w.fence))
        if (entry.path().filename() != "out") std::abort();
    for (const auto& entry : fs::directory_iterator(w.work)) {
        const auto name = entry.path().filename();
        if (name != "fence" && name != "archive.zip") std::abort();
    }
    std::uintmax_t total = 0;
    std::uint64_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(w.destination)) {
        if (entry.is_symlink()) std::abort();
        if (!entry.is_regular_file()) continue;
        if (entry.file_size() > limits.maxEntryBytes) std::abort();
        total += entry.file_size();
        ++files;
    }
    // What the report says was written is at least what is there (a later entry of the same
    // name replaces an earlier one).
    if (total > limits.maxTotalBytes || total > report.bytes || files > report.entries) std::abort();
    FileManager::removeDirectory(w.destination.string(), DirectoryRemoveOption::KeepDirectory);
    return 0;
}
