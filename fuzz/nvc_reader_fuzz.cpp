// Hostile bytes read as a target collection's tar stream (or a bare database entry) into a
// collection configured as a loader configures it. A collection that was accepted is then
// queried as the recognizer and the information reader query it.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "vision/recognition/nvc_serialization.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ostrel::NVC collection;
    ostrel::CCfg config;
    config.name = "loader";
    collection.configure(config);
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    in >> collection;
    if (!collection.isGood()) return 0;
    ostrel::CollectionInfo info;
    collection.getCollectionInfo(info);
    for (const std::string& name : collection.getTargetsName()) (void)collection.getPropertiesForTarget(name);
    const auto& records = collection.getKeypointRecords();
    if (!records.empty() && records[0].descriptors.height > 0) {
        (void)collection.getForest()->classify(records[0].descriptors.data, records[0].descriptors.height,
                                               records[0].descriptors.width);
    }
    return 0;
}
