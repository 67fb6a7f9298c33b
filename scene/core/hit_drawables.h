#pragma once

// The hit list type belongs to the renderer, which finds the hits; one definition for both.
#include "render/scene/core/hit_drawables.h"
