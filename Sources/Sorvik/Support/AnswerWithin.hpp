#pragma once
// Asking a file system that may never answer (a NAS that is down, a stuck FUSE mount) from a
// thread that must not wait on it without bound: the question runs on a thread of its own, which
// is waited for until a deadline and otherwise left to finish, or stay stuck, on its own. What did
// not answer is remembered until its thread comes back, so that nothing waits on it again, and
// only a few threads are ever left behind.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

namespace sorvik::app {

/// The questions left without an answer, each by its key (a path), shared by everyone who asks
/// about the same things; safe to use from any thread. A key is forgotten once its thread
/// returns: the call it was stuck in ended, so the file system answers again.
class AnswerMemory {
public:
    /// At most `threadLimit` threads are left behind at once; further questions are not asked.
    explicit AnswerMemory(std::size_t threadLimit = 4) : threadLimit_(threadLimit) {}
    AnswerMemory(const AnswerMemory&) = delete;
    AnswerMemory& operator=(const AnswerMemory&) = delete;

    /// The memory of questions asked without one of their own (bounding their threads only).
    static const std::shared_ptr<AnswerMemory>& shared() {
        static const std::shared_ptr<AnswerMemory> memory = std::make_shared<AnswerMemory>(8);
        return memory;
    }

    /// Whether a question about `key` may be asked now: it is not waiting for an earlier one, and
    /// there is room for another thread left behind.
    bool admits(const std::string& key) const {
        std::lock_guard lock(mutex_);
        return leftBehind_ < threadLimit_ && (key.empty() || !silent_.contains(key));
    }
    /// Whether `key` did not answer and its thread has not come back.
    bool isSilent(const std::string& key) const {
        std::lock_guard lock(mutex_);
        return silent_.contains(key);
    }
    /// How many threads are still stuck in a question.
    std::size_t leftBehind() const {
        std::lock_guard lock(mutex_);
        return leftBehind_;
    }
    /// Waits until every thread left behind came back, at most `limit`; true when they did.
    bool waitForAnswers(std::chrono::milliseconds limit) const {
        std::unique_lock lock(mutex_);
        return answered_.wait_for(lock, limit, [this] { return leftBehind_ == 0; });
    }

    /// The question about `key` was given up on while its thread still runs.
    void gaveUp(const std::string& key) {
        std::lock_guard lock(mutex_);
        ++leftBehind_;
        if (!key.empty()) silent_.insert(key);
    }
    /// The thread of a question given up on came back.
    void cameBack(const std::string& key) {
        std::lock_guard lock(mutex_);
        --leftBehind_;
        if (!key.empty()) silent_.erase(key);
        answered_.notify_all();
    }

private:
    const std::size_t threadLimit_;
    mutable std::mutex mutex_;
    mutable std::condition_variable answered_;
    std::set<std::string> silent_;
    std::size_t leftBehind_ = 0;
};

/// What `ask` returned, or nothing when it had not returned within `limit`; what it threw is
/// thrown here. `ask` must own what it uses: an answer that comes too late is dropped on the
/// thread that made it. A question about a `key` that did not answer before, and any question
/// while `memory` holds its most threads left behind, is not asked at all: nothing at once.
template <typename T>
std::optional<T> answerWithin(std::function<T()> ask, std::chrono::milliseconds limit,
                              const std::shared_ptr<AnswerMemory>& memory, const std::string& key) {
    if (!memory->admits(key)) return std::nullopt;
    struct Shared {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<T> answer;
        std::exception_ptr failure;
        bool abandoned = false;
    };
    const auto shared = std::make_shared<Shared>();
    std::thread([shared, memory, key, ask = std::move(ask)] {
        std::optional<T> answer;
        std::exception_ptr failure;
        try {
            answer.emplace(ask());
        } catch (...) {
            failure = std::current_exception();
        }
        std::unique_lock lock(shared->mutex);
        if (shared->abandoned) {
            lock.unlock();
            // Let go here, where it was made, before the memory says it came back.
            answer.reset();
            failure = nullptr;
            memory->cameBack(key);
            return;
        }
        shared->answer = std::move(answer);
        shared->failure = std::move(failure);
        shared->done.notify_all();
    }).detach();
    std::unique_lock lock(shared->mutex);
    if (!shared->done.wait_for(lock, limit, [&] { return shared->answer || shared->failure; })) {
        // Remembered before the thread can see it was given up on, so that its return is counted after.
        memory->gaveUp(key);
        shared->abandoned = true;
        return std::nullopt;
    }
    // Moved out whole: the thread that reads a failure is the one that lets it go.
    if (std::exception_ptr failure = std::move(shared->failure)) std::rethrow_exception(std::move(failure));
    return std::move(shared->answer);
}

/// A question remembered by nothing but the bound on the threads left behind.
template <typename T>
std::optional<T> answerWithin(std::function<T()> ask, std::chrono::milliseconds limit) {
    return answerWithin<T>(std::move(ask), limit, AnswerMemory::shared(), {});
}

}  // namespace sorvik::app
