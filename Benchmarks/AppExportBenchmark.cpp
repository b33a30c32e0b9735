// Export from the app against the core's own export of the same files: the store hands the
// export to its worker, so it should cost no more than the core's export (target: within 1.05x),
// and the GUI thread, with the delivery workspace open, should never stall for more than 50 ms.
// The two are taken in turns and compared by their medians: a run of 2,000 small files varies by
// a fifth with the disk's state, so that the best of a few runs says more about luck than cost.
// A 4 ms repeating timer probes the event loop: the longest gap between two ticks is the stall as
// the person sees it, and the most CPU time the GUI thread spent between two ticks is the part of
// it that is the app's own work (on a loaded machine the rest is waiting for a processor). The
// probe wakes the GUI thread 250 times a second, which the app alone never does, so the time is
// taken in runs without it, and the stall in runs of their own. The GUI thread's CPU time over
// the export, the part of it in the command itself (checks, hand-over, redraw for the busy state)
// and the part in the views' refresh once the result is applied (before the export counts as
// done) show where a difference to the core's export goes.
//
//   AppExportBenchmark [--quick] [--only=large|medium|small] [--dir=PATH] [--runs=N]
//
// Sets: 1 file of 2 GiB, 200 of 5 MB, 2,000 of 4 KB (--quick: 128 MiB, 40 and 400), taken 3, 10
// and 200 times: the app's cost for the small set is about a hundredth of the core's, and on a
// busy disk a median of 60 still moved by two or three hundredths from one run of the benchmark to
// the next.
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "AppBenchmarkSupport.hpp"
#include "BenchmarkFiles.hpp"
#include "Sorvik/Stores/AppStore.hpp"
#include "Sorvik/Stores/SettingsFile.hpp"
#include "Sorvik/Views/Window/ContentView.hpp"
#include "SorvikCore/Exporter.hpp"
#include "SorvikCore/Repository.hpp"

namespace fs = std::filesystem;
using namespace sorvik;
using namespace sorvik::app;
using namespace sorvik::bench;

namespace {

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void benchmark(const ExportSet& set, const fs::path& root, int runs) {
    const fs::path work = root / set.name;
    fs::remove_all(work);
    const fs::path sources = work / "sources";
    fs::create_directories(sources);
    std::cout << "== " << set.name << ": " << set.count << " x " << set.bytes << " bytes\n" << std::flush;
    const Delivery delivery(UUID::make(), "Bench", makeSourceFiles(sources, set), DeliveryTemplate::flexible());
    Repository(work / "Library").saveWorkspace(WorkspaceState({delivery}));

    const fs::path out = work / "out";
    const std::string in = "cd '" + work.string() + "' && ";
    const auto clean = [&] {
        fs::remove_all(out);
        fs::create_directories(out);
        run("sync");
        run(in + "cat sources/* > /dev/null");
    };

    // The core's own export and the app's (the menu command with the delivery workspace open),
    // taken in turns so that both meet the same load; the median of each counts.
    const Repository repository(work / "Library");
    BenchmarkPlatform platform;
    platform.destination = out;
    // The app's own settings file: the export marks and clears the folder it writes into there.
    Preferences preferences(std::make_unique<SettingsFile>(QString::fromStdString((work / "Sorvik.conf").string())));
    std::vector<double> core;
    std::vector<double> app;
    double best = 1e300;
    qint64 stall = 0;
    double guiWork = 0;
    double guiTotal = 1e300;    // GUI-thread CPU ms over the app's export, in its best run
    double guiCommand = 1e300;  // of it, in the command until the job is handed over
    double guiResult = 1e300;   // of it, in the views' refresh once the result is applied
    double probed = 1e300;      // the app's export with the probe running
    double firstResult = 0;     // the views' refresh for the first export's result
    {
        AppStore store(LibraryChoice{work / "Library", {}}, platform, preferences, std::make_unique<WorkerThread>(),
                       AppLocations{});
        // Connected before the views: this runs first when the store says the export ended.
        double ended = 0;
        QObject::connect(&store, &AppStore::changed, [&] {
            if (!store.isBusy()) ended = threadMilliseconds();
        });
        ContentView view(store);
        view.resize(1180, 800);
        view.show();
        store.select(delivery.id);
        store.setSheet(AppSheet::delivery());
        QApplication::processEvents();
        const auto coreRun = [&] {
            clean();
            const auto start = std::chrono::steady_clock::now();
            DeliveryExporter::exportDelivery(delivery, repository, out, false);
            core.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        };
        const auto appRun = [&](bool probing) {
            clean();
            Probe probe;
            QTimer timer;
            timer.setInterval(4);
            QObject::connect(&timer, &QTimer::timeout, [&] { probe.tick(); });
            probe.clock.start();
            if (probing) timer.start();
            QApplication::processEvents();
            const double cpu = threadMilliseconds();
            const auto start = std::chrono::steady_clock::now();
            store.exportCommand();
            const double command = threadMilliseconds() - cpu;
            // Waits as the app's own loop does: processEvents with a time limit never blocks, and
            // spinning on it would charge the app a core the app never uses.
            while (store.isBusy()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (probing) {
                probed = std::min(probed, seconds);
            } else {
                if (app.empty()) firstResult = threadMilliseconds() - ended;
                app.push_back(seconds);
            }
            if (!probing && seconds < best) {
                best = seconds;
                guiTotal = threadMilliseconds() - cpu;
                guiCommand = command;
                guiResult = threadMilliseconds() - ended;
            }
            // The result is applied, the workspace redrawn and the save started: count that too.
            QApplication::processEvents();
            timer.stop();
            stall = std::max(stall, probe.longest);
            guiWork = std::max(guiWork, probe.longestWork);
            if (store.error()) std::fprintf(stderr, "export failed: %s\n", store.error()->c_str());
            // The export's record is saved in the background: written before the next run, as the
            // files of this one are (clean), so that it slows neither.
            store.flushSaves();
        };
        // A run right after the other's output was removed is slower: each goes first in turn.
        for (int i = 0; i < runs; ++i) {
            if (i % 2 == 0) {
                coreRun();
                appRun(false);
            } else {
                appRun(false);
                coreRun();
            }
            appRun(true);
        }
        store.shutdown();
    }
    std::printf(
        "  core export     %8.3f s   median of %zu (best %.3f s)\n"
        "  app export      %8.3f s   median of %zu (best %.3f s)   ratio %.2fx (target <= 1.05x)\n"
        "  GUI-thread CPU in the app's best run %.1f ms, %.1f ms of it in the command, %.1f ms in the views'"
        " refresh for the result (%.1f ms for the first export); best with the probe %.3f s\n"
        "  longest GUI-thread stall %lld ms (target <= 50 ms, ratio %.2f), of it GUI-thread work %.1f ms\n",
        median(core), core.size(), *std::min_element(core.begin(), core.end()), median(app), app.size(), best,
        median(app) / median(core), guiTotal, guiCommand, guiResult, firstResult, probed, static_cast<long long>(stall),
        double(stall) / 50.0, guiWork);
    std::fflush(stdout);
    preferences.flush(std::chrono::seconds(10));
    fs::remove_all(work);
}

}  // namespace

int main(int argc, char** argv) {
    bench::useOffscreenPlatform();
    ExportOptions options;
    options.root = fs::temp_directory_path() / "sorvik-app-export-benchmark";
    if (!parseExportOptions(argc, argv, "AppExportBenchmark", options)) return 2;
    QApplication application(argc, argv);
    return runExportSets(options, {3, 10, 200}, benchmark);
}
