#include "vision/map/map_point.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "vision/base/event_adapter.h"
#include "vision/base/variant_convert.h"
#include "vision/compute/hamming/hamming_distance.h"

namespace ostrel {

namespace {

constexpr std::size_t kShortDescriptorBytes = 32;
constexpr std::size_t kLongDescriptorBytes = 64;

// Differing bits of two descriptors of `bytes` bytes (32 or 64).
int hammingDistance(const unsigned char* a, const unsigned char* b, std::size_t bytes) {
    return static_cast<int>(bytes == kShortDescriptorBytes ? cmp::hamming_distance_256(a, b)
                                                           : cmp::hamming_distance_512(a, b));
}

}  // namespace

MapPoint::MapPoint() : SharedWrapper(std::make_shared<MapPointData>()) {}

MapPoint::MapPoint(std::nullptr_t) {}

MapPoint::MapPoint(std::shared_ptr<MapPointData> record) : SharedWrapper(std::move(record)) {}

MapPoint::~MapPoint() = default;
MapPoint::MapPoint(const MapPoint&) = default;
MapPoint& MapPoint::operator=(const MapPoint&) = default;

MapPoint MapPoint::detachedCopy() const {
    MapPoint copy(nullptr);
    copy.index = index;
    if (record_) copy.record_ = std::make_shared<MapPointData>(*record_);
    return copy;
}

const TooN::Vector<3, float>& MapPoint::getWorldPos() const { return record_->worldPos; }

void MapPoint::setWorldPos(const TooN::Vector<3, float>& position) { record_->worldPos = position; }

const TooN::Vector<3, float>& MapPoint::getNormalVector() const { return record_->normal; }

void MapPoint::setNormalVector(const TooN::Vector<3, float>& normal) { record_->normal = normal; }

void MapPoint::setColor(float grey) { record_->color = TooN::makeVector(grey, grey, grey, 1.0f); }

void MapPoint::setColor(float r, float g, float b, float a) { record_->color = TooN::makeVector(r, g, b, a); }

void MapPoint::setColor(const TooN::Vector<4, float>& color) { record_->color = color; }

const TooN::Vector<4, float>& MapPoint::getColor() const { return record_->color; }

void MapPoint::setScale(float scale) { record_->scale = scale; }

float MapPoint::getScale() const { return record_->scale; }

std::int32_t MapPoint::getSourceLevel() const { return record_->sourceLevel; }

float MapPoint::getResponse() const { return record_->response; }

void MapPoint::initialize(std::int32_t level, float response) const {
    record_->sourceLevel = level;
    record_->response = response;
}

void MapPoint::scaleResponse(float f) { record_->response *= f; }

void MapPoint::applyTransformation(const TooN::SE3<float>& T) {
    const TooN::Matrix<3, 3, float>& R = T.get_rotation().get_matrix();
    record_->worldPos = R * record_->worldPos + T.get_translation();
    record_->normal = R * record_->normal;
}

void MapPoint::applyScale(double s) { record_->worldPos *= static_cast<float>(s); }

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
    record_->descriptor = descriptors[winner];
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
    if (name == "pointData") return makeEventAdapter(record_, cache);
    return nullptr;
}

void MapPoint::toCompositeData(std::map<std::string, Variant>& members, SerializerCache& cache) const {
    storeMember(members, "pointIndex", index, cache);
    storeMember(members, "pointData", record_, cache);
}

void MapPoint::fromCompositeData(std::map<std::string, Variant>& members, SerializerCache& cache) {
    // Both keys are required: at() refuses before anything changes.
    const std::int32_t stored = members.at("pointIndex").as<int>();
    Variant& record = members.at("pointData");
    Variant::Convert<std::shared_ptr<MapPointData>>::TfromV(record, record_, cache);
    index = stored;
    raiseCounterPast(stored);
    members.erase("pointIndex");
    members.erase("pointData");
}

}  // namespace ostrel
