// Files whose reads fail (a bad sector, a flaky stick): a failure of the machine for that scan,
// never a lasting record of the file, which is read again once it reads.
#include <gtest/gtest.h>

#include "SorvikCore/FolderIndexer.hpp"
#include "SorvikCore/Images.hpp"
#include "SorvikCore/Inspector.hpp"
#include "Support/ScanSupport.hpp"
#include "Support/StallingMount.hpp"

using namespace sorvik;
using namespace sorvik::test;
namespace fs = std::filesystem;
using Hold = StallingMount::Hold;

namespace {

/// The bytes of a file made by ffmpeg in a folder of its own.
std::string made(const std::string& arguments, const std::string& name) {
    const TempDir dir;
    shell("cd '" + dir.path().string() + "' && ffmpeg -y -v error " + arguments + " " + name);
    return readFile(dir / name);
}

std::string noisePNG() {
    return made("-f lavfi -i 'color=gray:s=320x240,noise=alls=100:allf=u' -frames:v 1 -pix_fmt rgb24", "n.png");
}

std::string clipMP4() {
    return made("-f lavfi -i color=red:s=64x48:d=0.5 -r 10 -c:v libx264 -pix_fmt yuv420p -movflags +faststart",
                "c.mp4");
}

/// The record as if its file had changed since: a rescan must read it again.
void makeStale(std::vector<IndexedAsset>& assets, const std::string& name) {
    for (IndexedAsset& asset : assets)
        if (asset.file.name == name) asset.file.bytes += 1;
}

}  // namespace

TEST(ReadFailure, AnIOErrorIsNoVerdictOnTheFileWhichIsReadAgainOnceItReads) {
    const std::string png = noisePNG();
    ASSERT_GT(png.size(), 65536u);
    StallingMount mount({
        {"ok.png", tinyPNG()},
        // The header reads, the pixels do not.
        {"poster.png", png, Hold::failReads, png.size() / 2},
        {"clip.mp4", clipMP4(), Hold::failReads},
        {"notes.txt", "标题\n正文", Hold::failReads},
        {"fresh.png", tinyPNG(), Hold::failReads},
    });
    if (!mount.skipReason().empty()) GTEST_SKIP() << mount.skipReason();
    const SourceFolder source = SourceFolder::make(mount.path());
    Scanner scan;

    mount.setFailing(false);
    ScanResult first = scan({source});
    ASSERT_TRUE(first.sourceErrors.empty());
    ASSERT_EQ(first.assets.size(), 5u);
    ASSERT_EQ(findAsset(first, "poster.png")->file.width, 320);
    ASSERT_TRUE(findAsset(first, "clip.mp4")->file.duration);
    std::erase_if(first.assets, [](const IndexedAsset& asset) { return asset.file.name == "fresh.png"; });
    for (const char* name : {"poster.png", "clip.mp4", "notes.txt"}) makeStale(first.assets, name);

    // Every read of them fails now: the files are not judged, their records stay as they were.
    mount.setFailing(true);
    const ScanResult failing = scan({source}, first.assets);
    ASSERT_TRUE(failing.sourceErrors.contains(source.id));
    const std::string& error = failing.sourceErrors.at(source.id);
    EXPECT_TRUE(error.starts_with("部分文件暂时无法读取（共 4 件）：")) << error;
    EXPECT_NE(error.find("Input/output error"), std::string::npos) << error;
    EXPECT_EQ(findAsset(failing, "fresh.png"), nullptr);
    ASSERT_EQ(failing.assets.size(), 4u);
    for (const IndexedAsset& asset : first.assets) {
        const IndexedAsset* kept = findAsset(failing, asset.file.name);
        ASSERT_TRUE(kept) << asset.file.name;
        EXPECT_EQ(kept->file, asset.file) << asset.file.name;
        EXPECT_FALSE(kept->isMissing) << asset.file.name;
    }
    EXPECT_EQ(failing.reusedCount, 1);
    EXPECT_EQ(failing.inspectedCount, 0);
    EXPECT_GT(mount.reads("poster.png"), 0);

    // Healed: each is read again, as what it is.
    mount.setFailing(false);
    const ScanResult healed = scan({source}, failing.assets);
    EXPECT_TRUE(healed.sourceErrors.empty());
    ASSERT_EQ(healed.assets.size(), 5u);
    EXPECT_EQ(healed.inspectedCount, 4);
    for (const IndexedAsset& asset : healed.assets)
        EXPECT_EQ(asset.file.inspectionError, std::nullopt) << asset.file.name << ": " << *asset.file.inspectionError;
    EXPECT_EQ(findAsset(healed, "poster.png")->file.width, 320);
    EXPECT_EQ(findAsset(healed, "poster.png")->id(), findAsset(first, "poster.png")->id());
    EXPECT_EQ(findAsset(healed, "clip.mp4")->file.width, 64);
    EXPECT_EQ(findAsset(healed, "notes.txt")->file.text, "标题\n正文");
    EXPECT_EQ(findAsset(healed, "fresh.png")->file.width, 1);
}

TEST(ReadFailure, ARecognitionWhoseReadFailsIsNoAttempt) {
    StallingMount mount({{"IMG_4001.png", noisePNG(), Hold::failReads}});
    if (!mount.skipReason().empty()) GTEST_SKIP() << mount.skipReason();
    const SourceFolder source = SourceFolder::make(mount.path());
    Scanner scan;
    mount.setFailing(false);
    const ScanResult first = scan({source});
    ASSERT_EQ(first.assets.size(), 1u);
    ASSERT_FALSE(first.assets[0].didAttemptOCR);

    mount.setFailing(true);
    scan.recognizeText = true;
    const ScanResult failing = scan({source}, first.assets);
    ASSERT_EQ(failing.assets.size(), 1u);
    EXPECT_EQ(failing.reusedCount, 1);
    EXPECT_FALSE(failing.assets[0].didAttemptOCR);
    EXPECT_EQ(failing.ocrCount, 0);

    mount.setFailing(false);
    const ScanResult healed = scan({source}, failing.assets);
    EXPECT_TRUE(healed.assets[0].didAttemptOCR);
    EXPECT_EQ(healed.ocrCount, 1);
}
