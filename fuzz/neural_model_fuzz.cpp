// Hostile bytes as a neural network: the stored "tfmodelbuffer" of a neural object model and the
// runtime seam directly. Whatever passes the checks is built by the runtime, allocated and run on
// a zero input; nothing may crash, hang or allocate past the tensor bounds.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "vision/base/serializer_cache.h"
#include "vision/base/variant_convert.h"
#include "vision/neural/network_runtime.h"
#include "vision/neural/tf_model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Work bounded well above the seeds and low enough that every run the checks let through
    // ends within the fuzzer's time limit on the sanitised reference backend.
    static const bool bounded = (ostrel::tflite::setMaxNetworkMultiplyAdds(std::int64_t{1} << 24), true);
    (void)bounded;
    {
        ostrel::SerializerCache cache;
        std::map<std::string, ostrel::Variant> members;
        ostrel::Variant::Convert<std::vector<unsigned char>>::VfromT(std::vector<unsigned char>(data, data + size),
                                                                     members["tfmodelbuffer"], cache);
        ostrel::TFModel model;
        model.fromCompositeData(members, cache);
        if (model.interpreter && model.interpreter->Invoke()) {
            // A usable network's first output holds every decoded point.
            const float* points = model.interpreter->typedOutputFloat(0);
            volatile float sink = 0;
            if (points && !model.spatialOutputs) {
                for (std::int64_t i = 0; i < 2LL * model.objectInfo.numClasses * model.objectInfo.numKeypoints; ++i) {
                    sink = sink + points[i];
                }
            }
        }
    }
    const auto network = ostrel::tflite::FlatBufferModel::BuildFromBuffer(data, size);
    if (!network) return 0;
    const auto interpreter = ostrel::tflite::Interpreter::build(*network);
    if (interpreter && interpreter->AllocateTensors()) interpreter->Invoke();
    return 0;
}
