// Hostile bytes read as a stored camera model through the binary stream, by template (the stored
// shape and the camera's current values) and as events; the loaded camera then maps points, so
// that the lens rebuilt from whatever was stored runs too.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "vision/base/binary_input_stream.h"
#include "vision/compute/camera/camera_model.h"

namespace {

void use(const ostrel::CameraModel_<float>& camera) {
    TooN::Vector<2, float> normalised, pixel;
    camera.unprojectPt(TooN::makeVector(10.0f, 20.0f), normalised);
    camera.projectPt(normalised, pixel);
    ostrel::CameraModel_<float> rescaled;
    rescaled.setupCameraFromModel(320, 240, camera);
}

ostrel::CameraModel_<float> fieldOfViewCamera() {
    ostrel::CameraModel_<float> camera;
    camera.setupCameraFOV(640, 480, 60.0f);
    return camera;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    using Mode = ostrel::DeserializerStream::LoadMode;
    for (Mode mode : {Mode::CurrentValues, Mode::NoTemplate}) {
        std::istringstream in(bytes);
        ostrel::BinaryInputStream stream(in);
        ostrel::CameraModel_<float> camera = fieldOfViewCamera();
        stream(mode) >> camera;
        use(camera);
    }
    {
        std::istringstream in(bytes);
        ostrel::BinaryInputStream stream(in);
        ostrel::CameraModel_<float> camera = fieldOfViewCamera();
        camera << stream;
        use(camera);
    }
    return 0;
}
