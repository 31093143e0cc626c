// A worker thread's signal to receivers on the main thread.
//
// The signal travels as an event through Qt's queue, whose lock the thread
// checker cannot see (Qt is not built with it): the event and the queue's
// list, written by the worker and freed or moved by the main thread, look
// unordered to it. Every such signal is sent through this one function, so
// that the checker's suppressions (tests/tsan.supp) name the place where a
// thread of ours enters Qt's queue, and nothing else of ours: only for
// signals without arguments whose every connection is queued (a slot run
// directly would run inside it, unchecked).
#pragma once

template <class Sender>
void SignalMainThread(Sender* sender, void (Sender::*signal)())
{
    (sender->*signal)();
}
