#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ios/base/queue_manager.h"
#include "platform/shims/foundation/bundle.h"
#include "platform/shims/uikit/uikit.h"

namespace norvaso::ios {

// What the media services tell the engine about sounds (the engine's audio interface).
class NVAudioEngineInterface {
  public:
    virtual ~NVAudioEngineInterface() = default;
    virtual void finishedLoading(const std::string& url) = 0;
    virtual void error(const std::string& url, const std::string& message) = 0;
    virtual void finishedPlaying(std::int64_t soundId) = 0;
};

// What the media services tell the engine about video drawables (the engine's video drawable
// interface); each call takes the engine lock itself and ignores unknown ids.
class NVVideoEngineInterface {
  public:
    virtual ~NVVideoEngineInterface() = default;
    // `transform`: 16 floats, column by column, mapping the corner texture coordinates.
    virtual void updateVideoTextureId(std::int64_t drawableId, std::uint32_t textureName,
                                      float aspectRatio, const std::array<float, 16>& transform) = 0;
    virtual void loaded(std::int64_t drawableId) = 0;
    virtual void playbackStarted(std::int64_t drawableId) = 0;
    virtual void finishedPlaying(std::int64_t drawableId) = 0;
    virtual void error(std::int64_t drawableId, const std::string& message) = 0;
};

// The narrow view of the AR view manager the media services need: its engine's audio interface,
// the main thread, and its running state.
//
// Threads: any.
class NVMediaManagerLink {
  public:
    virtual ~NVMediaManagerLink() = default;
    // Null while there is no engine.
    virtual std::shared_ptr<NVAudioEngineInterface> audioInterface() = 0;
    virtual std::shared_ptr<NVVideoEngineInterface> videoInterface() { return nullptr; }
    // The view's registry of named queues; null where the view has none.
    virtual std::shared_ptr<NVACSGCDQueueManager> gcdQueueManager() { return nullptr; }
    // Runs `block` on the main thread and returns when it ran.
    virtual void runOnMainThreadSync(const std::function<void()>& block) = 0;
    virtual bool isRunning() = 0;
    virtual void stop() = 0;

    // The view delegate's answers; none where the delegate does not answer.
    virtual std::optional<bool> presentViewController(
        const std::shared_ptr<uikit::UIViewController>&) {
        return std::nullopt;
    }
    virtual std::shared_ptr<uikit::UIViewController> presentingViewController() { return nullptr; }
    virtual void willPresentViewController(const std::shared_ptr<uikit::UIViewController>&,
                                           const std::shared_ptr<uikit::UIViewController>&) {}
    virtual std::optional<bool> shouldPresentViewControllerAnimated(
        const std::shared_ptr<uikit::UIViewController>&) {
        return std::nullopt;
    }
    virtual void didPresentViewController(const std::shared_ptr<uikit::UIViewController>&,
                                          const std::shared_ptr<uikit::UIViewController>&) {}
    // The application's top-most presented controller.
    virtual std::shared_ptr<uikit::UIViewController> topMostPresentedViewController() {
        return nullptr;
    }
    // The application's bundle, for videos given as resource paths.
    virtual std::optional<foundation::Bundle> mainBundle() { return std::nullopt; }
};

}  // namespace norvaso::ios
