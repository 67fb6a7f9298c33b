#pragma once

namespace norvaso::testing {

// The number of allocations made through the global allocation functions since the process
// started. Only binaries that link norvaso_testsupport_allocation_counter have it: that library
// replaces operator new and delete for the whole binary, so link it into a test binary of its own.
long allocationCount();

}  // namespace norvaso::testing
