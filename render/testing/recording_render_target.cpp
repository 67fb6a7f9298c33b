#include "render/testing/recording_render_target.h"

#include <algorithm>

namespace norvaso::render::testing {

void RecordingRenderTarget::record(const std::string& name, std::shared_ptr<quartzcore::CALayer> layer,
                                   bool flag) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(Call{name, std::this_thread::get_id(), std::move(layer), flag});
}

void RecordingRenderTarget::setLayer(const std::shared_ptr<quartzcore::CALayer>& layer) {
    record("setLayer", layer);
    const bool sized = layer && layer->bounds().size.width > 0 && layer->bounds().size.height > 0;
    std::lock_guard<std::mutex> lock(mutex_);
    usable_ = sized && becomesUsableOnLayer_;
}

bool RecordingRenderTarget::setup(const std::shared_ptr<quartzcore::CALayer>& layer) {
    record("setup", layer);
    return true;
}

void RecordingRenderTarget::begin() {
    record("begin");
    std::unique_lock<std::mutex> lock(mutex_);
    mostAtOnce_ = std::max(mostAtOnce_, ++inFrame_);
    if (!hold_) return;
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return releases_ > 0 || !hold_; });
    if (releases_ > 0) --releases_;
    --waiting_;
}

void RecordingRenderTarget::present() {
    record("present");
    std::lock_guard<std::mutex> lock(mutex_);
    --inFrame_;
    ++presents_;
}

void RecordingRenderTarget::clear() {
    record("clear");
    std::lock_guard<std::mutex> lock(mutex_);
    usable_ = false;
}

void RecordingRenderTarget::pauseRendering(bool suspendOnly) {
    record("pauseRendering", nullptr, suspendOnly);
}

void RecordingRenderTarget::captureImage(ImageHandler) {
    record("captureImage");
}

bool RecordingRenderTarget::isUsable() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return usable_;
}

void RecordingRenderTarget::setIsUsable(bool usable) {
    std::lock_guard<std::mutex> lock(mutex_);
    usable_ = usable;
}

void RecordingRenderTarget::setBecomesUsableOnLayer(bool value) {
    std::lock_guard<std::mutex> lock(mutex_);
    becomesUsableOnLayer_ = value;
}

std::vector<RecordingRenderTarget::Call> RecordingRenderTarget::calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

std::vector<std::string> RecordingRenderTarget::names() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> result;
    for (const Call& call : calls_) result.push_back(call.name);
    return result;
}

std::size_t RecordingRenderTarget::count(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<std::size_t>(std::count_if(
        calls_.begin(), calls_.end(), [&](const Call& call) { return call.name == name; }));
}

void RecordingRenderTarget::clearCalls() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
}

void RecordingRenderTarget::holdFrames(bool hold) {
    std::lock_guard<std::mutex> lock(mutex_);
    hold_ = hold;
    changed_.notify_all();
}

bool RecordingRenderTarget::waitForHeldFrame(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return waiting_ > 0; });
}

void RecordingRenderTarget::releaseFrame() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++releases_;
    changed_.notify_all();
}

int RecordingRenderTarget::mostFramesAtOnce() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return mostAtOnce_;
}

std::size_t RecordingRenderTarget::presents() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return presents_;
}

}  // namespace norvaso::render::testing
