#pragma once

// Counts the GL and EGL calls a piece of work makes on the calling thread and the thread's
// processor time spent inside them (CLOCK_THREAD_CPUTIME_ID, from entry to return). On llvmpipe
// that inside time is the driver's: its state validation, shader compiles and the kernel cost of
// waking its rasterising threads at every flush, none of which says anything about a device.
// Linking gl_call_meter.cpp into a benchmark interposes the entry points; until start() they only
// forward (one thread-local test per call). One thread meters at a time per start/stop pair;
// other threads' calls are never counted.
#include <cstdint>
#include <map>
#include <string>

namespace norvaso::bench {

struct GlCallTally {
    std::uint64_t calls = 0;
    std::map<std::string, std::uint64_t> callsByEntry;  // entry points called at least once
    // Including about one clock read per call (see clockReadSeconds()).
    double threadCpuInsideSeconds = 0.0;
};

class GlCallMeter {
public:
    // Starts counting this thread's calls from zero.
    static void start();
    // Stops and returns what this thread called since start().
    static GlCallTally stop();
    // The processor time of one read of the thread clock. A metered call reads it twice and so
    // adds about one read to the time inside the call and one to the time around it.
    static double clockReadSeconds();
};

}  // namespace norvaso::bench
