#pragma once

#include <functional>
#include <memory>

#include "app/quorvel_view_port.h"
#include "view/quorvel_view.h"

// The framework's AR view behind the application's port.
//
// Threads: the main thread.
class NVQuorvelViewAdapter : public NVQuorvelViewPort {
  public:
    // Takes a picture of the view and reports it to `events` (the host's screenshot service). As
    // the view's own service does, it may answer later: with the next frame drawn after the call.
    using ScreenshotService = std::function<void(NVQuorvelView& view, long captureMode, long saveMode,
                                                 unsigned long saveOptions, const Json::Value& context,
                                                 const std::shared_ptr<NVQuorvelViewEvents>& events)>;
    // None: the view's own screenshot service.
    static void setScreenshotService(ScreenshotService service);

    explicit NVQuorvelViewAdapter(std::shared_ptr<NVQuorvelView> view);
    ~NVQuorvelViewAdapter() override;

    NVQuorvelView& view() { return *view_; }
    const std::shared_ptr<NVQuorvelView>& viewHandle() const { return view_; }

    void start(const ConfigurationHandler& configurationHandler, Completion completion) override;
    void stop() override { view_->stop(); }
    bool isRunning() const override { return view_->isRunning(); }
    void setRequiredFeatures(std::uint64_t features) override { view_->requiredFeatures = features; }
    std::uint64_t requiredFeatures() const override { return view_->requiredFeatures; }
    std::shared_ptr<NVNavigation> loadQuorvelWorldFromURL(const std::optional<std::string>& url) override {
        return view_->loadQuorvelWorldFromURL(url);
    }
    void callJavaScript(const std::string& script) override { view_->callJavaScript(script); }
    void setUseInjectedLocation(bool use) override { view_->setUseInjectedLocation(use); }
    void injectLocation(double latitude, double longitude, double altitude, double accuracy) override {
        view_->injectLocation(latitude, longitude, altitude, accuracy);
    }
    void captureScreen(long captureMode, long saveMode, unsigned long saveOptions, const Json::Value& context) override;
    void setShouldRotate(bool rotate, long orientation) override { view_->setShouldRotate(rotate, orientation); }
    void setEvents(std::weak_ptr<NVQuorvelViewEvents> events) override;

  private:
    std::shared_ptr<NVQuorvelView> view_;
    std::shared_ptr<NVQuorvelViewDelegate> delegate_;
    std::shared_ptr<NVQuorvelViewDebugDelegate> debugDelegate_;
    std::shared_ptr<std::weak_ptr<NVQuorvelViewEvents>> events_;
};
