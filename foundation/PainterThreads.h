// The threads Qt's painter spreads its work over, made while there is room.
#pragma once

// Starts every thread of the global pool and keeps them for the whole run.
// Called once, after the application object is made and before anything
// paints.
void KeepPainterThreads();
