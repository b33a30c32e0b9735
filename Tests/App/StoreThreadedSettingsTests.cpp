// The preferences' settings file: values are served from memory at once and written by a thread of
// their own, so that a file held by someone else (here QSettings' own lock, held as another
// instance would hold it) never holds the caller up, and what was set still lands once it is free.
#include <gtest/gtest.h>

#include <QLockFile>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <stop_token>
#include <string>
#include <thread>

#include "Sorvik/Stores/SettingsFile.hpp"
#include "Support/TestSupport.hpp"

using namespace sorvik;
using namespace sorvik::test;
using app::Preferences;
using app::SettingsFile;
using namespace std::chrono_literals;

namespace {

QString settingsPath(const TempDir& dir) { return QString::fromStdString((dir / "Sorvik.conf").string()); }

/// The file's text as it is on the disk (a QSettings object here would share the writer's cache).
std::string onDisk(const TempDir& dir) {
    std::error_code error;
    return std::filesystem::exists(dir / "Sorvik.conf", error) ? readFile(dir / "Sorvik.conf") : std::string();
}

bool holds(const std::string& text, const std::string& line) { return text.find(line + "\n") != std::string::npos; }

}  // namespace

TEST(SettingsFile, WhatIsSetIsReadBackAtOnceAndFromTheFileNextTime) {
    TempDir dir;
    const QString path = settingsPath(dir);
    // Another program's key, kept through our writes.
    writeFile(dir / "Sorvik.conf", "[General]\nappearance=dark\n\n[choosers]\nexport=/srv/out\n");
    {
        Preferences preferences(std::make_unique<SettingsFile>(path));
        EXPECT_EQ(preferences.appearance(), "dark");
        EXPECT_EQ(preferences.chooserFolder("export"), "/srv/out");
        preferences.setLanguage("en");
        preferences.setRevealAfterExport(true);
        preferences.setLastExportFolder("/srv/out");
        preferences.setLastExportFolder({});
        EXPECT_EQ(preferences.language(), "en");
        EXPECT_TRUE(preferences.revealAfterExport());
        EXPECT_EQ(preferences.lastExportFolder(), "");
        ASSERT_TRUE(preferences.flush(10s));
        EXPECT_TRUE(holds(onDisk(dir), "sorvikLanguage=en"));
        EXPECT_TRUE(holds(onDisk(dir), "exportUnderWay="));
    }
    Preferences again(std::make_unique<SettingsFile>(path));
    EXPECT_EQ(again.language(), "en");
    EXPECT_EQ(again.appearance(), "dark");
    EXPECT_TRUE(again.revealAfterExport());
    EXPECT_TRUE(holds(onDisk(dir), "[choosers]\nexport=/srv/out"));
}

TEST(SettingsFile, AFileHeldElsewhereHoldsNeitherTheCallerNorTheEnd) {
    TempDir dir;
    const QString path = settingsPath(dir);
    auto file = std::make_unique<SettingsFile>(path);
    QLockFile held(path + ".lock");
    ASSERT_TRUE(held.tryLock(0));

    file->setString(Preferences::lastExportFolderKey, "/srv/out");
    EXPECT_EQ(file->string(Preferences::lastExportFolderKey, {}), "/srv/out");
    EXPECT_FALSE(file->flush(50ms));
    EXPECT_EQ(onDisk(dir), "");
    // Another thread's wait ends when stopped, and without a stop after its patience.
    const auto waiter = file->writtenWaiter(1h);
    std::stop_source stopping;
    std::jthread waiting([&] { waiter(stopping.get_token()); });
    stopping.request_stop();
    waiting.join();
    file->writtenWaiter(20ms)({});
    EXPECT_EQ(onDisk(dir), "");

    // Let go while still held: the writer is left behind, and finishes once the file is free.
    file->setBoolean(Preferences::revealKey, true);
    file.reset();
    held.unlock();
    // A wait that began while it was held ends once the value is in the file.
    waiter({});
    EXPECT_TRUE(holds(onDisk(dir), "exportUnderWay=/srv/out"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return holds(onDisk(dir), "revealAfterExport=true"); }, 10000));
    EXPECT_TRUE(holds(onDisk(dir), "exportUnderWay=/srv/out"));
}
