#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vision/base/serializable.h"
#include "vision/map/key_frame.h"
#include "vision/neural/network_runtime.h"
#include "vision/neural/object_info.h"

namespace ostrel {

// The outcome of one recognition: the object's pose in the camera (camera from object), valid
// when `found` is set.
struct MLResult {
    // The three orthonormalised columns of the rotation, column after column.
    float rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    float translation[3] = {0, 0, 0};
    bool found = false;
};

// Recognises one real object in a key frame's colour image with a neural network and returns
// its pose. The network takes the picture (letterboxed into its input) and regresses, per
// object class, the image positions of the object's 3-D keypoints; the pose follows from the
// keypoints of class 0 by EPnP with a-contrario RANSAC.
//
// Networks come from downloaded files and stored maps: they are verified and bounded before the
// runtime sees them (tflite::FlatBufferModel). A network the model cannot use leaves it without
// interpreter, and recognize then answers false: a network whose input is not one float32 picture
// [1, height, width, 3] (quantised 8-bit inputs are refused), that has not exactly two float32
// outputs, or whose first output is too small for numClasses x numKeypoints points.
//
// Stored form: "objectInfo" (ObjectInfo's composite) and "tfmodelbuffer" (the network's bytes,
// an empty blob without a network). Reading a present "objectInfo" replaces the object info; a
// non-empty "tfmodelbuffer" read while there is no network builds one from a copy of the bytes
// kept in modelBuffer and sets it up; one read while a network exists is ignored. Both keys are
// removed from the composite once read; streamed reading restores the network the same way.
//
// One recognition at a time; the model is not shared between threads while it changes.
class TFModel : public Serializable {
public:
    TFModel();
    ~TFModel() override;
    TFModel(const TFModel&) = delete;
    TFModel& operator=(const TFModel&) = delete;

    // Builds the network from the file, replacing (and first dropping) any earlier network and
    // its interpreter; a file that does not build leaves the model empty and returns false.
    // Then appends the object-info file when its path is not empty and returns setupModel().
    bool loadModel(const std::string& modelPath, const std::string& objectInfoPath);
    // Appends the points of an object-info file (ObjectInfo::appendFromFile).
    void readObjectInfo(const std::string& path);
    // Builds the interpreter (built-in operators only), allocates its tensors and reads the
    // network's shape into objectInfo (readModelInfo). False, with no interpreter kept, when
    // there is no network, the runtime refuses it or the model cannot use it (see above).
    bool setupModel();
    // The shape members of objectInfo and spatialOutputs from the interpreter, when it has
    // exactly one input and two outputs of rank 4; otherwise nothing changes.
    void readModelInfo();
    // One recognition. False when nothing ran: no interpreter, a quantised input, a key frame
    // without a colour image of at least three channels or without a camera size, or a failed
    // run. True otherwise; result.found tells whether a pose was found, which needs decoded
    // outputs, at least one class and as many keypoints per class as keyPoints3d holds.
    bool recognize(const KeyFrame& keyFrame, MLResult& result);

    std::unique_ptr<DeserializerChannel::EventAdapter> wrapMember(const std::string& name,
                                                                  SerializerCache& cache) override;
    void toCompositeData(std::map<std::string, Variant>& members,
                         SerializerCache& cache) const override;
    void fromCompositeData(std::map<std::string, Variant>& members,
                           SerializerCache& cache) override;

    ObjectInfo objectInfo;
    std::unique_ptr<tflite::FlatBufferModel> model;
    std::unique_ptr<tflite::Interpreter> interpreter;  // built from `model`
    // The network's bytes when it was built from stored data; `model` reads them in place.
    std::vector<unsigned char> modelBuffer;
    // The outputs have the input's width and height: a per-pixel layout recognize does not decode.
    bool spatialOutputs = false;

private:
    // Builds the network from stored bytes when there is none yet (see the stored form).
    void adoptStoredNetwork(std::vector<unsigned char> bytes);
    // Whether the interpreter's tensors are what recognize reads.
    bool interpreterUsable() const;
};

}  // namespace ostrel
