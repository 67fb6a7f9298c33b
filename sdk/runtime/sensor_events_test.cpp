#include "sdk/runtime/sensor_events.h"

#include <gtest/gtest.h>

#include "sdk/foundation/matrix4.h"

namespace norvaso::sdk {
namespace {

TEST(SensorEventsTest, EachEventCarriesItsTypeAndPayload) {
    Matrix4 rotation;
    rotation.rotateZ(30.0f);
    const DeviceMotionData data = DeviceMotionData::copyOf(rotation.get());
    const DeviceRotationEvent rotationEvent(data);
    const DeviceOrientationEvent orientationEvent(data);
    const AccelerationEvent acceleration(AccelerationData{{0.1, -9.8, 0.3}});
    const HeadingEvent heading(HeadingData{{1.0, 2.0, 3.0, 370.0, 10.0}});

    const SensorEvent* events[] = {&rotationEvent, &orientationEvent, &acceleration, &heading};
    for (int type = 0; type < 4; ++type) EXPECT_EQ(events[type]->getEventType(), type);

    EXPECT_EQ(Matrix4(rotationEvent.getDeviceMotionData().get()), rotation);
    EXPECT_EQ(acceleration.getAccelerationData()[1], -9.8);
    EXPECT_EQ(heading.getHeadingData()[3] - heading.getHeadingData()[4], 360.0);
}

TEST(SensorEventsTest, CopiesShareTheMotionMatrix) {
    DeviceRotationEvent original(DeviceMotionData::copyOf(Matrix4().get()));
    const DeviceRotationEvent copy = original;
    const DeviceOrientationEvent orientation(copy.getDeviceMotionData());
    EXPECT_EQ(copy.getDeviceMotionData().get(), original.getDeviceMotionData().get());
    EXPECT_EQ(orientation.getDeviceMotionData().get(), original.getDeviceMotionData().get());
    original.getDeviceMotionData().matrix[12] = 4.0f;
    EXPECT_EQ(copy.getDeviceMotionData().get()[12], 4.0f);
    EXPECT_EQ(original.getDeviceMotionData().matrix.use_count(), 3);
}

}  // namespace
}  // namespace norvaso::sdk
