// The real sorvik program on a machine at its limits: under a task limit (a cgroup's pids.max) and
// a limit of address space it paints its window or says why it cannot, never waits for ever, and a
// SIGTERM ends it within two seconds.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

#include "SorvikCore/Repository.hpp"
#include "Support/TestSupport.hpp"

extern char** environ;

namespace fs = std::filesystem;
using namespace sorvik;
using namespace sorvik::test;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

constexpr auto paintDeadline = std::chrono::seconds(60);
constexpr auto sigtermDeadline = std::chrono::seconds(2);

std::string textOf(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

/// A pids cgroup of its own, removed with the test: cgroup v2 where it manages pids, else v1's
/// pids hierarchy.
class TaskLimit {
public:
    explicit TaskLimit(int tasks) {
        fs::path root = "/sys/fs/cgroup";
        if (textOf(root / "cgroup.controllers").find("pids") == std::string::npos) root = "/sys/fs/cgroup/pids";
        path_ = root / ("sorvik-test-" + std::to_string(::getpid()) + "-" + std::to_string(tasks));
        std::error_code error;
        if (!fs::create_directory(path_, error)) {
            why_ = "cannot make a pids cgroup under " + root.string() + ": " + error.message();
            path_.clear();
            return;
        }
        std::ofstream(path_ / "pids.max") << tasks;
        if (textOf(path_ / "pids.max").find(std::to_string(tasks)) != 0) why_ = "cannot set pids.max";
    }
    ~TaskLimit() {
        if (path_.empty()) return;
        // The processes have ended; the kernel may take a moment to let the group go.
        for (int i = 0; i < 100000 && ::rmdir(path_.c_str()) != 0 && errno == EBUSY; ++i) ::sched_yield();
    }
    bool made() const { return why_.empty(); }
    const std::string& why() const { return why_; }
    fs::path procs() const { return path_ / "cgroup.procs"; }

private:
    fs::path path_;
    std::string why_;
};

/// How a run is limited: a task cgroup to join and a limit of address space.
struct Limits {
    std::optional<fs::path> cgroupProcs;
    std::optional<rlim_t> addressSpace;
    std::optional<rlim_t> softDescriptors;
};

/// sorvik started on a library of its own under `limits`, killed if the test leaves it running.
class LimitedApp {
public:
    LimitedApp(const fs::path& home, const Limits& limits, std::vector<std::string> extra = {}) {
        std::vector<std::string> args{SORVIK_APP_PATH, "--data-dir", (home / "library").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        fs::create_directories(home / "config");
        std::ofstream(home / "screen.json")
            << R"({"screens": [{"name": "Offscreen", "x": 0, "y": 0, "width": 1920, "height": 1200}]})";
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string_view entry(*e);
            if (!entry.starts_with("HOME=") && !entry.starts_with("XDG_") && !entry.starts_with("QT_QPA_PLATFORM=") &&
                !entry.starts_with("SORVIK_DATA_DIR="))
                env.emplace_back(entry);
        }
        env.push_back("QT_QPA_PLATFORM=offscreen:configfile=" + (home / "screen.json").string());
        env.push_back("HOME=" + home.string());
        env.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
        env.push_back("XDG_RUNTIME_DIR=" + home.string());
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        const std::string log = (home / "sorvik.log").string();
        const std::string procs = limits.cgroupProcs ? limits.cgroupProcs->string() : std::string();
        // Between fork and exec only calls that are safe in a child of a threaded process.
        pid_ = ::fork();
        if (pid_ == 0) {
            if (!procs.empty()) {
                const int fd = ::open(procs.c_str(), O_WRONLY | O_CLOEXEC);
                if (fd < 0 || ::write(fd, "0", 1) != 1) ::_exit(120);
                ::close(fd);
            }
            if (limits.addressSpace) {
                const struct rlimit limit { *limits.addressSpace, *limits.addressSpace };
                if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(121);
            }
            if (limits.softDescriptors) {
                struct rlimit limit {};
                ::getrlimit(RLIMIT_NOFILE, &limit);
                limit.rlim_cur = *limits.softDescriptors;
                if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(123);
            }
            const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
            if (out < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0) ::_exit(122);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
    }
    ~LimitedApp() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    pid_t pid() const { return pid_; }

    /// The exit status once the process ends within `limit`; none when it is still running.
    std::optional<int> waitExit(milliseconds limit) {
        const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
        if (pidfd < 0) return std::nullopt;
        pollfd ended{pidfd, POLLIN, 0};
        const int ready = ::poll(&ended, 1, static_cast<int>(limit.count()));
        ::close(pidfd);
        if (ready != 1) return std::nullopt;
        int status = 0;
        if (::waitpid(pid_, &status, 0) != pid_) return std::nullopt;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    /// Whether the process has its quit handler installed: its event loop is about to run.
    bool handlesSigterm() const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("SigCgt:"))
                return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1) & 1) != 0;
        return false;
    }

    /// Whether a thread of Qt's pool runs in the process.
    bool poolRuns() const {
        std::error_code ignored;
        for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid_) + "/task", ignored))
            if (textOf(task.path() / "comm").starts_with("Thread (pooled)")) return true;
        return false;
    }

private:
    pid_t pid_ = -1;
};

long long msSince(Clock::time_point start) {
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
}

/// The app under `limits` paints its window with the sample (a picture is written), or says on its
/// error output (and in a window) why it cannot start; a SIGTERM then ends it within two seconds.
/// Started for use where it could paint, a SIGTERM ends it within two seconds too.
void paintsOrSaysWhyAndEndsOnSigterm(const std::string& name, const Limits& limits) {
    SCOPED_TRACE(name);
    {
        TempDir home;
        const fs::path picture = home / "window.png";
        const auto start = Clock::now();
        LimitedApp app(home.path(), limits, {"--screenshot", picture.string()});
        ASSERT_GT(app.pid(), 0);
        std::optional<int> status;
        bool said = false;
        while (!status && !said && Clock::now() - start < paintDeadline) {
            status = app.waitExit(milliseconds(20));
            said = textOf(home / "sorvik.log").find("Sorvik cannot start:") != std::string::npos;
        }
        const std::string log = textOf(home / "sorvik.log");
        ASSERT_TRUE(status || said) << "no picture and no word within " << paintDeadline.count() << " s: " << log;
        if (!said) {
            EXPECT_EQ(*status, 0) << log;
            EXPECT_TRUE(fs::exists(picture)) << log;
            std::printf("%s: window painted in %lld ms\n", name.c_str(), msSince(start));
        } else {
            EXPECT_NE(log.find("Sorvik 无法启动："), std::string::npos) << log;
            EXPECT_FALSE(fs::exists(picture));
            std::printf("%s: refused in %lld ms: %s", name.c_str(), msSince(start), log.c_str());
            // Its window with the message waits for the person; a SIGTERM ends it.
            const auto signalled = Clock::now();
            if (!status) {
                ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
                status = app.waitExit(sigtermDeadline);
                ASSERT_TRUE(status) << "still running " << sigtermDeadline.count() << " s after SIGTERM";
                std::printf("%s: SIGTERM ended the message in %lld ms\n", name.c_str(), msSince(signalled));
            }
            EXPECT_EQ(*status, 1);
            return;
        }
    }
    TempDir home;
    LimitedApp app(home.path(), limits);
    ASSERT_GT(app.pid(), 0);
    const auto start = Clock::now();
    while (!app.handlesSigterm() && msSince(start) < 30'000) ASSERT_FALSE(app.waitExit(milliseconds(20)));
    ASSERT_TRUE(app.handlesSigterm()) << textOf(home / "sorvik.log");
    // Qt's pool runs once the window paints its large areas.
    while (!app.poolRuns() && msSince(start) < 30'000) ASSERT_FALSE(app.waitExit(milliseconds(20)));
    EXPECT_TRUE(app.poolRuns()) << textOf(home / "sorvik.log");
    std::printf("%s: window painting after %lld ms\n", name.c_str(), msSince(start));
    const auto signalled = Clock::now();
    ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
    const auto status = app.waitExit(sigtermDeadline);
    EXPECT_TRUE(status) << "still running " << sigtermDeadline.count()
                        << " s after SIGTERM: " << textOf(home / "sorvik.log");
    EXPECT_EQ(status.value_or(-1), 0);
    std::printf("%s: SIGTERM ended the app in %lld ms\n", name.c_str(), msSince(signalled));
}

}  // namespace

TEST(AppAtItsLimits, UnderATaskLimitTheAppPaintsOrSaysWhyAndSigtermEndsIt) {
    for (const int tasks : {8, 16, 24, 64}) {
        TaskLimit limit(tasks);
        if (!limit.made()) GTEST_SKIP() << limit.why();
        paintsOrSaysWhyAndEndsOnSigterm("pids.max " + std::to_string(tasks),
                                        Limits{limit.procs(), std::nullopt, std::nullopt});
    }
}

TEST(AppAtItsLimits, UnderALimitOfAddressSpaceTheAppPaintsOrSaysWhyAndSigtermEndsIt) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer reserves terabytes of address space";
#endif
    for (const rlim_t megabytes : {512, 1024, 1536, 2048})
        paintsOrSaysWhyAndEndsOnSigterm("address space " + std::to_string(megabytes) + " MB",
                                        Limits{std::nullopt, megabytes << 20, std::nullopt});
}

TEST(AppAtItsLimits, TheAppRaisesItsSoftDescriptorLimitToTheHardOne) {
    // A scan keeps a descriptor open for each level of a deep folder.
    TempDir home;
    struct rlimit own {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0);
    if (own.rlim_max <= 256) GTEST_SKIP() << "the hard descriptor limit is " << own.rlim_max;
    LimitedApp app(home.path(), Limits{std::nullopt, std::nullopt, 256});
    ASSERT_GT(app.pid(), 0);
    const auto start = Clock::now();
    while (!app.handlesSigterm() && msSince(start) < 30'000) ASSERT_FALSE(app.waitExit(milliseconds(20)));
    std::ifstream limits("/proc/" + std::to_string(app.pid()) + "/limits");
    std::string openFiles;
    for (std::string line; std::getline(limits, line);)
        if (line.starts_with("Max open files")) openFiles = line;
    const std::string hard = own.rlim_max == RLIM_INFINITY ? "unlimited" : std::to_string(own.rlim_max);
    std::istringstream fields(openFiles.substr(std::string("Max open files").size()));
    std::string soft, hardShown;
    fields >> soft >> hardShown;
    EXPECT_EQ(soft, hard) << openFiles;
    EXPECT_EQ(hardShown, hard) << openFiles;
}
