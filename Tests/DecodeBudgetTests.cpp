// What decodes cost: images whose headers claim more pixels than they hold keep to the memory
// budget; small images cost their decode, one at a time, and never wait on another's file.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <iostream>
#include <thread>
#include <unistd.h>

#include "SorvikCore/Images.hpp"
#include "SorvikCore/Inspector.hpp"
#include "Support/ScanSupport.hpp"
#include "Support/StallingMount.hpp"

using namespace sorvik;
using namespace sorvik::test;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::string le16(unsigned value) { return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)}; }
std::string le32(std::uint32_t value) { return le16(value & 0xFFFF) + le16(value >> 16); }
std::string be32(std::uint32_t value) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
    return out;
}

/// A GIF of two colours whose screen and frame claim the size, with a few bytes of pixels.
std::string lyingGIF(unsigned width, unsigned height) {
    return "GIF89a" + le16(width) + le16(height) + std::string("\x80\x00\x00\x00\x00\x00\xff\xff\xff", 9) + "," +
           le16(0) + le16(0) + le16(width) + le16(height) + std::string("\x00\x02\x02\x4c\x01\x00;", 7);
}

std::uint32_t crc32(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (const unsigned char byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

/// An RGB PNG that claims the size and holds a few empty rows.
std::string lyingPNG(std::uint32_t width, std::uint32_t height, bool interlaced) {
    const auto chunk = [](const std::string& type, const std::string& data) {
        return be32(static_cast<std::uint32_t>(data.size())) + type + data + be32(crc32(type + data));
    };
    const std::string header =
        be32(width) + be32(height) + std::string("\x08\x02\x00\x00", 4) + std::string(1, interlaced ? '\x01' : '\x00');
    // zlib's stored block of 16 zero bytes.
    const std::string pixels =
        std::string("\x78\x01\x01\x10\x00\xef\xff", 7) + std::string(16, '\0') + be32(0x00100001);
    return "\x89PNG\r\n\x1a\n" + chunk("IHDR", header) + chunk("IDAT", pixels) + chunk("IEND", "");
}

/// A grey TIFF in one uncompressed strip that claims the size and holds 100 bytes.
std::string lyingTIFF(std::uint32_t width, std::uint32_t height) {
    constexpr std::uint32_t dataAt = 200;
    const std::array<std::array<std::uint32_t, 3>, 9> entries{{{256, 4, width},
                                                               {257, 4, height},
                                                               {258, 3, 8},
                                                               {259, 3, 1},
                                                               {262, 3, 1},
                                                               {273, 4, dataAt},
                                                               {277, 3, 1},
                                                               {278, 4, height},
                                                               {279, 4, 100}}};
    std::string out = "II*" + std::string(1, '\0') + le32(8) + le16(entries.size());
    for (const auto& [tag, type, value] : entries) out += le16(tag) + le16(type) + le32(1) + le32(value);
    out += le32(0);
    out.resize(dataAt + 100, '\0');
    return out;
}

/// A real progressive JPEG whose frame header is changed to claim the size.
std::string lyingProgressiveJPEG(const TempDir& dir, unsigned width, unsigned height) {
    shell("cd '" + dir.path().string() + "' && vips black p.v 16 16 --bands 3 && vips copy p.v p.jpg[interlace]");
    std::string bytes = readFile(dir / "p.jpg");
    const auto frame = bytes.find("\xff\xc2");
    EXPECT_NE(frame, std::string::npos);
    if (frame == std::string::npos) return bytes;
    bytes[frame + 5] = static_cast<char>(height >> 8);
    bytes[frame + 6] = static_cast<char>(height & 0xFF);
    bytes[frame + 7] = static_cast<char>(width >> 8);
    bytes[frame + 8] = static_cast<char>(width & 0xFF);
    return bytes;
}

/// The file's text; empty when it cannot be read.
std::string textOf(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

}  // namespace

TEST(DecodeBudget, WholeFrameLoadersRefuseAClaimBeyondTheBudget) {
    // Large enough to exceed the budget as whole frames, small enough that a decode which did
    // not refuse them would not take the machine with it (about 1 GB each).
    TempDir dir;
    writeFile(dir / "screen.gif", lyingGIF(16000, 16000));
    writeFile(dir / "interlaced.png", lyingPNG(65535, 65535, true));
    writeFile(dir / "progressive.jpg", lyingProgressiveJPEG(dir, 16000, 16000));
    for (const char* name : {"screen.gif", "interlaced.png", "progressive.jpg"}) {
        // The header is read: only the decode is refused.
        const auto header = images::properties(dir / name);
        ASSERT_TRUE(header) << name;
        EXPECT_GE(header->width, 16000) << name;

        EXPECT_FALSE(images::decodeTest(dir / name)) << name;
        const DeliveryFile record = FileInspector::inspect(dir / name, "", std::nullopt, false);
        EXPECT_EQ(record.inspectionError, "无法解码图片") << name;
        EXPECT_FALSE(record.width) << name;
        EXPECT_THROW(images::orientedThumbnail(dir / name, 1400), images::ImageError) << name;
    }
}

TEST(DecodeBudget, ImagesSmallerThanTheirThumbnailDecodeWholeAndRefuseDamage) {
    TempDir dir;
    shell("cd '" + dir.path().string() +
          "' && vips gaussnoise n.v 48 40 && vips cast n.v n8.v uchar && vips copy n8.v a.png"
          " && vips copy n8.v a.jpg && vips copy n8.v a.webp && vips copy n8.v a.gif && vips copy n8.v a.tif"
          " && vips copy n8.v i.png[interlace] && vips copy n8.v p.jpg[interlace]");
    for (const char* name : {"a.png", "a.jpg", "a.webp", "a.gif", "a.tif", "i.png", "p.jpg"}) {
        const auto decoded = images::decodeTest(dir / name);
        ASSERT_TRUE(decoded) << name;
        EXPECT_EQ(decoded->width, 48) << name;
        EXPECT_EQ(decoded->height, 40) << name;
        const images::Image thumbnail = images::orientedThumbnail(dir / name, 64);
        EXPECT_EQ(thumbnail.width(), 48) << name;

        // Cut before its last rows, or its pixel data overwritten: the decode test fails.
        const std::string bytes = readFile(dir / name);
        writeFile(dir / "cut", bytes.substr(0, bytes.size() * 2 / 3));
        EXPECT_FALSE(images::decodeTest(dir / "cut")) << name;
        EXPECT_THROW(images::orientedThumbnail(dir / "cut", 64), images::ImageError) << name;
    }
    writeFile(dir / "one.png", tinyPNG());
    EXPECT_TRUE(images::decodeTest(dir / "one.png"));

    // A small file of many pixels: read whole, decoded like any other.
    shell("cd '" + dir.path().string() + "' && vips black flat.png 3000 2000");
    ASSERT_LT(fs::file_size(dir / "flat.png"), 64u << 10);
    const auto flat = images::decodeTest(dir / "flat.png");
    ASSERT_TRUE(flat);
    EXPECT_EQ(flat->width, 3000);
    const std::string bytes = readFile(dir / "flat.png");
    writeFile(dir / "flat-cut.png", bytes.substr(0, bytes.size() / 2));
    EXPECT_FALSE(images::decodeTest(dir / "flat-cut.png"));
}

TEST(DecodeBudget, ASmallImageNeverWaitsOnAnotherOnesFile) {
    StallingMount mount({{"stuck.png", tinyPNG(), StallingMount::Hold::read}});
    if (!mount.skipReason().empty()) GTEST_SKIP() << mount.skipReason();
    const int stuck = ::open((mount.path() / "stuck.png").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(stuck, 0);
    auto waiting = std::async(std::launch::async, [&] { return images::decodeTest(stuck); });
    while (!mount.holding()) std::this_thread::yield();

    TempDir dir;
    writeFile(dir / "dot.png", tinyPNG());
    auto other = std::async(std::launch::async, [&] { return images::decodeTest(dir / "dot.png"); });
    const bool answered = other.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    mount.answerAll();
    EXPECT_TRUE(answered) << "a small image waited for another one's read";
    EXPECT_TRUE(other.get());
    EXPECT_TRUE(waiting.get());
    ::close(stuck);
}

// The scan of a folder with images whose headers claim 65535 x 65535 pixels, run as a process of
// its own in a memory cgroup of 1.5 GB by the test below; skipped when run otherwise.
TEST(DecodeBudgetChild, ScansTheFolderItIsGiven) {
    const char* cgroup = std::getenv("SORVIK_TEST_CGROUP_PROCS");
    const char* folder = std::getenv("SORVIK_TEST_SCAN_FOLDER");
    if (!cgroup || !folder) GTEST_SKIP() << "run by DecodeBudget.AScanInAMemoryCgroupIndexesEverythingElse";
    {
        std::ofstream procs(cgroup);
        procs << ::getpid() << std::flush;
        ASSERT_TRUE(procs) << "cannot join the cgroup";
    }
    Scanner scan;
    const ScanResult result = scan({SourceFolder::make(folder)});
    EXPECT_TRUE(result.sourceErrors.empty());
    ASSERT_EQ(result.assets.size(), 7u);
    for (const IndexedAsset& asset : result.assets) {
        const std::string& name = asset.file.name;
        if (name.starts_with("lying")) {
            EXPECT_EQ(asset.file.inspectionError, "无法解码图片") << name;
        } else {
            EXPECT_FALSE(asset.file.inspectionError) << name;
        }
    }
    const IndexedAsset* note = findAsset(result, "note.txt");
    const IndexedAsset* dot = findAsset(result, "dot.png");
    ASSERT_TRUE(note && dot);
    EXPECT_EQ(note->file.text, "still indexed");
    EXPECT_EQ(dot->file.width, 1);
}

TEST(DecodeBudget, AScanInAMemoryCgroupIndexesEverythingElse) {
    // cgroup v2 where it manages memory, else v1's memory hierarchy.
    fs::path root = "/sys/fs/cgroup";
    std::string limitFile = "memory.max", peakFile = "memory.peak";
    if (textOf(root / "cgroup.controllers").find("memory") == std::string::npos) {
        root = "/sys/fs/cgroup/memory";
        limitFile = "memory.limit_in_bytes";
        peakFile = "memory.max_usage_in_bytes";
    }
    const fs::path group = root / ("sorvik-decode-budget-" + std::to_string(::getpid()));
    std::error_code error;
    if (!fs::create_directory(group, error) || !fs::exists(group / limitFile))
        GTEST_SKIP() << "cannot make a memory cgroup under " << root << ": " << error.message();
    struct Removed {
        fs::path group;
        ~Removed() { ::rmdir(group.c_str()); }
    } removed{group};
    {
        std::ofstream limit(group / limitFile);
        limit << (1536ull << 20) << std::flush;
        ASSERT_TRUE(limit) << "cannot limit the cgroup";
    }
    std::ofstream(group / "memory.swap.max") << 0;  // v2: no swap to spill into

    TempDir source;
    writeFile(source / "lying.gif", lyingGIF(65535, 65535));
    writeFile(source / "lying.png", lyingPNG(65535, 65535, false));
    writeFile(source / "lying-interlaced.png", lyingPNG(65535, 65535, true));
    writeFile(source / "lying.tif", lyingTIFF(65535, 65535));
    writeFile(source / "lying.jpg", lyingProgressiveJPEG(source, 65500, 65500));
    fs::remove(source / "p.v");
    fs::remove(source / "p.jpg");
    writeFile(source / "dot.png", tinyPNG());
    writeFile(source / "note.txt", "still indexed");

    const auto start = Clock::now();
    const ProcessResult child = runProcess("/proc/self/exe", {"--gtest_filter=DecodeBudgetChild.*"},
                                           {"SORVIK_TEST_CGROUP_PROCS=" + (group / "cgroup.procs").string(),
                                            "SORVIK_TEST_SCAN_FOLDER=" + source.path().string()});
    const std::string peak = textOf(group / peakFile);
    std::cout << "scan in a 1.5 GB cgroup: " << secondsSince(start) << " s, peak " << std::atoll(peak.c_str()) / 1e6
              << " MB\n";
    EXPECT_EQ(child.status, 0) << "the scan did not finish (killed when -1)\n" << child.out << child.err;
    EXPECT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out;
}
