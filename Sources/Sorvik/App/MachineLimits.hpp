#pragma once
// What the machine lets the app have, looked at once at start while the process has one thread:
// threads (a cgroup's pids.max, systemd's TasksMax, RLIMIT_NPROC) and address space (ulimit -v).
// Qt paints large areas on its thread pool and waits for those threads; one that could not be
// created is waited for for ever. So the pool is kept to the threads that can be had, and short of
// what the app needs it says so and ends instead of showing a window that never paints.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvik::app::limits {

/// Threads the app runs beside Qt's thread pool at its busiest, the GUI thread included.
inline constexpr int threadsBesidePool = 14;
/// Threads a window with a message needs: the GUI thread, the display's reader, one of the pool.
inline constexpr int threadsForAMessage = 3;
/// Address space the app needs with its heap and stacks kept small (see fitAddressSpace).
inline constexpr std::uint64_t leastAddressSpace = std::uint64_t(768) << 20;

/// How many threads could run at once beside the calling one, counted up to `wanted`: each one
/// started waits until all are counted, then they end.
int startableThreads(int wanted);

/// Under a limit of address space: fewer heaps for the allocator, smaller heap steps and thread
/// stacks. Returns the limit in bytes, none without one. Call before the first thread.
std::optional<std::uint64_t> fitAddressSpace();

/// What the app may use, or why it cannot start.
struct Allowance {
    /// The threads Qt's pool may run.
    int poolThreads = 1;
    /// When the machine gives too little: the message's catalogue key and its values.
    std::optional<std::string> problem;
    std::vector<std::string> values;
    /// Whether the threads there are let Qt draw a window that says so.
    bool windowPossible = false;
    /// The message in a language ("zh-Hans" or "en").
    std::string text(std::string_view language) const;
};

/// Looks at the limits for a pool that would run `idealPoolThreads`. Call before the first thread.
Allowance look(int idealPoolThreads);

}  // namespace sorvik::app::limits
