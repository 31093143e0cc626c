// Process-wide state of the threaded boolean operations of a symbol (main
// thread): the wait dialog while workers run, and the waiting thread that a
// cancel leaves behind to wait for the stopped workers and delete them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class TBooleanPool;
class TBooleanThread;
class TDlgCancel;

// The wait dialog shown while worker threads run, or null.
extern TDlgCancel* CurrentCancelDialog;

class TWaitingThread {
public:
    // Created idle; Start runs it on a thread of its own, which deletes the
    // workers, the pool that ran them and itself.
    TWaitingThread() = default;
    ~TWaitingThread();
    TWaitingThread(const TWaitingThread&) = delete;
    TWaitingThread& operator=(const TWaitingThread&) = delete;

    void Add(TBooleanThread* thread) { threads_.push_back(thread); }
    void AdoptPool(std::unique_ptr<TBooleanPool> pool);
    void Start();
    // Waiting threads that have not ended yet.
    static int Running();

private:
    void Execute();

    std::vector<TBooleanThread*> threads_;
    std::unique_ptr<TBooleanPool> pool_;
};

// Set by a cancel (and only compared with null: the thread frees itself);
// cleared when the next operation starts.
extern TWaitingThread* BooleanWaitingThread;
