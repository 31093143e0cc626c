/*
 * Holds the single definition of the shared settings pointer, initially null.
 */
#include "core/objects/ObjectSettings.h"

const TObjectSettings* ObjectSettings = nullptr;
