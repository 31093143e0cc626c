// A stretch of code whose reads and writes the thread checker does not
// record, for code that touches only memory a library owns and hands over
// between its threads behind its own locks, which the checker cannot see
// (Qt is not built with it). Keep the stretch to that library's memory: our
// own is checked whole. Other builds compile it away.
#pragma once

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VORANT_THREAD_CHECKED 1
// The checker's own annotations (its runtime defines them).
extern "C" void AnnotateIgnoreReadsBegin(const char* file, int line);
extern "C" void AnnotateIgnoreWritesBegin(const char* file, int line);
extern "C" void AnnotateIgnoreReadsEnd(const char* file, int line);
extern "C" void AnnotateIgnoreWritesEnd(const char* file, int line);
#endif
#endif

class TUncheckedAccess {
public:
#ifdef VORANT_THREAD_CHECKED
    TUncheckedAccess()
    {
        AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
        AnnotateIgnoreWritesBegin(__FILE__, __LINE__);
    }
    ~TUncheckedAccess()
    {
        AnnotateIgnoreWritesEnd(__FILE__, __LINE__);
        AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
    }
#else
    // Made by hand, so that a scope holding one is no unused variable.
    TUncheckedAccess() {}
    ~TUncheckedAccess() {}
#endif
    TUncheckedAccess(const TUncheckedAccess&) = delete;
    TUncheckedAccess& operator=(const TUncheckedAccess&) = delete;
};
