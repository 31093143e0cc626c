// A worker thread's signal or call to the main thread.
//
// Both travel as an event through Qt's queue, whose lock the thread checker
// cannot see (Qt is not built with it): the event and the queue's list,
// written by the worker and freed or moved by the main thread, look
// unordered to it. Every such signal or call is sent through these
// functions, so that the checker's suppressions (tests/tsan.supp) name the
// place where a thread of ours enters Qt's queue, and nothing else of ours.
#pragma once

#include <QMetaObject>
#include <QObject>

#include <utility>

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#include <sanitizer/tsan_interface.h>
#define VORANT_THREAD_CHECKED 1
#endif
#endif

// Only for signals without arguments whose every connection is queued (a
// slot run directly would run inside it, unchecked).
template <class Sender>
void SignalMainThread(Sender* sender, void (Sender::*signal)())
{
    (sender->*signal)();
}

namespace mainthreadsignal {

// Not inlined: the checker names the caller of the function that enters Qt,
// so SignalMainThread shows in its reports only when it does not enter Qt
// itself.
template <class Call>
[[gnu::noinline]] void Queue(QObject* receiver, Call&& call)
{
    QMetaObject::invokeMethod(receiver, std::forward<Call>(call), Qt::QueuedConnection);
}

} // namespace mainthreadsignal

// Runs `call` later on the thread of `receiver`. What `call` carries is
// copied when the caller makes it, outside this function. The checked build
// tells the checker that what the caller did before is the call's to read,
// as Qt's queue makes it.
template <class Call>
void SignalMainThread(QObject* receiver, Call&& call)
{
#ifdef VORANT_THREAD_CHECKED
    __tsan_release(receiver);
    mainthreadsignal::Queue(receiver, [receiver, call = std::forward<Call>(call)]() mutable {
        __tsan_acquire(receiver);
        call();
    });
#else
    mainthreadsignal::Queue(receiver, std::forward<Call>(call));
#endif
}
