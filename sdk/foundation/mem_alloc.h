#pragma once

#include <cstddef>

namespace norvaso::common_code {

// Zero-filled memory, or null when the allocation fails. The tag is for the reader only.
void* MemAlloc(std::size_t size, const char* tag);
// Releases memory from MemAlloc; null is ignored.
void MemFree(void* memory);

}  // namespace norvaso::common_code
