// `sorvik`: starts the desktop app beside it with the allocator settings it wants. It links no Qt,
// so that the app's libraries are loaded once: the app started without the settings would load
// them, start itself again and load them a second time.
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "Sorvik/App/HeapTuning.hpp"

#ifndef SORVIK_LAUNCHED_PROGRAM
#define SORVIK_LAUNCHED_PROGRAM "sorvik-app"
#endif

int main(int, char** argv) {
    // Beside this program: where /proc tells it is, else where it was started from.
    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    const std::string path =
        length > 0 ? std::string(self, static_cast<std::size_t>(length)) : std::string(argv[0] ? argv[0] : "");
    const std::string program = path.substr(0, path.rfind('/') + 1) + SORVIK_LAUNCHED_PROGRAM;
    // With the user's own heap tunables, the app as they start it.
    if (!sorvik::app::runWithHeapTuning(program.c_str(), argv)) ::execv(program.c_str(), argv);
    std::fprintf(stderr, "sorvik: cannot start %s: %s\n", program.c_str(), std::strerror(errno));
    return 127;
}
