// Loaded into the app by a test (LD_PRELOAD): the decode journal calls this before each decode,
// and the decoding of the file named by SORVIK_TEST_FATAL_NAME ends the process, as a decoder bug
// would. Without this library in the process the variable does nothing.
#include <cstdlib>
#include <cstring>

extern "C" __attribute__((visibility("default"))) void sorvikDecodeJournalTestHook(const char* path) {
    const char* fatal = std::getenv("SORVIK_TEST_FATAL_NAME");
    const char* slash = std::strrchr(path, '/');
    if (fatal && std::strcmp(slash ? slash + 1 : path, fatal) == 0) std::abort();
}
