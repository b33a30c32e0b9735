#include "Sorvik/App/HeapTuning.hpp"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace sorvik::app {

namespace {

/// Holds GLIBC_TUNABLES as the user gave it ("-" when unset, "=" before a value) while the
/// program runs with the tunables.
constexpr const char* savedVariable = "SORVIK_USER_GLIBC_TUNABLES";

/// GLIBC_TUNABLES as the user gave it: `value`, or unset; the saved copy dropped.
void restoreUserTunables(const char* value) {
    ::unsetenv(savedVariable);
    if (value) ::setenv("GLIBC_TUNABLES", value, 1);
    else ::unsetenv("GLIBC_TUNABLES");
}

}  // namespace

bool runWithHeapTuning(const char* program, char** argv) {
    const char* given = std::getenv("GLIBC_TUNABLES");
    const std::string user = given ? given : "";
    // The user's own choice of how the heap grows stands.
    if (user.find("glibc.malloc.hugetlb") != std::string::npos ||
        user.find("glibc.malloc.top_pad") != std::string::npos)
        return false;
    const std::string tuned = user.empty() ? std::string(heapTunables) : user + ":" + heapTunables;
    ::setenv(savedVariable, given ? ("=" + user).c_str() : "-", 1);
    ::setenv("GLIBC_TUNABLES", tuned.c_str(), 1);
    ::execv(program, argv);
    const int error = errno;
    restoreUserTunables(given ? user.c_str() : nullptr);
    errno = error;
    return true;
}

void startWithHeapTuning(char** argv) {
    if (const char* saved = std::getenv(savedVariable)) {
        const std::string user = saved;
        restoreUserTunables(user.starts_with('=') ? user.c_str() + 1 : nullptr);
        return;
    }
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    (void)argv;
#else
    // Not run again (no /proc, say): on as the user started it.
    runWithHeapTuning("/proc/self/exe", argv);
#endif
}

}  // namespace sorvik::app
