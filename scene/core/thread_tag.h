#pragma once

namespace norvaso::sdk_core {

// Tells threads apart by the address of a thread-local of each, read with no call (the standard
// thread id is a call into the threads library), for the locks that the frame takes per report
// or per location update and that must know whether the calling thread already holds them. A
// thread's address can pass to a thread started after it ended, as thread ids can: no thread
// ends while holding such a lock.
inline const void* currentThreadTag() {
    thread_local const char tag = 0;
    return &tag;
}

}  // namespace norvaso::sdk_core
