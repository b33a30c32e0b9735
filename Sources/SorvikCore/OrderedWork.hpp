#pragma once
// Runs independent steps on a few threads while failing as a sequential loop would.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <stop_token>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace sorvik::ordered {

/// The number of threads forEach uses by default: one per core, at most eight.
inline std::size_t defaultThreads() { return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8); }

/// Calls step(i) or step(i, token) for every i below count, on up to `threads` threads
/// (0: defaultThreads()). When steps fail, the exception rethrown is that of the lowest
/// failing index; every lower index has run, no index above a known failure is started, and
/// the tokens of the steps above it that are still running are asked to stop, so their work
/// ends early. Every token also stops when `stop` does. Where no thread can be created, the
/// calling thread does all the work.
template <typename Step>
void forEach(std::size_t count, std::size_t threads, Step&& step, std::stop_token stop = {}) {
    constexpr bool takesToken = std::is_invocable_v<Step&, std::size_t, std::stop_token>;
    std::vector<std::exception_ptr> failures(count);
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> firstFailure{count};
    const std::size_t used = std::min<std::size_t>(count, threads == 0 ? defaultThreads() : threads);
    // Per thread, the step it runs and the source of its steps' tokens: one stop state and one
    // callback on `stop` per thread rather than per step (steps of a few files' worth of work
    // would otherwise contend for `stop`'s lock). A source asked to stop is never used again
    // below the failure: a thread's steps only rise, and none above a failure starts.
    struct alignas(64) Slot {
        std::atomic<std::size_t> index{0};
        std::stop_source source;
    };
    std::vector<Slot> slots(takesToken ? std::max<std::size_t>(used, 1) : 0);

    // A failure at i: the lowest one known is kept, and the steps running above it stop.
    const auto failed = [&](std::size_t i) {
        failures[i] = std::current_exception();
        std::size_t known = firstFailure.load();
        while (i < known && !firstFailure.compare_exchange_weak(known, i)) {
        }
        const std::size_t first = firstFailure.load();
        for (Slot& slot : slots)
            if (slot.index.load() > first) slot.source.request_stop();
    };
    auto work = [&](std::size_t thread) {
        if constexpr (takesToken) {
            Slot& slot = slots[thread];
            const std::stop_callback forward(stop, [&slot] { slot.source.request_stop(); });
            for (;;) {
                const std::size_t i = next.fetch_add(1);
                if (i >= count) return;
                // Published before the failure is read, as `failed` records before it reads.
                slot.index.store(i);
                if (i > firstFailure.load()) return;
                try {
                    step(i, slot.source.get_token());
                } catch (...) {
                    failed(i);
                }
            }
        } else {
            for (;;) {
                const std::size_t i = next.fetch_add(1);
                if (i >= count || i > firstFailure.load()) return;
                try {
                    step(i);
                } catch (...) {
                    failed(i);
                }
            }
        }
    };
    {
        std::vector<std::jthread> workers;
        for (std::size_t t = 1; t < used; ++t) {
            try {
                workers.emplace_back([&work, t] { work(t); });
            } catch (const std::system_error&) {
                break;  // no more threads: those running, and this one, share the work
            }
        }
        work(0);
    }
    const std::size_t first = firstFailure.load();
    if (first < count) std::rethrow_exception(failures[first]);
}

/// forEach on up to eight threads, one per core.
template <typename Step>
void forEach(std::size_t count, Step&& step, std::stop_token stop = {}) {
    forEach(count, 0, std::forward<Step>(step), std::move(stop));
}

}  // namespace sorvik::ordered
