// The library saver on its own thread, with no event loop between it and the caller (so the
// ThreadSanitizer run covers it): the newest state wins, a save given up is never reported and is
// followed by the newer one, and nothing is reported once it has shut down.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "Sorvik/Stores/LibrarySaver.hpp"
#include "SorvikCore/Repository.hpp"
#include "Support/TestSupport.hpp"

using namespace sorvik;
using namespace sorvik::test;

namespace {

/// What the saver reported, from its own thread.
struct Reports {
    std::mutex mutex;
    std::vector<std::uint64_t> saved, failed, presets;

    app::LibrarySaver::Finished onSave() {
        return [this](std::uint64_t generation, std::exception_ptr failure) {
            std::lock_guard lock(mutex);
            (failure ? failed : saved).push_back(generation);
        };
    }
    std::vector<std::uint64_t> savedNow() {
        std::lock_guard lock(mutex);
        return saved;
    }
};

/// A state whose encoding takes a while (thousands of records), told apart by its summary.
std::shared_ptr<const WorkspaceState> stateNamed(const std::string& summary, int projects = 1) {
    auto state = std::make_shared<WorkspaceState>();
    for (int p = 0; p < projects; ++p) {
        std::vector<DeliveryFile> files;
        for (int f = 0; f < 40; ++f)
            files.emplace_back(UUID::make(), "clip-" + std::to_string(f) + ".mp4", "", FileRole::video, 1000,
                               std::string(64, 'a'));
        state->projects.emplace_back(UUID::make(), "Project " + std::to_string(p), std::move(files),
                                     DeliveryTemplate::video());
    }
    state->scanSummary = summary;
    return state;
}

}  // namespace

TEST(LibrarySaver, TheNewestStateWinsAndReportsComeInOrderOnce) {
    TempDir folder;
    const Repository repository(folder.path());
    Reports reports;
    app::LibrarySaver saver(true, reports.onSave());
    constexpr std::uint64_t last = 120;
    for (std::uint64_t generation = 1; generation <= last; ++generation)
        saver.save(repository, stateNamed("save " + std::to_string(generation), 3), generation);
    ASSERT_TRUE(saver.drain(std::chrono::minutes(1)));
    const std::vector<std::uint64_t> saved = reports.savedNow();
    ASSERT_FALSE(saved.empty());
    // A save replaced while it waited is skipped, never written after a newer one.
    for (std::size_t i = 1; i < saved.size(); ++i) EXPECT_LT(saved[i - 1], saved[i]);
    EXPECT_EQ(saved.back(), last);
    EXPECT_TRUE(reports.failed.empty());
    EXPECT_EQ(repository.loadWorkspace().scanSummary, "save 120");
    EXPECT_TRUE(saver.shutdown());
}

TEST(LibrarySaver, ASaveGivenUpIsNeverReportedAndTheNewerOneIsWritten) {
    for (const bool behind : {false, true}) {
        SCOPED_TRACE(behind ? "the library fell behind" : "a recent save was written");
        TempDir folder;
        const Repository repository(folder.path());
        Reports reports;
        app::LibrarySaver saver(true, reports.onSave());
        // Behind: the last save is older than the limit, so nothing is given up any more.
        if (behind) saver.setMaxBehind(std::chrono::milliseconds(0));
        for (int round = 0; round < 20; ++round) {
            const std::uint64_t first = 2 * static_cast<std::uint64_t>(round) + 1;
            saver.save(repository, stateNamed("first", 60), first);
            // The change that makes `first` stale, while it waits or is encoded (or after).
            const bool letGo = saver.yield(first);
            saver.save(repository, stateNamed("newer " + std::to_string(round)), first + 1);
            ASSERT_TRUE(saver.drain(std::chrono::minutes(1)));
            const std::vector<std::uint64_t> saved = reports.savedNow();
            const bool reported = std::find(saved.begin(), saved.end(), first) != saved.end();
            if (behind) {
                // Written, or replaced by the newer one while it waited; never given up.
                EXPECT_FALSE(saver.gaveUp(first)) << round;
            } else {
                // Given up, or written and reported before the change came: exactly one of them.
                EXPECT_TRUE(letGo) << round;
                EXPECT_NE(saver.gaveUp(first), reported) << round;
            }
            EXPECT_EQ(saved.back(), first + 1);
            EXPECT_EQ(repository.loadWorkspace().scanSummary, "newer " + std::to_string(round));
        }
        EXPECT_TRUE(saver.shutdown());
    }
}

TEST(LibrarySaver, ShutdownWritesWhatWaitsAndNothingIsReportedAfter) {
    TempDir folder;
    const Repository repository(folder.path());
    Reports reports;
    app::LibrarySaver saver(true, reports.onSave());
    saver.setPresetsFinished([&reports](std::uint64_t generation, std::exception_ptr failure) {
        std::lock_guard lock(reports.mutex);
        if (!failure) reports.presets.push_back(generation);
    });
    saver.save(repository, stateNamed("last words", 30), 1);
    saver.savePresets(repository, {TemplatePreset{UUID::make(), DeliveryTemplate::graphic()}}, 1);
    ASSERT_TRUE(saver.shutdown(std::chrono::minutes(1)));
    EXPECT_EQ(repository.loadWorkspace().scanSummary, "last words");
    ASSERT_EQ(repository.loadPresets().size(), 1u);
    // Handed over after shutdown: neither written nor reported.
    saver.save(repository, stateNamed("too late"), 2);
    EXPECT_TRUE(saver.shutdown());
    EXPECT_EQ(repository.loadWorkspace().scanSummary, "last words");
    std::lock_guard lock(reports.mutex);
    EXPECT_EQ(reports.saved, std::vector<std::uint64_t>{1});
    EXPECT_EQ(reports.presets, std::vector<std::uint64_t>{1});
}
