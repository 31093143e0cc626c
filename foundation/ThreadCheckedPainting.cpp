// Only in the ThreadSanitizer build (./build.sh tsan). Qt's painter spreads
// big fills, scaled and smoothed draws, image brushes and format conversions
// over the threads of the global pool, through QThreadPool::start with a
// function, and waits for them behind a semaphore the checker cannot see
// (Qt is not built with it). Seen on the pool, every byte the painter
// touches in a picture of ours would look unordered against the thread that
// paints; unseen, a race of ours through the painter would pass. A limit of
// the pool's threads does not help: the pool always keeps at least one.
//
// So in this build the program's own definition of that entry runs the
// function at once on the calling thread, as the painter would if the pool
// had no thread to spare, and the checker judges the painter's work by the
// order of the thread that paints. The painter is the one caller of this
// entry in Qt's libraries; none of ours calls it.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)

#include <QCoreApplication>
#include <QThreadPool>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <utility>

void QThreadPool::start(std::function<void()> functionToRun, int /*priority*/)
{
    if (functionToRun)
        std::move(functionToRun)();
}

namespace {

// The painter's calls reach this definition only when the program finds it
// before Qt's own; a checked run that would judge the pool's work unseen
// stops at once instead.
void CheckPoolEntry()
{
    // The first definition in the program's search order, the one Qt's
    // libraries bind to.
    void* found = dlsym(RTLD_DEFAULT, "_ZN11QThreadPool5startESt8functionIFvvEEi");
    Dl_info where{};
    if (!found || !dladdr(found, &where) || !where.dli_fname || std::strstr(where.dli_fname, "libQt6Core")) {
        std::fprintf(stderr, "The checked build's pool entry is not the one the painter calls: %s\n",
                     found && where.dli_fname ? where.dli_fname : "not found");
        std::abort();
    }
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(CheckPoolEntry)

#endif
#endif
