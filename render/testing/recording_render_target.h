#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "render/platform/loop/render_target.h"

namespace norvaso::render::testing {

// A render target that records what a driver asks of it, for driver tests without a GPU.
// setLayer makes it usable when the layer has a non-empty size (as the OpenGL ES target does),
// unless told to stay unusable. begin() can hold a frame until the test releases it.
//
// Threads: any; the log is guarded.
class RecordingRenderTarget : public NVRenderTarget {
  public:
    struct Call {
        std::string name;
        std::thread::id thread;
        std::shared_ptr<quartzcore::CALayer> layer;  // setLayer's argument
        bool flag = false;                           // pauseRendering's argument
    };

    void setupBasis() override { record("setupBasis"); }
    void setLayer(const std::shared_ptr<quartzcore::CALayer>& layer) override;
    bool setup(const std::shared_ptr<quartzcore::CALayer>& layer) override;
    void begin() override;
    void end() override { record("end"); }
    void present() override;
    void clear() override;
    void enableBasis() override { record("enableBasis"); }
    void disableBasis() override { record("disableBasis"); }
    void pauseRendering(bool suspendOnly) override;
    void captureImage(ImageHandler handler) override;
    bool isUsable() const override;
    void setIsUsable(bool usable) override;

    // Whether setLayer with a non-empty layer makes the target usable (default true).
    void setBecomesUsableOnLayer(bool value);
    // Records a call made by the test itself (a block's run), so orders can be checked.
    void note(const std::string& name) { record(name); }

    std::vector<Call> calls() const;
    std::vector<std::string> names() const;
    std::size_t count(const std::string& name) const;
    void clearCalls();

    // While held, each begin() waits until releaseFrame(). waitForHeldFrame() returns once a
    // frame waits there (false on timeout).
    void holdFrames(bool hold);
    bool waitForHeldFrame(std::chrono::milliseconds timeout);
    void releaseFrame();
    // Frames between begin and present at the same time, at most, since the start.
    int mostFramesAtOnce() const;
    std::size_t presents() const;

  private:
    void record(const std::string& name, std::shared_ptr<quartzcore::CALayer> layer = nullptr,
                bool flag = false);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Call> calls_;
    bool usable_ = false;
    bool becomesUsableOnLayer_ = true;
    bool hold_ = false;
    int waiting_ = 0;
    int releases_ = 0;
    int inFrame_ = 0;
    int mostAtOnce_ = 0;
    std::size_t presents_ = 0;
};

}  // namespace norvaso::render::testing
