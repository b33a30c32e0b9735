#pragma once
// Asking a file system that may never answer (a NAS that is down, a stuck FUSE mount) from a
// thread that must not wait on it without bound: the question runs on a thread of its own, which
// is waited for until a deadline and otherwise left to finish, or stay stuck, on its own.
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace sorvik::app {

/// What `ask` returned, or nothing when it had not returned within `limit`; what it threw is
/// thrown here. `ask` must own what it uses: an answer that comes too late is dropped on the
/// thread that made it.
template <typename T>
std::optional<T> answerWithin(std::function<T()> ask, std::chrono::milliseconds limit) {
    struct Shared {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<T> answer;
        std::exception_ptr failure;
        bool abandoned = false;
    };
    const auto shared = std::make_shared<Shared>();
    std::thread([shared, ask = std::move(ask)] {
        std::optional<T> answer;
        std::exception_ptr failure;
        try {
            answer.emplace(ask());
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard lock(shared->mutex);
        if (shared->abandoned) return;
        shared->answer = std::move(answer);
        shared->failure = std::move(failure);
        shared->done.notify_all();
    }).detach();
    std::unique_lock lock(shared->mutex);
    if (!shared->done.wait_for(lock, limit, [&] { return shared->answer || shared->failure; })) {
        shared->abandoned = true;
        return std::nullopt;
    }
    // Moved out whole: the thread that reads a failure is the one that lets it go.
    if (std::exception_ptr failure = std::move(shared->failure)) std::rethrow_exception(std::move(failure));
    return std::move(shared->answer);
}

}  // namespace sorvik::app
