// Start-up of the desktop app on a library of 20,000 assets in 500 projects (or --assets=N), to
// its first shown window, against python3 -c 'json.load(open(FILE))' on the same file, both as
// whole processes; `sorvik-agent projects` is shown beside them. Target: at most 0.2x python.
// Each figure is the median of several runs with the file in the page cache.
//
// Then the app's memory: at its first window, and once start-up has settled (the library shown,
// its start-up scan, grouping, save and search index done), beside the time until the library is
// shown. The settled library is one whose sources exist no more, so that its scan keeps every
// record; its memory beyond that of the app on an empty library is compared with the size of the
// library file. Target: at most 3x, in every run.
//
//   AppStartupBenchmark [--runs=N] [--assets=N]
//   AppStartupBenchmark --write-library DIR [--assets=N] [--with-sources]
//                                             (only writes the library, for profiling)
//
// The app side is this program started through a launcher built as `sorvik` is, with "--child
// LIBRARY": it builds the app exactly as `sorvik-app` does (its allocator settings too;
// offscreen), shows the main window, says so on its output the moment the window is exposed, and
// ends. Its figure is the time to that word; the time to the process's end (the kernel taking
// back its memory) is shown beside it.
#include <QApplication>
#include <QElapsedTimer>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "AppBenchmarkSupport.hpp"
#include "GeneratedLibrary.hpp"
#include "Sorvik/App/HeapTuning.hpp"
#include "Sorvik/App/SorvikApp.hpp"
#include "Sorvik/Stores/LibraryPreload.hpp"
#include "Sorvik/Stores/ProjectSearch.hpp"
#include "SorvikCore/FolderIndexer.hpp"
#include "SorvikCore/HeapMemory.hpp"
#include "SorvikCore/Repository.hpp"

using namespace sorvik;
using namespace sorvik::app;
using namespace sorvik::bench;
namespace fs = std::filesystem;

namespace {

/// `withSources` false: nothing to scan at start, for timing loading and the first window only.
void writeLibrary(const fs::path& library, std::size_t projects, bool withSources) {
    const Repository repository(library);
    WorkspaceState state = generateLibrary(projects);
    if (!withSources) state.sources.clear();
    repository.saveWorkspace(state);
}

/// The resident memory of this process, in KiB.
long residentKiB() { return static_cast<long>(heap::residentBytes() / 1024); }

double secondsSince(long long startNanoseconds) {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return double(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() - startNanoseconds) / 1e9;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

/// `settle`: after the first window, waits until start-up has settled and prints
/// "window SECONDS KIB", "shown SECONDS" and "settled KIB", the times since `started` (the
/// parent's steady clock when it spawned this process, in nanoseconds).
int child(int argc, char** argv, const fs::path& library, bool settle = false, long long started = 0) {
    // As the app's main does: the library is read while Qt starts and the window is built.
    LibraryChoice choice{library, {}};
    choice.preload = std::make_shared<LibraryPreload>(library);
    bench::useOffscreenPlatform();
    QApplication app(argc, argv);
    SorvikApp sorvik(app, choice, std::make_unique<MemoryPreferenceStorage>(), AppLocations{});
    sorvik.showMainWindow();
    QElapsedTimer waited;
    waited.start();
    while (!(sorvik.mainWindow().windowHandle() && sorvik.mainWindow().windowHandle()->isExposed())) {
        if (waited.elapsed() > 30000) return 1;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    if (!settle) {
        // The first shown window is the end of start-up: leave without tearing anything down.
        std::fputs("exposed\n", stdout);
        std::fflush(stdout);
        ::_exit(0);
    }
    std::printf("window %.3f %ld\n", secondsSince(started), residentKiB());
    AppStore& store = sorvik.store();
    double shown = -1;
    // Settled: the store idle, nothing left to save and the search index built, for 2.5 s on end
    // (what the store frees goes back to the system a second after its work ends).
    QElapsedTimer quiet;
    while (waited.elapsed() < 120000) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        if (shown < 0 && !store.isLoading() && store.repository()) shown = secondsSince(started);
        const SearchIndex* index = store.projectSearch().index();
        const std::size_t assets = store.workspace().assets.size();
        const bool idle = shown >= 0 && !store.isBusy() && !store.hasScanWorker() && !store.hasUnsavedChanges() &&
                          (assets == 0 || (index && index->assetCount() == assets));
        if (!idle) {
            quiet.invalidate();
        } else if (!quiet.isValid()) {
            quiet.start();
        } else if (quiet.elapsed() >= 2500) {
            std::printf("shown %.3f\nsettled %ld\n", shown, residentKiB());
            std::fflush(stdout);
            ::_exit(0);
        }
        if (!idle || quiet.elapsed() < 2500) ::usleep(2000);
    }
    return 1;
}

struct Settled {
    double windowSeconds = 0;
    long windowKiB = 0;
    double shownSeconds = 0;
    long settledKiB = 0;
};

std::optional<Settled> settledRun(const std::string& launcher, const fs::path& library) {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    const long long started = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
    const Run run = spawn({launcher, "--settle", library.string(), std::to_string(started)}, true);
    Settled out;
    if (run.status != 0 || std::sscanf(run.out.c_str(), "window %lf %ld\nshown %lf\nsettled %ld", &out.windowSeconds,
                                       &out.windowKiB, &out.shownSeconds, &out.settledKiB) != 4)
        return std::nullopt;
    return out;
}

/// The app's memory once start-up settled, against an empty library; false when a run failed.
bool settledMemory(const std::string& launcher, const fs::path& root, std::size_t projects, int runs) {
    const fs::path empty = root / "Empty", library = root / "WithSources";
    fs::create_directories(empty);
    writeLibrary(library, projects, true);
    const double fileMB = double(fs::file_size(library / "workspace.json")) / (1024.0 * 1024.0);
    settledRun(launcher, library);  // warms the page cache
    std::vector<double> emptyMB, windowMB, settledMB, shown, window;
    // Alternated, so that the machine's load weighs on both alike.
    for (int i = 0; i < runs; ++i) {
        const auto base = settledRun(launcher, empty);
        const auto full = settledRun(launcher, library);
        if (!base || !full) {
            std::fprintf(stderr, "a settled run failed\n");
            return false;
        }
        emptyMB.push_back(double(base->settledKiB) / 1024.0);
        windowMB.push_back(double(full->windowKiB) / 1024.0);
        settledMB.push_back(double(full->settledKiB) / 1024.0);
        window.push_back(full->windowSeconds);
        shown.push_back(full->shownSeconds);
    }
    const double emptyMedian = median(emptyMB);
    double worst = 0;
    for (const double mb : settledMB) worst = std::max(worst, (mb - emptyMedian) / fileMB);
    std::printf("memory: empty library %.0f MB; this library (file %.1f MB): first window %.0f MB, settled %.0f MB\n",
                emptyMedian, fileMB, median(windowMB), median(settledMB));
    std::printf("settled memory beyond the empty library / file: median %.2fx, worst of %d %.2fx (target <= 3x)\n",
                (median(settledMB) - emptyMedian) / fileMB, runs, worst);
    std::printf("library shown after %.3f s (first window %.3f s; median of %d)\n", median(shown), median(window),
                runs);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--child") {
        // The allocator set as the app's main sets it.
        startWithHeapTuning(argv);
        heap::shareOneHeap();
        FolderIndexer::keepLargeBlocksInHeap();
        return child(argc, argv, argv[2]);
    }
    if (argc == 4 && std::string(argv[1]) == "--settle") {
        startWithHeapTuning(argv);
        heap::shareOneHeap();
        FolderIndexer::keepLargeBlocksInHeap();
        return child(argc, argv, argv[2], true, std::atoll(argv[3]));
    }
    if (argc >= 3 && std::string(argv[1]) == "--write-library") {
        std::size_t assets = projectCount * filesPerProject;
        bool withSources = false;
        for (int i = 3; i < argc; ++i) {
            const std::string a = argv[i];
            if (a.starts_with("--assets=")) assets = std::strtoull(a.c_str() + 9, nullptr, 10);
            else if (a == "--with-sources") withSources = true;
        }
        writeLibrary(argv[2], std::max<std::size_t>(1, assets / filesPerProject), withSources);
        return 0;
    }
    int runs = 5;
    std::size_t projects = projectCount;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.starts_with("--runs=")) {
            runs = std::max(1, std::atoi(a.c_str() + 7));
        } else if (a.starts_with("--assets=")) {
            projects = std::max<std::size_t>(1, std::strtoull(a.c_str() + 9, nullptr, 10) / filesPerProject);
        } else {
            std::fprintf(stderr, "usage: AppStartupBenchmark [--runs=N] [--assets=N]\n");
            return 2;
        }
    }
    const fs::path root = fs::temp_directory_path() / ("sorvik-startup-benchmark-" + std::to_string(::getpid()));
    const fs::path library = root / "Library";
    writeLibrary(library, projects, false);
    const fs::path file = library / "workspace.json";
    std::printf("library: %zu assets in %zu projects; workspace.json %.1f MB\n", projects * filesPerProject, projects,
                double(fs::file_size(file)) / 1e6);
    const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    const std::string load = "import json, sys\nwith open(sys.argv[1], encoding='utf-8') as f:\n    json.load(f)\n";
    const std::string launcher = SORVIK_STARTUP_LAUNCHER;
    // Warm the page cache and the shared libraries of both programs.
    spawn({SORVIK_AGENT_PATH, "--data-dir", library.string(), "projects"}, false);
    spawn({launcher, "--child", library.string()}, false);
    // Each program's runs back to back. Interleaved, the app always started right after python
    // had freed a gigabyte, and on a virtual machine whose host takes back freed memory the next
    // program to touch that much pays for it again: about 0.1 s here.
    std::vector<double> agent, app, appEnded, pythonLoad;
    const auto timed = [&](const std::vector<std::string>& command, std::vector<double>& into) {
        for (int i = 0; i < runs; ++i) {
            const Run run = spawn(command, false);
            if (run.status != 0) return false;
            into.push_back(run.seconds);
        }
        return true;
    };
    const auto timedApp = [&] {
        for (int i = 0; i < runs; ++i) {
            const Run run = spawn({launcher, "--child", library.string()}, true);
            if (run.status != 0 || run.out != "exposed\n") return false;
            app.push_back(run.firstOutputSeconds);
            appEnded.push_back(run.seconds);
        }
        return true;
    };
    if (!timed({SORVIK_AGENT_PATH, "--data-dir", library.string(), "projects"}, agent) || !timedApp() ||
        !timed({python, "-c", load, file.string()}, pythonLoad)) {
        std::fprintf(stderr, "a run failed\n");
        return 1;
    }
    const double agentSeconds = median(agent), appSeconds = median(app), pythonSeconds = median(pythonLoad);
    std::printf("python3 json.load        %7.3f s\n", pythonSeconds);
    std::printf("sorvik-agent projects    %7.3f s   ratio %.2fx\n", agentSeconds, agentSeconds / pythonSeconds);
    std::printf("app to first window      %7.3f s   ratio %.2fx (target <= 0.2x); %.2fx the agent\n", appSeconds,
                appSeconds / pythonSeconds, appSeconds / agentSeconds);
    std::printf("app to its process's end %7.3f s   ratio %.2fx\n", median(appEnded), median(appEnded) / pythonSeconds);
    const bool settled = settledMemory(launcher, root, projects, runs);
    fs::remove_all(root);
    return settled ? 0 : 1;
}
