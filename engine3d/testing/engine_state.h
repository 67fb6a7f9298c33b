#pragma once

namespace gameplay::testkit {

// Puts the engine's process-wide state back as the library starts it, so that tests never
// depend on their order: the file system's resource path ("./"), asset path (empty), aliases
// (none) and confinement root (none); the logger's levels (enabled, no destination); the GL
// table (the driver's) and the last GL error; the game instance, the clock (monotonic) and the
// game loop's clock statics; the transforms' notification suspension (none) and pending list;
// the texture cache and the current-texture record; the default state block; the default and
// current framebuffers and the lists of framebuffers, render targets and depth-stencil
// targets; the effect cache and the current effect; the cache of vertex attribute bindings and
// the device's attribute slot count. Live engine objects are forgotten, not freed: a test
// releases what it made.
void resetEngineState();

}  // namespace gameplay::testkit
