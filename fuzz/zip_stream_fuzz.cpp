// Hostile archives read as zip vision streams: single entries, a record (whole and through the
// entry filter), and templates whose arrays are filled from numbered entries.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "fuzz/fuzz_workspace.h"
#include "vision/base/test_records.h"
#include "vision/base/zip_bin_input_stream.h"

namespace {

namespace fs = std::filesystem;

struct Workspace {
    norvaso::fuzzing::FuzzWorkspace work{"zip-stream-fuzz"};
    std::string archive = (work.folder() / "stream.zip").string();
};

Workspace& workspace() {
    static Workspace instance;
    return instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace ostrel;
    const Workspace& w = workspace();
    norvaso::fuzzing::writeInputFile(w.archive, data, size);

    {
        ZipBinInputStream stream(w.archive);
        stream.good();
        stream.has("NODES");
        stream.rawData("name");
        stream.rawData("list/0");
        ostrel::testing::Scene scene;
        stream >> scene;
    }
    {
        ZipBinInputStream stream(w.archive);
        stream.addNameOfSubZipToExtract("pool");
        stream.addNameOfSubZipToExtract("focus");
        ostrel::testing::Scene scene;
        stream >> scene;
    }
    {
        SerializerCache cache;
        Variant leaves;
        leaves.setType(Variant::Array);
        leaves.setBaseTemplate<ostrel::testing::Leaf>(cache);
        Variant tree{Variant::Members{{"list", leaves}}};
        ZipBinInputStream(w.archive) >> tree;

        Variant numbers;
        numbers.setType(Variant::Array);
        numbers.setBaseTemplate<int>(cache);
        ZipBinInputStream(w.archive) >> numbers;
    }
    return 0;
}
