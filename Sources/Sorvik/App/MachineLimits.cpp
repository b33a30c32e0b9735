#include "Sorvik/App/MachineLimits.hpp"

#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "SorvikCore/Localization.hpp"

namespace sorvik::app::limits {

namespace {

// Under a limit of address space: the stack of each thread started with the default size.
constexpr std::size_t smallThreadStack = std::size_t(2) << 20;

extern "C" void* waitForRelease(void* releaseEnd) {
    char byte = 0;
    // Ends when the write end is closed.
    while (::read(*static_cast<int*>(releaseEnd), &byte, 1) < 0 && errno == EINTR) {
    }
    return nullptr;
}

}  // namespace

int startableThreads(int wanted) {
    int ends[2];
    // Without a descriptor to spare nothing is counted: that is no lack of threads.
    if (::pipe2(ends, O_CLOEXEC) != 0) return wanted;
    std::vector<pthread_t> started;
    started.reserve(static_cast<std::size_t>(std::max(wanted, 0)));
    for (int i = 0; i < wanted; ++i) {
        pthread_t thread{};
        if (::pthread_create(&thread, nullptr, waitForRelease, &ends[0]) != 0) break;
        started.push_back(thread);
    }
    ::close(ends[1]);
    for (const pthread_t thread : started) ::pthread_join(thread, nullptr);
    ::close(ends[0]);
    return static_cast<int>(started.size());
}

std::optional<std::uint64_t> fitAddressSpace() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
    // Each heap of a thread reserves 64 MB, and the heap tunable grows the main one in 64 MB steps.
    ::mallopt(M_ARENA_MAX, 2);
    ::mallopt(M_TOP_PAD, 1 << 20);
    pthread_attr_t attributes;
    if (::pthread_attr_init(&attributes) == 0) {
        ::pthread_attr_setstacksize(&attributes, smallThreadStack);
        ::pthread_setattr_default_np(&attributes);
        ::pthread_attr_destroy(&attributes);
    }
    return static_cast<std::uint64_t>(limit.rlim_cur);
}

std::string Allowance::text(std::string_view language) const {
    return problem ? L(InLanguage{language}, *problem, values) : std::string();
}

Allowance look(int idealPoolThreads) {
    Allowance allowance;
    if (const std::optional<std::uint64_t> space = fitAddressSpace(); space && *space < leastAddressSpace) {
        allowance.problem =
            "Sorvik 无法启动：系统只允许它使用 {0} MB 地址空间，至少需要 {1} MB（可能受 ulimit -v "
            "所限）。请放宽这个限制后再打开。";
        allowance.values = {std::to_string(*space >> 20), std::to_string(leastAddressSpace >> 20)};
        return allowance;
    }
    const int pool = std::max(idealPoolThreads, 1);
    // This thread is one of those beside the pool.
    const int running = 1 + startableThreads(threadsBesidePool - 1 + pool);
    if (running < threadsBesidePool + 1) {
        allowance.problem =
            "Sorvik 无法启动：系统只允许它同时运行 {0} 个线程，至少需要 {1} 个（可能受 systemd 的 "
            "TasksMax 或 cgroup 的 pids.max 所限）。请放宽这个限制后再打开。";
        allowance.values = {std::to_string(running), std::to_string(threadsBesidePool + 1)};
        allowance.windowPossible = running >= threadsForAMessage;
        return allowance;
    }
    allowance.poolThreads = std::min(pool, running - threadsBesidePool);
    return allowance;
}

}  // namespace sorvik::app::limits
