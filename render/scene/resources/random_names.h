#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace norvaso::sdk_render_core {

// One draw of a random device: a 32-bit value.
using RandomDraw = std::function<std::uint32_t()>;
// Opens a random device; an empty draw when it cannot be opened.
using RandomDeviceOpener = std::function<RandomDraw()>;

// Opens the device in place: "/dev/urandom" unless a test put another opener in place. Empty
// when the device cannot be opened (never throws).
RandomDraw openRandomDevice();
// Puts `opener` in place (empty: "/dev/urandom"). Tests seed it; set while no frame runs.
void setRandomDeviceOpener(RandomDeviceOpener opener);

// A draw uniformly from lo to hi inclusive, straight from `draw`.
std::uint32_t uniformFromDevice(const RandomDraw& draw, std::uint32_t lo, std::uint32_t hi);

// Makes between 1 and 1000 GL objects with `create` (a count drawn from a twister seeded from
// the device) and shuffles them with draws from the device, so that the name taken (the first)
// is not the first the driver handed out. Empty when the device cannot be opened (nothing made)
// or a creation answered 0 (every name made so far handed to `destroy`).
std::optional<std::vector<std::uint32_t>> reserveShuffledNames(const std::function<std::uint32_t()>& create,
                                                               const std::function<void(std::uint32_t)>& destroy);

}  // namespace norvaso::sdk_render_core
