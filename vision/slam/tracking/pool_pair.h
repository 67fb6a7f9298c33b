#pragma once

// Two pieces of work of one initialiser run at once: the first as a task of the compute engine's
// pool (high queue) under the initialiser's owner id, the second on the calling thread; the call
// returns once both have run. A first task still waiting in the queue when the second is done is
// taken back and run on the calling thread, and one that a stopped pool dropped is run there too,
// so both always run exactly once and every capture may live on the caller's frame.
//
// `taskType` marks the task so that taking it back takes no other's: each owner passes a type of
// its own (initialiserTaskType).

#include <cstdint>
#include <functional>

namespace ostrel {

// A task type of the owner's own, derived from its id.
std::int32_t initialiserTaskType(long ownerId);

void runPairOnPool(long ownerId, std::int32_t taskType, const char* name, const std::function<void()>& first,
                   const std::function<void()>& second);

}  // namespace ostrel
