#include "platform/ios/base/thread_coordinator.h"

#include "platform/shims/dispatch/dispatch.h"

void NVThreadCoordinator::performBlockOnMainThread(std::function<void()> block, int mode) {
    using norvaso::dispatch::MainQueue;
    if (MainQueue::isMainThread()) {
        if (block) block();
        return;
    }
    if (mode == 1) {
        MainQueue::queue().async(std::move(block));
    } else {
        MainQueue::queue().sync(std::move(block));
    }
}
