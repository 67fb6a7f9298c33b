// What an edge model hands to diagnostics: its edges as segments in the statistics record, and
// grey pictures loaded for inspection.
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "sdk/foundation/free_image_users.h"
#include "vision/base/image.h"
#include "vision/base/regular_file.h"
#include "vision/config/statistics/internal_stats.h"
#include "vision/objecttracking/edge_model.h"

namespace ostrel {

namespace {

bool isJpeg(const std::vector<unsigned char>& bytes) {
    return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

}  // namespace

Layer<unsigned char> EdgeModel::loadImage(const std::string& path, int) const {
    Layer<unsigned char> result(0, 0, nullptr, FrameColorSpaceGreyscale);
    std::vector<unsigned char> bytes;
    // Only a regular file, opened without waiting (a FIFO or a device is refused, not read).
    if (readWholeRegularFile(path, bytes) != 0 || !isJpeg(bytes)) return result;
    Image<unsigned char> decoded;
    {
        const norvaso::common_code::FreeImageScope library;
        // Decoding gives the picture's top row first: the bitmap's bottom-up rows are flipped.
        Image<unsigned char>::fromStream(bytes, decoded, true);
        if (decoded.channels != 1 && decoded.width > 0) Image<unsigned char>::convertToGreyscale(decoded, decoded);
    }
    if (decoded.width < 1 || decoded.height < 1 || decoded.channels != 1) return result;
    const int left = decoded.width % 4, top = decoded.height % 4;
    const int width = decoded.width - left, height = decoded.height - top;
    if (width < 1 || height < 1) return result;
    result.resize(width, height, decoded.ptr(left, top), decoded.stride, FrameColorSpaceGreyscale);
    return result;
}

void EdgeModel::updateInternalStats(InternalStats& stats, const std::string& name) {
    std::lock_guard<std::mutex> lock(stats.statsMutex);
    if (!mesh) return;
    int index = 0;
    bool known = false;
    {
        // operator[] appends under this mutex from other threads; the search must not race it.
        std::lock_guard<std::mutex> entries(stats.refInfoMutex);
        known = stats.findRefInfoEntry(name, index);
    }
    if (known) return;
    InternalStats::RefInfoEntry* entry = stats[name];
    entry->objectModel = mesh.get();
    const float halfLength = 0.01f * mesh->meshScale.bSphereRadius;
    entry->edgeSegments.reserve(entry->edgeSegments.size() + lineModel.size());
    for (const auto& point : lineModel) {
        if (!point) continue;
        const TooN::Vector<3, float> from = point->worldPos - halfLength * point->worldLineDirection;
        const TooN::Vector<3, float> to = point->worldPos + halfLength * point->worldLineDirection;
        entry->edgeSegments.push_back({from[0], from[1], from[2], to[0], to[1], to[2]});
    }
}

}  // namespace ostrel
