#pragma once

// How many key-frame additions, local bundle adjustments and bad-point removals of any mapper
// are queued or running in the process. A mapper refuses a new key frame while the count is
// not zero, so that mapping work of one map never piles up behind that of another on the
// pool's single mapping worker.
//
// A task holds one ticket from the moment it is made until its callable is destroyed (after it
// ran, or when the pool drops it unrun), so the count covers queued and running tasks alike.
// Thread-safe.

namespace ostrel {

class MappingTaskTicket {
public:
    MappingTaskTicket();
    ~MappingTaskTicket();
    MappingTaskTicket(const MappingTaskTicket&) = delete;
    MappingTaskTicket& operator=(const MappingTaskTicket&) = delete;

    // Tickets alive now.
    static int outstanding();
};

}  // namespace ostrel
