// The passes that complete a layout after its records were read (bounds,
// layers, the drawing lists of its first frame) run on the main thread and
// take seconds on a file of millions of shapes. The load names a host for
// them while they run; a walk that may be long tells it how far it is, and
// the host shows that and lets the user interface do its work now and then.
// Walks on worker threads never call it: the user interface must not run
// while threads change the layout.
#pragma once

#include <cstdint>

class TPassProgress {
public:
    virtual ~TPassProgress() = default;
    // `done` of `total` units of the pass under way. Called often: the host
    // decides by its clock whether anything is shown.
    virtual void Step(uint64_t done, uint64_t total) = 0;
};

// The host of the passes under way, or null (main thread only).
TPassProgress* CurrentPassProgress();

// Names a host while it lives, and the previous one again after.
class TPassProgressScope {
public:
    explicit TPassProgressScope(TPassProgress* host);
    ~TPassProgressScope();
    TPassProgressScope(const TPassProgressScope&) = delete;
    TPassProgressScope& operator=(const TPassProgressScope&) = delete;

private:
    TPassProgress* previous_;
};

// Tells the host of the passes, when there is one, how far a walk is.
inline void PassStep(uint64_t done, uint64_t total)
{
    if (TPassProgress* host = CurrentPassProgress())
        host->Step(done, total);
}
