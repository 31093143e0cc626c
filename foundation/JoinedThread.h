// A thread of ours, owned so that every way out joins it.
//
// A std::thread left joinable when its owner goes ends the process, and an
// exception that leaves a thread's body does the same. Every thread we start
// is one of these: the destructor joins, and what the body threw (a shortage
// above all) is kept for the owner, who asks for it after the join.
#pragma once

#include <exception>
#include <memory>
#include <thread>
#include <utility>

class TJoinedThread {
public:
    TJoinedThread() = default;
    ~TJoinedThread() { Join(); }
    TJoinedThread(TJoinedThread&& other) noexcept = default;
    TJoinedThread& operator=(TJoinedThread&& other) noexcept
    {
        if (this != &other) {
            Join();
            thread_ = std::move(other.thread_);
            end_ = std::move(other.end_);
        }
        return *this;
    }
    TJoinedThread(const TJoinedThread&) = delete;
    TJoinedThread& operator=(const TJoinedThread&) = delete;

    // Runs `body` on a thread of its own, after joining the one this held.
    // False when no thread could be had (the system's limit or memory): the
    // body has not run, and the caller does the work itself or less of it.
    template <class Body>
    [[nodiscard]] bool Start(Body&& body) noexcept
    {
        Join();
        try {
            auto end = std::make_unique<End>();
            End* at = end.get();
            thread_ = std::thread([at, body = std::forward<Body>(body)]() mutable {
                try {
                    body();
                } catch (...) {
                    // Rethrowing keeps the thrown object: no allocation.
                    at->thrown = std::current_exception();
                }
            });
            end_ = std::move(end);
            return true;
        } catch (...) {
            return false;
        }
    }

    bool Running() const { return thread_.joinable(); }

    // Waits for the body to end; what it threw stays for Threw and Rethrow.
    void Join() noexcept
    {
        if (thread_.joinable())
            thread_.join();
    }

    // After Join: whether the body ended by an exception, and by a shortage.
    bool Threw() const { return end_ && end_->thrown; }
    bool ShortOfMemory() const
    {
        if (!Threw())
            return false;
        try {
            std::rethrow_exception(end_->thrown);
        } catch (const std::bad_alloc&) {
            return true;
        } catch (...) {
            return false;
        }
    }
    // Joins and passes on what the body threw, once.
    void Rethrow()
    {
        Join();
        if (Threw())
            std::rethrow_exception(std::exchange(end_->thrown, nullptr));
    }

private:
    struct End {
        std::exception_ptr thrown;
    };
    std::thread thread_;
    std::unique_ptr<End> end_;
};
