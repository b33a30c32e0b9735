// Start-up of the desktop app on a library of 20,000 assets in 500 projects (or --assets=N), to
// its first shown window, against python3 -c 'json.load(open(FILE))' on the same file, both as
// whole processes; `sorvik-agent projects` is shown beside them. Target: at most 0.2x python.
// Each figure is the median of several runs with the file in the page cache.
//
//   AppStartupBenchmark [--runs=N] [--assets=N]
//   AppStartupBenchmark --write-library DIR   (only writes the library, for profiling)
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
#include <cstdio>
#include <filesystem>

#include "AppBenchmarkSupport.hpp"
#include "GeneratedLibrary.hpp"
#include "Sorvik/App/HeapTuning.hpp"
#include "Sorvik/App/SorvikApp.hpp"
#include "Sorvik/Stores/LibraryPreload.hpp"
#include "SorvikCore/FolderIndexer.hpp"
#include "SorvikCore/Repository.hpp"

using namespace sorvik;
using namespace sorvik::app;
using namespace sorvik::bench;
namespace fs = std::filesystem;

namespace {

void writeLibrary(const fs::path& library, std::size_t projects = projectCount) {
    const Repository repository(library);
    WorkspaceState state = generateLibrary(projects);
    // Nothing to scan at start: the benchmark times loading and the first window only.
    state.sources.clear();
    repository.saveWorkspace(state);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int child(int argc, char** argv, const fs::path& library) {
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
    // The first shown window is the end of start-up: leave without tearing anything down.
    std::fputs("exposed\n", stdout);
    std::fflush(stdout);
    ::_exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--child") {
        // The allocator set as the app's main sets it.
        startWithHeapTuning(argv);
        FolderIndexer::keepLargeBlocksInHeap();
        return child(argc, argv, argv[2]);
    }
    if (argc == 3 && std::string(argv[1]) == "--write-library") {
        writeLibrary(argv[2]);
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
    writeLibrary(library, projects);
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
    fs::remove_all(root);
    return 0;
}
