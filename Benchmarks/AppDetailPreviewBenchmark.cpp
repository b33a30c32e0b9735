// Opening the file detail sheet of a 24-megapixel JPEG and of a 1080p video, and moving a crop
// control. For each: the time until the first preview frame is shown (wall clock) and the CPU time
// the GUI thread spent meanwhile (the loop blocks while it waits, so idle time is not counted). As
// in the app, the main window is shown and the preview warm-up started first; the first open comes
// once the warm-up is done (--no-warm-up: right away); the warm-up's longest single hold of the GUI
// thread is reported with it (target: a few ms, 5). Targets: GUI-thread time under 30 ms for the
// first open and for the median of the rest; the JPEG's total under twice vipsthumbnail's time for
// the same file at the same size; every crop refresh (90th percentile and max) under 16 ms.
//
//   AppDetailPreviewBenchmark [--no-warm-up]
#include <QApplication>
#include <QElapsedTimer>
#include <QSlider>
#include <QTimer>
#include <cstring>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>
#include <vector>

#include "AppBenchmarkSupport.hpp"
#include "Sorvik/Stores/AppStore.hpp"
#include "Sorvik/Views/Crop/CropSheet.hpp"
#include "Sorvik/Views/FileDetail/FileDetailSheet.hpp"
#include "Sorvik/Views/FileDetail/PreviewWarmUp.hpp"
#include "Sorvik/Views/Window/ContentView.hpp"
#include "Sorvik/Views/Kit/PreviewImages.hpp"
#include "Sorvik/Views/FileDetail/VideoPlayerView.hpp"
#include "SorvikCore/Repository.hpp"

using namespace sorvik;
using namespace sorvik::app;
namespace fs = std::filesystem;

namespace {

double wallMs(const QElapsedTimer& timer) { return double(timer.nsecsElapsed()) / 1e6; }

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Timing {
    double total = 0;  // ms until the frame is shown
    double gui = 0;    // GUI-thread CPU ms in that time
};

/// Shows `sheet` and processes events until `ready`; the clocks start before the sheet is built.
template <class Make, class Ready>
Timing measure(Make make, Ready ready) {
    QElapsedTimer wall;
    wall.start();
    const double cpu = bench::threadMilliseconds();
    auto sheet = make();
    sheet->show();
    while (!ready(*sheet)) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    Timing t{wallMs(wall), bench::threadMilliseconds() - cpu};
    sheet.reset();
    QApplication::processEvents();
    return t;
}

void report(const char* what, const std::vector<Timing>& runs, double reference = 0) {
    std::vector<double> totals, guis;
    for (std::size_t i = 1; i < runs.size(); ++i) {
        totals.push_back(runs[i].total);
        guis.push_back(runs[i].gui);
    }
    std::printf(
        "%s: first %.1f ms total / %.1f ms GUI thread (GUI target < 30 ms, ratio %.2f); median of the next %zu:"
        " %.1f ms total / %.1f ms GUI thread (ratio %.2f)",
        what, runs.front().total, runs.front().gui, runs.front().gui / 30.0, totals.size(), median(totals),
        median(guis), median(guis) / 30.0);
    if (reference > 0)
        std::printf("; vipsthumbnail %.1f ms, ratio %.2f (target < 2)", reference, median(totals) / reference);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) bench::useOffscreenPlatform();
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "gstreamer");
    QApplication app(argc, argv);
    char templ[] = "/tmp/sorvik-detail-bench-XXXXXX";
    if (!::mkdtemp(templ)) return 1;
    const fs::path base = fs::canonical(templ);
    const std::string dir = base.string();
    // A photo-like 24-megapixel JPEG (smooth noise) and a 1080p clip.
    if (!run("cd '" + dir +
             "' && vips gaussnoise n.v 6000 4000 --sigma 40 && vips gaussblur n.v s.v 2"
             " && vips copy s.v photo.jpg[Q=90] && rm n.v s.v"
             " && ffmpeg -v error -f lavfi -i testsrc2=size=1920x1080:rate=30:duration=5 -c:v libx264"
             " -pix_fmt yuv420p clip.mp4")) {
        std::fprintf(stderr, "cannot make the media\n");
        return 1;
    }
    const Repository repository(base / "Library");
    std::vector<IndexedAsset> assets = repository.linkFiles({base / "photo.jpg", base / "clip.mp4"});
    Delivery project(UUID::make(), "Bench", {}, DeliveryTemplate::flexible());
    for (IndexedAsset& asset : assets) {
        asset.projectID = project.id;
        asset.assignment = AssignmentMode::manual;
        project.files.push_back(asset.file);
    }
    WorkspaceState state;
    state.projects = {project};
    state.assets = assets;
    repository.saveWorkspace(state);

    bench::BenchmarkPlatform platform;
    Preferences preferences(std::make_unique<MemoryPreferenceStorage>());
    AppStore store(LibraryChoice{base / "Library", {}}, platform, preferences, std::make_unique<WorkerThread>(),
                   AppLocations{});
    // The app's window first, then the warm-up it starts once the window shows.
    ContentView window(store);
    window.resize(1180, 800);
    window.show();
    QApplication::processEvents();
    const bool warm = !(argc > 1 && std::strcmp(argv[1], "--no-warm-up") == 0);
    if (warm) {
        // A 1 ms probe timer splits the GUI thread's time into holds: the most CPU time between two
        // ticks is the longest the warm-up keeps input and painting waiting.
        PreviewWarmUp warmUp;
        bench::Probe probe;
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(1);
        QObject::connect(&timer, &QTimer::timeout, [&] { probe.tick(); });
        QElapsedTimer wall;
        wall.start();
        probe.clock.start();
        timer.start();
        probe.tick();
        const double cpu = bench::threadMilliseconds();
        warmUp.start();
        while (!warmUp.isFinished()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double gui = bench::threadMilliseconds() - cpu;
        probe.tick();
        timer.stop();
        std::printf(
            "warm-up: %.1f ms, %.1f ms of it on the GUI thread (with the probe); longest single hold %.1f ms"
            " (target < 5 ms, ratio %.2f), longest gap %lld ms\n",
            wallMs(wall), gui, probe.longestWork, probe.longestWork / 5.0, static_cast<long long>(probe.longest));
    }
    const DeliveryFile photo = *store.file(project.files[0].id);
    const DeliveryFile clip = *store.file(project.files[1].id);
    std::printf("photo: %lld x %lld, %.1f MB; clip: %lld x %lld, %.1f s\n", static_cast<long long>(*photo.width),
                static_cast<long long>(*photo.height), double(photo.bytes) / 1e6, static_cast<long long>(*clip.width),
                static_cast<long long>(*clip.height), *clip.duration);

    constexpr int rounds = 6;  // the first open and five more
    std::vector<Timing> image;
    for (int i = 0; i < rounds; ++i)
        image.push_back(measure(
            [&] {
                return std::make_unique<FileDetailSheet>(
                    store, [] {}, photo);
            },
            [](FileDetailSheet& s) { return s.hasImagePreview(); }));
    std::vector<double> reference;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer wall;
        wall.start();
        run("vipsthumbnail '" + dir + "/photo.jpg' -s " + std::to_string(detailPreviewMaxPixel) + " -o '" + dir +
            "/thumb.jpg'");
        reference.push_back(wallMs(wall));
    }
    report("24 MP JPEG detail preview", image, median(reference));

    std::vector<Timing> video;
    for (int i = 0; i < rounds; ++i)
        video.push_back(measure(
            [&] {
                return std::make_unique<FileDetailSheet>(
                    store, [] {}, clip);
            },
            [](FileDetailSheet& s) { return !s.videoPlayer()->picture().isNull(); }));
    report("1080p video first frame", video);

    // Crop refreshes on the 1600-pixel decode of the same photo.
    CropSheet crop(
        store, std::nullopt, [] {}, photo);
    crop.show();
    while (crop.preview().isNull()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    std::vector<double> refreshWall, refreshGui;
    for (int i = 1; i <= 40; ++i) {
        bool changed = false;
        auto connection = QObject::connect(&crop, &CropSheet::previewChanged, [&] { changed = true; });
        QElapsedTimer wall;
        wall.start();
        const double cpu = bench::threadMilliseconds();
        crop.horizontalSlider()->setValue((i * 997) % 10000);
        while (!changed) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        refreshWall.push_back(wallMs(wall));
        refreshGui.push_back(bench::threadMilliseconds() - cpu);
        QObject::disconnect(connection);
    }
    std::vector<double> sorted = refreshWall;
    std::sort(sorted.begin(), sorted.end());
    const double p90 = sorted[sorted.size() * 9 / 10];
    std::printf(
        "crop refresh (%d x %d original, %d x %d window): median %.1f ms, 90th percentile %.1f ms (target < 16 ms,"
        " ratio %.2f), max %.1f ms (ratio %.2f); GUI thread median %.1f ms, max %.1f ms\n",
        crop.originalSize().width(), crop.originalSize().height(), crop.preview().width(), crop.preview().height(),
        median(refreshWall), p90, p90 / 16.0, sorted.back(), sorted.back() / 16.0, median(refreshGui),
        *std::max_element(refreshGui.begin(), refreshGui.end()));
    store.shutdown();
    fs::remove_all(base);
    return 0;
}
