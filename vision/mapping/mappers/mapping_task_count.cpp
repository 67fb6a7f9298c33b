#include "vision/mapping/mappers/mapping_task_count.h"

#include <atomic>

namespace ostrel {

namespace {
std::atomic<int> g_outstanding{0};
}  // namespace

MappingTaskTicket::MappingTaskTicket() { g_outstanding.fetch_add(1, std::memory_order_acq_rel); }

MappingTaskTicket::~MappingTaskTicket() { g_outstanding.fetch_sub(1, std::memory_order_acq_rel); }

int MappingTaskTicket::outstanding() { return g_outstanding.load(std::memory_order_acquire); }

}  // namespace ostrel
