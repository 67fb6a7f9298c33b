#pragma once

#include <atomic>

#include "scene/core/quorvel_engine.h"
#include "scene/core/thread_tag.h"

namespace norvaso::sdk_core {

// The engine lock over one frame of a tracker's reports. The tracking layer hands a frame's
// reports in one run on its thread, between the frame's start and its end: taking the engine
// lock once for that run, instead of once per report, spares a lock and an unlock per target
// every frame. A report made inside the run takes no further level, so the run holds exactly
// one: an event sent from a report gives the lock up entirely while the platform runs, as it did
// with the report's own level (another thread's request may then run, and the run goes on once
// the lock is back). A report outside a run (a loss reported while a request disables the
// tracker) takes its own level, as before.
class FrameEngineLock {
public:
    explicit FrameEngineLock(QuorvelEngine& engine) : engine_(engine) {}
    ~FrameEngineLock() { end(); }
    FrameEngineLock(const FrameEngineLock&) = delete;
    FrameEngineLock& operator=(const FrameEngineLock&) = delete;

    // The frame's start, on the reporting thread. A start without the end of the one before
    // keeps the level it holds.
    void begin() {
        if (heldHere()) {
            return;
        }
        engine_.lockEngine();
        holder_.store(currentThreadTag(), std::memory_order_relaxed);
    }

    // The frame's end: gives the run's level back. Nothing on another thread, or without a start.
    void end() {
        if (!heldHere()) {
            return;
        }
        holder_.store(nullptr, std::memory_order_relaxed);
        engine_.unlockEngine();
    }

    // The calling thread is inside a run. Only that thread ever stores its own tag here.
    bool heldHere() const { return holder_.load(std::memory_order_relaxed) == currentThreadTag(); }

    // A report's lock: the run's level when the report is part of a run, a level of its own
    // otherwise.
    class ReportGuard {
    public:
        explicit ReportGuard(FrameEngineLock& frame) : engine_(frame.engine_), own_(!frame.heldHere()) {
            if (own_) {
                engine_.lockEngine();
            }
        }
        ~ReportGuard() {
            if (own_) {
                engine_.unlockEngine();
            }
        }
        ReportGuard(const ReportGuard&) = delete;
        ReportGuard& operator=(const ReportGuard&) = delete;

    private:
        QuorvelEngine& engine_;
        bool own_;
    };

private:
    QuorvelEngine& engine_;
    std::atomic<const void*> holder_{nullptr};
};

}  // namespace norvaso::sdk_core
