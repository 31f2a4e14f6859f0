#pragma once
// A kernel that reaches up into the engine: against the arrows.
#include "audio/engine/engine.h"
