// A quit signal that the GUI thread never takes up (it waits for ever on something) still ends
// the process, from the handler's own timer: no thread is needed for that.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "Sorvik/App/QuitSignals.hpp"

extern char** environ;

using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* childVariable = "SORVIK_TEST_QUIT_SIGNALS_CHILD";

}  // namespace

// Run by the test below in a process of its own; skipped when run otherwise.
TEST(QuitSignalsChild, TakesASignalAndNeverRunsItsEventLoop) {
    if (!std::getenv(childVariable))
        GTEST_SKIP() << "run by QuitSignals.AnUnansweredSignalEndsTheProcessWithinTwoSeconds";
    sorvik::app::QuitSignals quit;
    ::raise(SIGTERM);
    // The GUI thread stuck: no event is ever processed.
    for (;;) ::pause();
}

TEST(QuitSignals, AnUnansweredSignalEndsTheProcessWithinTwoSeconds) {
    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(length, 0);
    self[length] = '\0';
    std::vector<std::string> env{std::string(childVariable) + "=1"};
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string filter = "--gtest_filter=QuitSignalsChild.*";
    char* argv[] = {self, filter.data(), nullptr};
    const auto start = Clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::execve(self, argv, envp.data());
        ::_exit(127);
    }
    ASSERT_GT(child, 0);
    // Waits up to five seconds for it to end (a pidfd turns readable then), else ends it.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    ASSERT_GE(pidfd, 0);
    pollfd end{pidfd, POLLIN, 0};
    const bool ended = ::poll(&end, 1, 5000) == 1;
    ::close(pidfd);
    int status = 0;
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "the signal was never answered and the process went on";
    }
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
    EXPECT_LT(took, std::chrono::seconds(2));
    std::printf("an unanswered SIGTERM ended the process in %lld ms\n", static_cast<long long>(took.count()));
}
