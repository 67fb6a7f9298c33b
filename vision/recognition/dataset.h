#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ostrel {

// What a dataset tells about one of its targets. The members are those of Model2dData from
// `width` to `topCircumference`, with the same defaults.
struct TargetProperties {
    std::int32_t width = -1;   // pixels of the image the keypoints were taken from
    std::int32_t height = -1;
    bool extended = false;
    bool colorInvariant = false;
    std::int32_t physicalHeight = -1;  // -1: not given
    std::string name;
    std::vector<std::uint8_t> thumbnail;  // JPEG bytes
    std::array<std::uint64_t, 3> auxiliaryValues = {0, 0, 0};  // carried along, never interpreted
    std::int32_t targetType = 0;  // 0 planar, 1 cylinder
    double baseCircumference = 1.0;
    double topCircumference = 1.0;
};

// The summary a dataset fills for its host. The caller owns it; datasets append to `targets`
// and set `targetCount`, and leave `reserved` (and, for image-target datasets, `version`) as the
// caller set them.
struct CollectionInfo {
    std::int64_t reserved = 0;
    std::int32_t targetCount = 0;
    std::vector<TargetProperties> targets;
    std::int32_t version = 0;  // format version times ten
};

// A count that is copied with its dataset but written by the engine's command thread while the
// recognizer's pool reads it: relaxed atomic loads and stores, since no other data is published
// through it.
class SharedTargetCount {
public:
    SharedTargetCount(std::int32_t value) : value_(value) {}
    SharedTargetCount(const SharedTargetCount& other) : value_(other.value_.load(std::memory_order_relaxed)) {}
    SharedTargetCount& operator=(const SharedTargetCount& other) {
        value_.store(other.value_.load(std::memory_order_relaxed), std::memory_order_relaxed);
        return *this;
    }
    SharedTargetCount& operator=(std::int32_t value) {
        value_.store(value, std::memory_order_relaxed);
        return *this;
    }
    operator std::int32_t() const { return value_.load(std::memory_order_relaxed); }

private:
    std::atomic<std::int32_t> value_;
};

// Every kind of dataset the vision engine holds (image-target collections, run-time image-target
// datasets, map collections), held as shared pointers to this interface by the dataset manager,
// the recognizer and the engine.
class DatasetBase {
public:
    // Dataset kinds of getType().
    static constexpr int kImageTargets = 15;
    static constexpr int kMapCollection = 11;

    DatasetBase() = default;
    virtual ~DatasetBase() = default;

    // True when the dataset can be used.
    virtual bool isGood() const = 0;
    // Format version times ten.
    virtual int getVersion() const = 0;
    // Number of targets; 0 when the dataset is not good.
    virtual std::size_t size() const = 0;
    virtual void getCollectionInfo(CollectionInfo& info) const = 0;
    // Target names in order; empty when the dataset is not good.
    virtual std::vector<std::string> getTargetsName() = 0;
    virtual int getType() = 0;

    // Set to 1 for every new dataset; the engine's command changes it and the recognizer reads it.
    SharedTargetCount maxNumberOfTargets = 1;

protected:
    DatasetBase(const DatasetBase&) = default;
    DatasetBase& operator=(const DatasetBase&) = default;
};

}  // namespace ostrel
