// The start names, once, the file whose decoding ended the last run.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "App/Support/StoreHarness.hpp"
#include "SorvikCore/DecodeJournal.hpp"
#include "SorvikCore/Images.hpp"
#include "SorvikCore/Localization.hpp"

namespace fs = std::filesystem;
using namespace sorvik;
using namespace sorvik::test;
namespace journal = sorvik::decodejournal;

namespace {

std::string fatalPath;

void abortOnFatal(const char* path) {
    if (fatalPath == path) std::abort();
}

/// A run that opens the journal in `folder` and ends decoding `path`.
void runEndingOn(const fs::path& folder, const fs::path& path) {
    const pid_t child = ::fork();
    if (child == 0) {
        const struct rlimit none { 0, 0 };
        ::setrlimit(RLIMIT_CORE, &none);
        journal::open(folder);
        fatalPath = path.string();
        journal::setHookForTests(abortOnFatal);
        images::decodeTest(path);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << status;
}

int stuckPipe = -1;

void stayStuck(const char*) {
    const char byte = 1;
    if (::write(stuckPipe, &byte, 1) != 1) ::_exit(3);
    for (;;) ::pause();
}

/// A run killed while two threads decode `first` and `second`.
void runKilledDecoding(const fs::path& folder, const fs::path& first, const fs::path& second) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        journal::open(folder);
        stuckPipe = pipeFds[1];
        journal::setHookForTests(stayStuck);
        std::thread([&] { images::decodeTest(first); }).detach();
        images::decodeTest(second);
        ::_exit(0);
    }
    char bytes[2];
    for (std::size_t got = 0; got < 2;) {
        const ssize_t n = ::read(pipeFds[0], bytes + got, 2 - got);
        ASSERT_GT(n, 0);
        got += static_cast<std::size_t>(n);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
}

}  // namespace

TEST(StoreEndedDecode, TheStartNamesTheFileThatEndedTheLastRunOnceInANotice) {
    TempDir dir;
    const fs::path picture = dir / "坏图.png";
    shell("vips black '" + picture.string() + "' 8 8");
    runEndingOn(dir / "journal", picture);

    journal::open(dir / "journal");
    {
        StoreHarness h(dir / "library");
        ASSERT_TRUE(h.store().notice());
        EXPECT_EQ(*h.store().notice(),
                  "上次运行在读取“" + picture.string() + "”时意外结束。这个文件改动之前不再读取。");
        LanguageScope english("en");
        EXPECT_EQ(L(*h.store().notice()), "The last run ended unexpectedly while reading “" + picture.string() +
                                              "”. The file is not read again until it changes.");
    }
    // The next start says nothing more; the file stays held back.
    journal::open(dir / "journal");
    StoreHarness next(dir / "library");
    EXPECT_FALSE(next.store().notice());
    EXPECT_FALSE(images::decodeTest(picture));
    journal::close();
}

TEST(StoreEndedDecode, ARunKilledWhileDecodingSeveralFilesNamesOneAndCountsThemAll) {
    TempDir dir;
    const fs::path first = dir / "one.png", second = dir / "two.png";
    shell("vips black '" + first.string() + "' 8 8 && vips black '" + second.string() + "' 9 9");
    runKilledDecoding(dir / "journal", first, second);

    journal::open(dir / "journal");
    StoreHarness h(dir / "library");
    ASSERT_TRUE(h.store().notice());
    const std::string& notice = *h.store().notice();
    const std::string named = journal::endedLastRun().back().path;
    EXPECT_TRUE(named == first.string() || named == second.string()) << named;
    EXPECT_EQ(notice, "上次运行在读取“" + named + "”等 2 个文件时意外结束。这些文件改动之前不再读取。");
    LanguageScope english("en");
    EXPECT_EQ(L(notice), "The last run ended unexpectedly while reading “" + named +
                             "” and other files (2 in all). They are not read again until they change.");
    EXPECT_FALSE(images::decodeTest(first));
    EXPECT_FALSE(images::decodeTest(second));
    journal::close();
}
