#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace norvaso::sdk_core {

// The creations waiting on the engine's event queue, by the id the world gave the object, from
// the moment they are queued until they have finished running in the frame's drain (a creation
// may give the engine lock up while it runs, and a request may come in that gap). A world that
// destroys such an id asks for the destroy to follow the last creation of that id queued
// before it, so that its calls take effect in the order it made them.
//
// Threads: any. The mutex is a leaf: nothing else is locked under it, so it may be taken with
// or without the engine lock.
class QueuedCreations {
public:
    using Ticket = uint64_t;

    // Notes a creation of `id` queued now; its ticket names it in finish().
    Ticket add(long id);
    // Has the last creation of `id` not yet finished followed by a destroy. False, and nothing
    // noted, when no creation of `id` is waiting.
    bool destroyAfterLast(long id);
    // The same for every id with a waiting creation (the world destroys all its objects).
    void destroyAfterEachLast();
    // The creation has run: forgets it and answers whether a destroy of its id follows it.
    bool finish(long id, Ticket ticket);

private:
    struct Creation {
        Ticket ticket;
        bool destroyAfter;
    };

    std::mutex mutex_;
    Ticket nextTicket_ = 0;
    // Per id, in the order queued.
    std::unordered_map<long, std::vector<Creation>> waiting_;
};

}  // namespace norvaso::sdk_core
