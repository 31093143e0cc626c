// A worker thread's signal or call to the main thread.
//
// Both travel as an event through Qt's queue, whose lock the thread checker
// cannot see (Qt is not built with it). Every such call is sent through
// these functions, which tell the checker the order the queue makes, so
// that what the call does on the main thread is judged like any code of
// ours; the checker's suppressions (tests/tsan.supp) name only Qt's frames
// that handle the queue's own memory.
#pragma once

#include "foundation/UncheckedAccess.h"

#include <QMetaObject>
#include <QObject>

#include <utility>

#ifdef VORANT_THREAD_CHECKED
#include <sanitizer/tsan_interface.h>
#endif

namespace mainthreadsignal {

// Hands `post` to Qt's queue. In the checked build the sender's accesses
// inside it are not recorded: they touch only the queue's own memory (the
// event, the queue's list), which the main thread frees and moves behind
// the queue's lock, out of the checker's sight; what the call carries was
// copied before, and the call itself runs checked on the main thread.
template <class Post>
void Enqueue(Post&& post)
{
    const TUncheckedAccess unchecked;
    post();
}

} // namespace mainthreadsignal

// Only for signals without arguments whose every connection is queued: the
// slot runs on the receiver's thread, and nothing of ours is copied inside
// Qt, out of the checker's sight.
template <class Sender>
void SignalMainThread(Sender* sender, void (Sender::*signal)())
{
    mainthreadsignal::Enqueue([sender, signal] { (sender->*signal)(); });
}

// Runs `call` later on the thread of `receiver`. What `call` carries is
// copied when the caller makes it, outside this function. The checked build
// tells the checker that what the caller did before is the call's to read,
// as Qt's queue makes it.
template <class Call>
void SignalMainThread(QObject* receiver, Call&& call)
{
#ifdef VORANT_THREAD_CHECKED
    __tsan_release(receiver);
    auto checked = [receiver, call = std::forward<Call>(call)]() mutable {
        __tsan_acquire(receiver);
        call();
    };
    mainthreadsignal::Enqueue(
        [receiver, &checked] { QMetaObject::invokeMethod(receiver, std::move(checked), Qt::QueuedConnection); });
#else
    QMetaObject::invokeMethod(receiver, std::forward<Call>(call), Qt::QueuedConnection);
#endif
}
