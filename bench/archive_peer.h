#pragma once

// The peer of the map collection file benchmarks: the entries of one of our archives as files of
// their own, and the `zip -9` command that compresses exactly those bytes (`unzip -p` of its
// archive is the reading peer). Times are wall-clock (the peers run as child processes), each
// side timed three times and compared by its fastest run, which load on a shared machine
// inflates least.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "vision/base/zip_bin_input_stream.h"

namespace norvaso::bench {

// The entries of a map collection file's full layout, in the order they are written.
inline const std::vector<std::string> kCollectionEntries = {
    "allowFastInfoLoading", "collectionId", "collectionVersion", "creationDate",
    "forest",               "majorTree",    "mapCollectionInfo", "maps"};

struct ArchivePeer {
    std::string archive;     // the peer's zip file, once zipCommand has run
    std::string zipCommand;  // writes it with zip -9
    std::size_t entryBytes = 0;
};

// Writes the entries of `ours` into `folder`/entries; aborts when one is missing.
inline ArchivePeer makeArchivePeer(const std::string& ours, const std::filesystem::path& folder) {
    ArchivePeer peer;
    const std::filesystem::path entries = folder / "entries";
    std::filesystem::create_directories(entries);
    peer.archive = (folder / "peer.zip").string();
    ostrel::ZipBinInputStream in(ours);
    peer.zipCommand =
        "cd '" + entries.string() + "' && rm -f '" + peer.archive + "' && zip -9 -q -X '" + peer.archive + "'";
    for (const std::string& name : kCollectionEntries) {
        const std::string bytes = in.rawData(name);
        if (bytes.empty()) std::abort();
        std::ofstream(entries / name, std::ios::binary) << bytes;
        peer.entryBytes += bytes.size();
        peer.zipCommand += " " + name;
    }
    return peer;
}

inline void timedByFastestOfThree(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3)->ReportAggregatesOnly(true);
    b->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

}  // namespace norvaso::bench
