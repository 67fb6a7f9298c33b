#pragma once

#include <array>
#include <memory>

namespace norvaso::sdk {

// Base of the values in which device sensors reach the runtime and the scene.
class SensorEvent {
public:
    enum SensorEventType : int {
        DeviceRotation = 0,
        DeviceOrientation = 1,
        Acceleration = 2,
        Heading = 3,
    };

    virtual ~SensorEvent() = default;

    int getEventType() const { return eventType_; }

protected:
    explicit SensorEvent(int eventType) : eventType_(eventType) {}
    SensorEvent(const SensorEvent&) = default;
    SensorEvent& operator=(const SensorEvent&) = default;

private:
    int eventType_;
};

// A 4x4 rotation matrix in the layout of Matrix4 (column-major), held in an array of 16 floats
// that the producer and every copy share; the array goes with its last holder.
struct DeviceMotionData {
    std::shared_ptr<float[]> matrix;

    explicit DeviceMotionData(std::shared_ptr<float[]> values) : matrix(std::move(values)) {}
    // Copies the 16 values into a new shared array.
    static DeviceMotionData copyOf(const float* values);

    const float* get() const { return matrix.get(); }
};

class DeviceRotationEvent : public SensorEvent {
public:
    explicit DeviceRotationEvent(DeviceMotionData data)
        : SensorEvent(DeviceRotation), data_(std::move(data)) {}
    const DeviceMotionData& getDeviceMotionData() const { return data_; }

private:
    DeviceMotionData data_;
};

class DeviceOrientationEvent : public SensorEvent {
public:
    explicit DeviceOrientationEvent(DeviceMotionData data)
        : SensorEvent(DeviceOrientation), data_(std::move(data)) {}
    const DeviceMotionData& getDeviceMotionData() const { return data_; }

private:
    DeviceMotionData data_;
};

// x, y, z.
struct AccelerationData {
    std::array<double, 3> values{};
};

class AccelerationEvent : public SensorEvent {
public:
    explicit AccelerationEvent(const AccelerationData& data)
        : SensorEvent(Acceleration), data_(data) {}
    // The first of the three values.
    const double* getAccelerationData() const { return data_.values.data(); }

private:
    AccelerationData data_;
};

// Five values: the first three are a vector; the fourth minus the fifth is the heading in
// degrees.
struct HeadingData {
    std::array<double, 5> values{};
};

class HeadingEvent : public SensorEvent {
public:
    explicit HeadingEvent(const HeadingData& data) : SensorEvent(Heading), data_(data) {}
    // The first of the five values.
    const double* getHeadingData() const { return data_.values.data(); }

private:
    HeadingData data_;
};

}  // namespace norvaso::sdk
