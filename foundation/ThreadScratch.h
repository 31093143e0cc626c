// A per-thread object reused from call to call, made on a thread's first use.
//
// A thread_local with a destructor registers that destructor on its first
// use in each thread, and the C library ends the process when the
// registration finds no memory. A thread key is made once for the process;
// its destructor runs at every thread's end with nothing to register, so
// first use in a thread short of memory fails as any allocation does.
#pragma once

#include <pthread.h>

#include <new>
#include <system_error>

// Tag tells apart the scratch objects of one type kept by different callers.
template <class Tag, class T>
T& ThreadScratch()
{
    static const pthread_key_t key = [] {
        pthread_key_t made;
        if (const int error = pthread_key_create(&made, [](void* p) { delete static_cast<T*>(p); }))
            throw std::system_error(error, std::generic_category(), "no thread key left");
        return made;
    }();
    if (void* held = pthread_getspecific(key))
        return *static_cast<T*>(held);
    T* made = new T();
    if (pthread_setspecific(key, made) != 0) {
        delete made;
        throw std::bad_alloc();
    }
    return *made;
}
