// The wire and smart wire modes through the mouse handler.
#include "ModeTestSupport.h"

#include "core/modes/ModeWire.h"

using namespace modetest;
