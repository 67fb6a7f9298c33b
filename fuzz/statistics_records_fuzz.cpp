// Hostile bytes read as stored statistics records (a frame entry with its tracker and recognition
// records, a point-cloud entry with its plane statistics, a reference entry), by both templates
// and by events; what was read is then written again.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "fuzz/layer_fuzzing.h"
#include "vision/base/serializer_cache.h"
#include "vision/config/statistics/internal_stats.h"

namespace {

template <typename Record>
void readAndWrite(const std::string& bytes) {
    Record byTemplate, byEvents, byStoredShape;
    norvaso::fuzzing::readBothWays(bytes, byTemplate, byEvents);
    {
        std::istringstream in(bytes);
        ostrel::BinaryInputStream stream(in);
        stream(ostrel::DeserializerStream::NoTemplate) >> byStoredShape;
    }
    for (const Record* record : {&byTemplate, &byEvents, &byStoredShape}) {
        ostrel::SerializerCache cache;
        ostrel::Variant written;
        written.copyFrom(*record, cache);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    readAndWrite<ostrel::InternalStats::FrameDataEntry>(bytes);
    readAndWrite<ostrel::InternalStats::RefInfoEntry>(bytes);
    readAndWrite<ostrel::InternalStats::PointCloudEvolutionEntry>(bytes);
    return 0;
}
