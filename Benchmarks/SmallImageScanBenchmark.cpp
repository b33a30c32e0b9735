// First scan of 10,000 PNGs of one pixel each: the CPU time the scan spends per image, on one
// thread and on all of them, against a one-thread loop that opens each file with libvips and
// averages its pixels (the least a decode of every pixel can cost). Prints the ratios.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <vips/vips.h>

#include "SorvikCore/FolderIndexer.hpp"
#include "SorvikCore/Images.hpp"

using namespace sorvik;
namespace fs = std::filesystem;

namespace {

constexpr int imageCount = 10'000;
constexpr int rounds = 3;

double cpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Cost {
    double wall = 1e9;
    double cpu = 1e9;
};

/// Runs `work` `rounds` times and keeps the least wall and CPU time.
template <typename Work>
Cost best(Work work) {
    Cost cost;
    for (int round = 0; round < rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = cpuSeconds();
        if (!work()) return {};
        cost.cpu = std::min(cost.cpu, cpuSeconds() - cpuStart);
        cost.wall =
            std::min(cost.wall, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return cost;
}

/// imageCount copies of a one-pixel PNG in folders of 100, each made different by bytes after
/// its end.
bool makeTree(const fs::path& work, const fs::path& tree) {
    const std::string command =
        "cd '" + work.string() + "' && vips black dot.v 1 1 --bands 3 && vips copy dot.v dot.png";
    if (std::system(command.c_str()) != 0) return false;
    std::ifstream in(work / "dot.png", std::ios::binary);
    const std::string png(std::istreambuf_iterator<char>(in), {});
    for (int i = 0; i < imageCount; ++i) {
        const fs::path folder = tree / ("folder" + std::to_string(i / 100));
        if (i % 100 == 0) fs::create_directories(folder);
        std::ofstream out(folder / ("dot" + std::to_string(i) + ".png"), std::ios::binary);
        out << png << "copy " << i;
        if (!out) return false;
    }
    return true;
}

std::vector<fs::path> files(const fs::path& tree) {
    std::vector<fs::path> paths;
    for (const auto& entry : fs::recursive_directory_iterator(tree))
        if (entry.is_regular_file()) paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    return paths;
}

/// Every pixel of the image averaged, as a decode test must decode them.
bool averaged(VipsImage* image) {
    if (!image) return false;
    double mean = 0;
    const bool ok = vips_avg(image, &mean, nullptr) == 0;
    g_object_unref(image);
    return ok;
}

bool loopByPath(const std::vector<fs::path>& paths) {
    for (const fs::path& path : paths)
        if (!averaged(vips_image_new_from_file(path.c_str(), "access", VIPS_ACCESS_SEQUENTIAL, nullptr))) return false;
    return true;
}

/// As the scan reads them: each file opened beneath its folder's descriptor.
bool loopByDescriptor(const std::vector<fs::path>& paths) {
    for (const fs::path& path : paths) {
        const int folder = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const int fd = ::openat(folder, path.filename().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        ::close(folder);
        if (fd < 0) return false;
        VipsSource* source = vips_source_new_from_descriptor(fd);
        ::close(fd);
        if (!source) return false;
        VipsImage* image = vips_image_new_from_source(source, "", "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
        g_object_unref(source);
        if (!averaged(image)) return false;
    }
    return true;
}

/// The decode tests alone, the files shared among one thread per core.
bool decodeTestsOnAllThreads(const std::vector<fs::path>& paths) {
    std::atomic<std::size_t> next{0}, failed{0};
    {
        std::vector<std::jthread> threads;
        for (unsigned t = 0; t < std::max(1u, std::thread::hardware_concurrency()); ++t)
            threads.emplace_back([&] {
                for (std::size_t i; (i = next++) < paths.size();) {
                    const int fd = ::open(paths[i].c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
                    if (fd < 0 || !images::decodeTest(fd)) ++failed;
                    if (fd >= 0) ::close(fd);
                }
            });
    }
    return failed == 0;
}

}  // namespace

int main() {
    char templ[] = "/tmp/sorvik-smallscan-XXXXXX";
    if (!::mkdtemp(templ)) return 1;
    const fs::path base = fs::canonical(templ);
    const fs::path work = base / "work", tree = base / "tree", library = base / "Library";
    fs::create_directories(work);
    fs::create_directories(library);
    const auto cleanUp = [&] {
        std::error_code ec;
        fs::remove_all(base, ec);
    };
    if (!makeTree(work, tree)) {
        std::fprintf(stderr, "failed: cannot make the images\n");
        cleanUp();
        return 1;
    }

    const SourceFolder source = SourceFolder::make(tree);
    bool ok = true;
    const auto scan = [&](unsigned threads) {
        return [&, threads] {
            const ScanResult result = FolderIndexer::scan(
                {source}, {}, {library / "files"}, library, false, 20000, [](const std::string&) {}, {}, threads);
            std::size_t decoded = 0;
            for (const IndexedAsset& asset : result.assets)
                if (!asset.file.inspectionError && asset.file.width == 1) ++decoded;
            if (decoded != imageCount) std::printf("FAILED: %zu of %d images decoded\n", decoded, imageCount);
            ok = ok && decoded == imageCount;
            return decoded == imageCount;
        };
    };
    scan(0)();  // warms the page cache and the libraries
    const Cost serial = best(scan(1)), parallel = best(scan(0));

    if (VIPS_INIT("SmallImageScanBenchmark") != 0) {
        cleanUp();
        return 1;
    }
    const std::vector<fs::path> paths = files(tree);
    const Cost decodeTests = best([&] { return decodeTestsOnAllThreads(paths); });
    const Cost byPath = best([&] { return loopByPath(paths); });
    const Cost byDescriptor = best([&] { return loopByDescriptor(paths); });
    ok = ok && byPath.cpu < 1e9 && byDescriptor.cpu < 1e9 && decodeTests.cpu < 1e9;
    cleanUp();

    const auto perImage = [](double seconds) { return seconds / imageCount * 1e3; };
    double load[3] = {};
    ::getloadavg(load, 3);
    std::printf("%d PNGs of 1x1 pixel, %u cores, load average %.2f %.2f %.2f\n", imageCount,
                std::thread::hardware_concurrency(), load[0], load[1], load[2]);
    std::printf("loop of new_from_file + avg: %.3f ms CPU per image (%.0f ms wall)\n", perImage(byPath.cpu),
                byPath.wall * 1e3);
    std::printf("loop of openat + new_from_source + avg: %.3f ms CPU per image (%.0f ms wall)\n",
                perImage(byDescriptor.cpu), byDescriptor.wall * 1e3);
    std::printf("decode tests alone, all threads: %.3f ms CPU per image (%.0f ms wall), %.2f x the loop\n",
                perImage(decodeTests.cpu), decodeTests.wall * 1e3, decodeTests.cpu / byPath.cpu);
    std::printf("scan, one thread: %.3f ms CPU per image (%.0f ms wall), %.2f x the loop\n", perImage(serial.cpu),
                serial.wall * 1e3, serial.cpu / byPath.cpu);
    std::printf("scan, all threads: %.3f ms CPU per image (%.0f ms wall), %.2f x the loop (target at most 1.50)\n",
                perImage(parallel.cpu), parallel.wall * 1e3, parallel.cpu / byPath.cpu);
    return ok ? 0 : 1;
}
