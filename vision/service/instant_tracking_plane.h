#pragma once

namespace ostrel {

// The pose of the plane instant tracking starts on, from a device pose taken from the motion
// sensors. `matrix`: 16 floats, a 4 x 4 matrix column by column whose upper 3 x 3 block is the
// device rotation and whose element (2, 3) is the height of the device above the plane; they
// are overwritten with the plane's pose row by row (the caller transposes to return to column
// order). `degrees` tilts the plane about its x axis. The plane's height is the device height
// divided by |cos(degrees - device roll)|: it becomes infinite, without an error, where that
// cosine is 0. The matrix's layout is not checked. Keeps no state; any thread.
void calculateInstantTrackingPlaneFromSensors(float* matrix, double degrees);

}  // namespace ostrel
