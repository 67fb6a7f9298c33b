#include "sdk/foundation/mem_alloc.h"

#include <cstdlib>

namespace norvaso::common_code {

void* MemAlloc(std::size_t size, const char* /*tag*/) { return std::calloc(size, 1); }

void MemFree(void* memory) { std::free(memory); }

}  // namespace norvaso::common_code
