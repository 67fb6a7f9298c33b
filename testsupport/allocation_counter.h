#pragma once

namespace norvaso::testing {

// The number of allocations made through the global allocation functions since the process
// started. Only binaries that link norvaso_testsupport_allocation_counter have it: that library
// replaces operator new and delete for the whole binary, so link it into a test binary of its own.
long allocationCount();
// The bytes live through those functions now, made the start of a new peak: measure a step as
// `before = restartHeapPeak(); step(); heapPeak() - before`.
long long restartHeapPeak();
// The most bytes live at once since the last restart.
long long heapPeak();

}  // namespace norvaso::testing
