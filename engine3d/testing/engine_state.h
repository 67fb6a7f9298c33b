#pragma once

namespace gameplay::testkit {

// Puts the engine's process-wide state back as the library starts it, so that tests never
// depend on their order: the file system's resource path ("./"), asset path (empty), aliases
// (none) and confinement root (none), and the logger's levels (enabled, no destination). The
// engine's later parts add their own state here.
void resetEngineState();

}  // namespace gameplay::testkit
