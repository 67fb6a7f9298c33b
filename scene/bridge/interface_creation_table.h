#pragma once

#include "scene/core/interface_receptionist.h"

namespace norvaso::sdk_core {

// The engine's interface objects in the order the dispatcher creates them, each under its
// short name: the rows of every interface the engine has so far.
InterfaceCreationTable quorvelInterfaceCreationTable();

}  // namespace norvaso::sdk_core
