#pragma once

// The fuzz entry points linked into the one replay binary of the test build, by name. Each entry
// point registers itself during static initialisation (before main); reading happens in main.

#include <cstddef>
#include <cstdint>

namespace norvaso::fuzz {

using ReplayEntry = int (*)(const uint8_t* data, size_t size);

// Adds `entry` under `name`; returns true (a value to initialise a static with).
bool registerReplayTarget(const char* name, ReplayEntry entry);

// The entry registered under `name`, or nullptr when none is.
ReplayEntry findReplayTarget(const char* name);

}  // namespace norvaso::fuzz
