#pragma once

#include <atomic>
#include <functional>
#include <mutex>

#include "sdk/runtime/observable_parameter.h"

namespace norvaso::universal_sdk {

// The id of the last camera frame that tracking has processed. The computer vision service
// writes it during an update; the handlers hear of it once, at the start of the next update
// (evaluate), with the last id written, however often it was written in between.
class TrackingParametersInternal {
public:
    TrackingParametersInternal();

    // Stores the id and marks it changed; no handler runs here.
    void setProcessedFrameId(long id);
    long getProcessedFrameId() const;
    // When an id was set since the last evaluation, calls every handler once with the last one.
    // The handlers run after the lock is released, so they may read or set this object.
    void evaluate();
    // The new handler is called at once with the current id (-1 before the first frame).
    void addProcessedFrameIdChangedHandler(unsigned long id, std::function<void(long)> handler);
    void removeProcessedFrameIdChangedHandler(unsigned long id);

private:
    mutable std::mutex mutex_;  // guards changed_ together with the stored id
    bool changed_ = false;
    common_code::ObservableParameter<long> processedFrameId_;
    // The id last stored, written under mutex_ with it: the render thread reads it every frame,
    // and two mutexes taken and released for one number cost more than the rest of the frame's
    // bookkeeping.
    std::atomic<long> lastProcessedFrameId_{-1L};
};

}  // namespace norvaso::universal_sdk
