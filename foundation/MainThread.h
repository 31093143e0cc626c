// Whether the calling thread is the program's main thread.
#pragma once

// True on the main thread, and on every thread before an application object
// exists. Allocates nothing: asking Qt for the current thread object makes
// one on a thread Qt did not start, which a worker short of memory cannot.
bool OnMainThread();
