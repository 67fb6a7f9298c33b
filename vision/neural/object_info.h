#pragma once

#include <TooN/TooN.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vision/base/serializable.h"

namespace ostrel {

// What the neural object model knows of its object: the 3-D keypoints the network locates (in
// the order of its outputs), the corners of the object's 3-D bounding box, and the shape of the
// network's input and outputs.
//
// Stored form: "keyPoints3d" and "boundingBox3d" (arrays of [x, y, z] doubles, read back as
// floats; a transient cache writes them without elements) and the seven shape members as int32
// under their own names. Reading takes every key as optional: a present key replaces its member
// (the point lists are cleared first) and is removed from the composite, an absent one keeps it.
class ObjectInfo : public Serializable {
public:
    ObjectInfo() = default;
    ~ObjectInfo() override;
    ObjectInfo(const ObjectInfo&) = default;
    ObjectInfo& operator=(const ObjectInfo&) = default;

    std::unique_ptr<DeserializerChannel::EventAdapter> wrapMember(const std::string& name,
                                                                  SerializerCache& cache) override;
    void toCompositeData(std::map<std::string, Variant>& members,
                         SerializerCache& cache) const override;
    void fromCompositeData(std::map<std::string, Variant>& members,
                           SerializerCache& cache) override;

    // Appends the points of an object-info file (JSON): each entry of "fps_3d", then the
    // "center_3d" point, to keyPoints3d, and each entry of "corner_3d" to boundingBox3d. A point
    // takes the first three numbers of its array. A file that cannot be read or parsed appends
    // nothing; a point that is not an array of at least three numbers ends the reading with
    // what was appended before it. Returns whether the whole file was read.
    bool appendFromFile(const std::string& path);

    std::vector<TooN::Vector<3, float>> keyPoints3d;
    std::vector<TooN::Vector<3, float>> boundingBox3d;
    std::int32_t inputBatchSize = 0;  // must be 1
    std::int32_t inputWidth = 0;
    std::int32_t inputHeight = 0;
    std::int32_t inputChannels = 0;  // must be 3
    std::int32_t numClasses = 0;
    std::int32_t numKeypoints = 0;  // per class
    // The input tensor's quantisation: 0 none (float32 input), 1 affine (8-bit input).
    std::int32_t quantizationType = 0;
};

}  // namespace ostrel
