#include "SorvikCore/HeapMemory.hpp"

#include <cstdio>
#include <malloc.h>
#include <mutex>

namespace sorvik::heap {

void shareOneHeap() {
    static std::once_flag once;
    std::call_once(once, [] { ::mallopt(M_ARENA_MAX, 1); });
}

void returnFreePages() { ::malloc_trim(0); }

long long residentBytes() {
    // Counted page by page: the kernel's running count (statm, status) lags behind by up to
    // hundreds of megabytes just after pages were handed back.
    std::FILE* file = std::fopen("/proc/self/smaps_rollup", "re");
    if (!file) return 0;
    long long kiB = 0;
    char line[256];
    while (std::fgets(line, sizeof line, file))
        if (std::sscanf(line, "Rss: %lld kB", &kiB) == 1) break;
    std::fclose(file);
    return kiB * 1024;
}

}  // namespace sorvik::heap
