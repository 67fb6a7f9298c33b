#pragma once

#include <functional>

// Runs work on the main thread.
class NVThreadCoordinator {
  public:
    // On the main thread `block` runs inline, whatever the mode. Elsewhere mode 1 queues it on
    // the main queue and returns; mode 0 (and any other) waits until the main thread ran it, so
    // a caller holding a lock the main thread needs must use mode 1.
    static void performBlockOnMainThread(std::function<void()> block, int mode);
};
