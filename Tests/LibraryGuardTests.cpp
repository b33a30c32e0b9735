// The guard's stamp of a library file: what it takes for the file it last read or wrote.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "SorvikCore/LibraryGuard.hpp"
#include "Support/TestSupport.hpp"

using namespace sorvik;
using namespace sorvik::test;

namespace {

/// Rewrites the file in place with as many bytes, as a restoring tool would, and puts its
/// modification time back: to the guard's old stamp it looks like a rewrite within one tick of a
/// coarse clock.
void rewriteInPlaceKeepingTime(const std::filesystem::path& path, const std::string& bytes) {
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    ASSERT_EQ(static_cast<std::size_t>(before.st_size), bytes.size());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::futimens(fd, times), 0);
    ::close(fd);
}

}  // namespace

TEST(LibraryGuard, WritesAgainOverItsOwnFileAndRefusesASameSizeRewriteWithItsTimePutBack) {
    TempDir library;
    const auto guard = LibraryGuard::open(library.path());
    guard->accept({{"workspace.json", guard->stamp("workspace.json")}});
    // Its own writes, one after the other: each is the file it last wrote.
    guard->replace("workspace.json", R"({"a":1})", guard->epoch());
    guard->replace("workspace.json", R"({"a":2})", guard->epoch());
    EXPECT_EQ(readFile(library / "workspace.json"), R"({"a":2})");

    // Another program's rewrite: same inode, same size, the same modification time.
    rewriteInPlaceKeepingTime(library / "workspace.json", R"({"b":3})");
    EXPECT_THROW(guard->replace("workspace.json", R"({"a":4})", guard->epoch()), LibraryFileChangedError);
    EXPECT_EQ(readFile(library / "workspace.json"), R"({"b":3})");

    // Read again, it is the guard's to write.
    guard->accept({{"workspace.json", guard->stamp("workspace.json")}});
    guard->replace("workspace.json", R"({"a":5})", guard->epoch());
    EXPECT_EQ(readFile(library / "workspace.json"), R"({"a":5})");
}
