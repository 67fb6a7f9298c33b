#include "vision/map/map_point.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "vision/base/event_adapter.h"
#include "vision/base/variant_convert.h"

namespace ostrel {

namespace {

constexpr std::size_t kShortDescriptorBytes = 32;
constexpr std::size_t kLongDescriptorBytes = 64;

// Differing bits of two blocks of `bytes` bytes (a multiple of 8).
int hammingDistance(const unsigned char* a, const unsigned char* b, std::size_t bytes) {
    int count = 0;
    for (std::size_t i = 0; i < bytes; i += 8) {
        std::uint64_t wa, wb;
        std::memcpy(&wa, a + i, 8);
        std::memcpy(&wb, b + i, 8);
        count += std::popcount(wa ^ wb);
    }
    return count;
}

}  // namespace

MapPoint::MapPoint() : SharedWrapper(std::make_shared<MapPointData>()) {}

MapPoint::MapPoint(std::nullptr_t) {}

MapPoint::~MapPoint() = default;
MapPoint::MapPoint(const MapPoint&) = default;
MapPoint& MapPoint::operator=(const MapPoint&) = default;

const TooN::Vector<3, float>& MapPoint::getWorldPos() const { return data->worldPos; }

void MapPoint::setWorldPos(const TooN::Vector<3, float>& position) { data->worldPos = position; }

const TooN::Vector<3, float>& MapPoint::getNormalVector() const { return data->normal; }

void MapPoint::setNormalVector(const TooN::Vector<3, float>& normal) { data->normal = normal; }

void MapPoint::setColor(float grey) { data->color = TooN::makeVector(grey, grey, grey, 1.0f); }

void MapPoint::setColor(float r, float g, float b, float a) { data->color = TooN::makeVector(r, g, b, a); }

void MapPoint::setColor(const TooN::Vector<4, float>& color) { data->color = color; }

const TooN::Vector<4, float>& MapPoint::getColor() const { return data->color; }

void MapPoint::setScale(float scale) { data->scale = scale; }

float MapPoint::getScale() const { return data->scale; }

std::int32_t MapPoint::getSourceLevel() const { return data->sourceLevel; }

float MapPoint::getResponse() const { return data->response; }

void MapPoint::initialize(std::int32_t level, float response) const {
    data->sourceLevel = level;
    data->response = response;
}

void MapPoint::scaleResponse(float f) { data->response *= f; }

void MapPoint::applyTransformation(const TooN::SE3<float>& T) {
    const TooN::Matrix<3, 3, float>& R = T.get_rotation().get_matrix();
    data->worldPos = R * data->worldPos + T.get_translation();
    data->normal = R * data->normal;
}

void MapPoint::applyScale(double s) { data->worldPos *= static_cast<float>(s); }

void MapPoint::updateDescriptor(std::vector<std::vector<unsigned char>>& descriptors) {
    const std::size_t n = descriptors.size();
    if (n == 0) return;
    const std::size_t width =
        descriptors[0].size() == kShortDescriptorBytes ? kShortDescriptorBytes : kLongDescriptorBytes;
    const int allBits = static_cast<int>(width * 8);

    // The distance table, row by row; a descriptor shorter than the width is never read.
    std::vector<int> table(n * n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            const bool comparable = descriptors[i].size() >= width && descriptors[j].size() >= width;
            const int d = comparable ? hammingDistance(descriptors[i].data(), descriptors[j].data(), width)
                                     : allBits;
            table[i * n + j] = d;
            table[j * n + i] = d;
        }
    }

    // The m-th smallest entry of each row (the 0-th is the row's own zero); the first strictly
    // smallest row wins.
    const auto m = static_cast<std::ptrdiff_t>(0.5 * static_cast<double>(n) - 1.0);
    std::size_t winner = 0;
    int best = std::numeric_limits<int>::max();
    for (std::size_t i = 0; i < n; ++i) {
        const auto row = table.begin() + static_cast<std::ptrdiff_t>(i * n);
        std::nth_element(row, row + m, row + static_cast<std::ptrdiff_t>(n));
        if (row[m] < best) {
            best = row[m];
            winner = i;
        }
    }
    data->descriptor = descriptors[winner];
}

std::unique_ptr<DeserializerChannel::EventAdapter> MapPoint::wrapMember(const std::string& name,
                                                                        SerializerCache& cache) {
    if (name == "pointIndex") {
        return DeserializerChannel::EventAdapter::create<int>(
            [this](const int& stored) {
                index = stored;
                raiseCounterPast(stored);
            },
            cache);
    }
    if (name == "pointData") return makeEventAdapter(data, cache);
    return nullptr;
}

void MapPoint::toCompositeData(std::map<std::string, Variant>& members, SerializerCache& cache) const {
    storeMember(members, "pointIndex", index, cache);
    storeMember(members, "pointData", data, cache);
}

void MapPoint::fromCompositeData(std::map<std::string, Variant>& members, SerializerCache& cache) {
    // Both keys are required: at() refuses before anything changes.
    const std::int32_t stored = members.at("pointIndex").as<int>();
    Variant& record = members.at("pointData");
    Variant::Convert<std::shared_ptr<MapPointData>>::TfromV(record, data, cache);
    index = stored;
    raiseCounterPast(stored);
    members.erase("pointIndex");
    members.erase("pointData");
}

}  // namespace ostrel
