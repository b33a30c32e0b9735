// The start names, once, the file whose decoding ended the last run.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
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
