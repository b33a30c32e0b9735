// Starts the desktop app on the library chosen by "--data-dir", SORVIK_DATA_DIR or the default.
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <unistd.h>

#include "Sorvik/App/HeapTuning.hpp"
#include "Sorvik/App/MachineLimits.hpp"
#include "Sorvik/App/QuitSignals.hpp"
#include "Sorvik/App/Screenshot.hpp"
#include "SorvikCore/DecodeJournal.hpp"
#include "SorvikCore/FileSystem.hpp"
#include "SorvikCore/FolderIndexer.hpp"
#include "SorvikCore/HeapMemory.hpp"
#include "SorvikCore/Localization.hpp"
#include "Sorvik/App/SingleInstance.hpp"
#include "Sorvik/App/SorvikApp.hpp"
#include "Sorvik/Stores/LibraryPreload.hpp"
#include "Sorvik/Stores/SettingsFile.hpp"
#include "Sorvik/Support/Strings.hpp"
#include "Sorvik/Views/FileDetail/PreviewWarmUp.hpp"

namespace {

/// The journal of the files being decoded, in the user's cache; never inside the library.
void openDecodeJournal(const sorvik::app::LibraryChoice& library) {
    const std::filesystem::path folder = sorvik::decodejournal::defaultFolder().lexically_normal();
    if (folder.empty()) return;
    // Compared as text: the library's disk is not touched before its lock is taken with a deadline.
    if (library.folder) {
        const std::string inside = library.folder->lexically_normal().string();
        const std::string text = folder.string();
        if (text.starts_with(inside) &&
            (text.size() == inside.size() || text[inside.size()] == '/' || inside.ends_with('/')))
            return;
    }
    sorvik::decodejournal::open(folder);
}

/// Qt's pool paints large areas and decodes previews: no more threads than the machine gives.
void keepPoolWithin(const sorvik::app::limits::Allowance& allowance) {
    QThreadPool* pool = QThreadPool::globalInstance();
    if (allowance.poolThreads >= pool->maxThreadCount()) return;
    pool->setMaxThreadCount(allowance.poolThreads);
    // A thread once made is kept: making it again later may no longer be possible.
    pool->setExpiryTimeout(-1);
}

/// The machine gives the app too little: says so on the error output, in both languages, and in a
/// window where one can be drawn (with the threads there are), then ends.
int refuseToStart(int argc, char** argv, const sorvik::app::limits::Allowance& allowance) {
    const std::string chinese = allowance.text(sorvik::InterfaceLanguage::chinese);
    const std::string english = allowance.text(sorvik::InterfaceLanguage::english);
    std::fprintf(stderr, "%s\n%s\n", chinese.c_str(), english.c_str());
    if (!allowance.windowPossible) return 1;
    QApplication app(argc, argv);
    keepPoolWithin(allowance);
    sorvik::app::QuitSignals quitSignals;
    QObject::connect(&quitSignals, &sorvik::app::QuitSignals::quitRequested, &app, [] { QCoreApplication::exit(1); });
    QMessageBox::critical(nullptr, QStringLiteral("Sorvik"),
                          QString::fromStdString(chinese) + QStringLiteral("\n\n") + QString::fromStdString(english));
    return 1;
}

QtMessageHandler qtHandler = nullptr;

/// Qt's messages but one: its sound back end says at every start that it found no sound server,
/// which on a machine without sound is no fault of anyone's.
void withoutSoundServerNoise(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith(QLatin1String("PulseAudioService: pa_context_connect() failed"))) return;
    qtHandler(type, context, message);
}

/// What the process sets up while it is the only thread, before Qt starts.
void tuneProcess(char** argv) {
    sorvik::app::startWithHeapTuning(argv);
    // A scan keeps one descriptor open for each level of a deep folder.
    sorvik::files::raiseDescriptorLimit();
    // What the store frees once its work settles can then all go back to the system.
    sorvik::heap::shareOneHeap();
    // The timer rescans the whole index every 30 seconds.
    sorvik::FolderIndexer::keepLargeBlocksInHeap();
}

/// The player's GStreamer back end applies a clip's rotation; the FFmpeg one shows portrait clips
/// sideways. Qt reads the choice when it first plays something; set before any thread starts, as a
/// setenv races other threads' getenv.
void choosePlayerBackEnd() {
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "gstreamer");
}

/// Leaving before the store took the reading: without waiting for it to end.
int leave(const sorvik::app::LibraryChoice& library, int status) {
    sorvik::decodejournal::close();
    if (library.preload && !library.preload->finished()) {
        std::fflush(nullptr);
        ::_exit(status);
    }
    return status;
}

/// The names and the icon the desktop shows for the app.
void nameApplication() {
    QApplication::setOrganizationName(QStringLiteral("Sorvik"));
    QApplication::setApplicationName(QStringLiteral("Sorvik"));
    QApplication::setApplicationDisplayName(QStringLiteral("Sorvik"));
    QApplication::setApplicationVersion(QStringLiteral(SORVIK_APP_VERSION_TEXT));
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.sorvik.Sorvik"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/sorvik/app/sorvik.svg")));
}

/// Takes the library's lock, noting in `library` what came of it; the status to leave with when
/// this process does not go on.
std::optional<int> lockLibrary(sorvik::app::SingleInstance& instance, sorvik::app::LibraryChoice& library,
                               QApplication& app, sorvik::app::QuitSignals& quitSignals) {
    using namespace sorvik::app;
    switch (instance.acquire()) {
        case SingleInstance::Outcome::shown: return 0;
        case SingleInstance::Outcome::refused: {
            const QString message = Lq("Sorvik 已在使用这个资料库。");
            std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
            // A signal closes the box (every event loop ends) and the process leaves.
            QObject::connect(&quitSignals, &QuitSignals::quitRequested, &app, [] { QCoreApplication::exit(1); });
            QMessageBox::warning(nullptr, QStringLiteral("Sorvik"), message);
            return 1;
        }
        case SingleInstance::Outcome::notAnswering:
            // Neither read nor written: the window says so (and so does the error output once it
            // is shown), and Quit ends the app at once.
            library.answers = false;
            break;
        case SingleInstance::Outcome::unavailable:
            // Without the lock another process may write it too: read, never written.
            library.lockFailure = instance.failure();
            std::fprintf(
                stderr, "%s\n",
                sorvik::L("无法独占使用这个资料库：{0}\n为免两个程序同时写入，本次只读打开，所做的更改不会保存。",
                          {library.lockFailure})
                    .c_str());
            break;
        case SingleInstance::Outcome::first: library.guard = instance.guard(); break;
    }
    return std::nullopt;
}

/// The app's resources and the agent program, found from where the program is.
sorvik::app::AppLocations appLocations() {
    const QString binDir = QCoreApplication::applicationDirPath();
    sorvik::app::AppLocations locations;
    const QString share = QDir(binDir).absoluteFilePath(QStringLiteral(SORVIK_DATA_FROM_BIN));
    if (QDir(share).exists()) locations.resources = sorvik::app::pathFromText(QDir::cleanPath(share));
    locations.agent = sorvik::app::pathFromText(QDir(binDir).absoluteFilePath(QStringLiteral("sorvik-agent")));
    return locations;
}

/// Writes the picture of the window to `file` and quits.
int writeReadmeScreenshot(sorvik::app::SorvikApp& sorvik, const std::string& file) {
    using namespace sorvik::app;
    const QString failure =
        writeScreenshot(sorvik, QString::fromStdString(file), QSize(1180, 800), std::chrono::minutes(2));
    if (!failure.isEmpty()) std::fprintf(stderr, "screenshot: %s\n", failure.toLocal8Bit().constData());
    const int status = failure.isEmpty() ? 0 : 1;
    sorvik.quitOnSignal();
    return status;
}

/// Shows the window and runs the app until it quits.
int showAndRun(QApplication& app, sorvik::app::SorvikApp& sorvik, const sorvik::app::LibraryChoice& library) {
    using namespace sorvik::app;
    sorvik.showMainWindow();
    if (library.folder && !library.answers)
        std::fprintf(
            stderr, "%s\n",
            sorvik::L("资料库“{0}”没有响应，所在的磁盘或网络位置可能不可用。", {library.folder->string()}).c_str());
    // Once the window is up, what the first preview would make is made ahead of it.
    PreviewWarmUp warmUp;
    QTimer::singleShot(0, &warmUp, [&warmUp] { warmUp.start(); });
    return app.exec();
}

/// The store has saved and stopped its work by now. A thread still running (stuck in the kernel on a
/// dead mount, or in a long decode) is never joined: the process leaves without the destructors that
/// would wait for it.
int finish(const sorvik::app::LibraryChoice& library, sorvik::app::SorvikApp& sorvik,
           std::unique_ptr<sorvik::app::SingleInstance>& instance, int status) {
    // A normal end: whatever a thread left behind still decodes is held against no file.
    sorvik::decodejournal::close();
    // A read still stuck on the library's disk is not waited for behind the other work.
    if ((library.preload && !library.preload->finished()) ||
        !sorvik.backgroundWorkEnded(std::chrono::milliseconds(500))) {
        instance.reset();
        std::fflush(nullptr);
        ::_exit(status);
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace sorvik::app;
    tuneProcess(argv);
    // While this is the only thread: what the machine lets the app have.
    const limits::Allowance allowance = limits::look(QThread::idealThreadCount());
    if (allowance.problem) return refuseToStart(argc, argv, allowance);
    choosePlayerBackEnd();
    // The library is chosen from the raw argument bytes, before Qt takes its own options.
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    LibraryChoice library = chooseLibrary(arguments);
    // Read while Qt starts and the window is built; used only if unchanged once the lock is held.
    if (library.folder) library.preload = std::make_shared<LibraryPreload>(*library.folder);

    qtHandler = qInstallMessageHandler(withoutSoundServerNoise);
    QApplication app(argc, argv);
    keepPoolWithin(allowance);
    nameApplication();
    // Until the app is up a signal waits in the pipe; it quits as soon as the event loop runs.
    QuitSignals quitSignals;

    std::unique_ptr<SingleInstance> instance;
    if (library.folder) {
        instance = std::make_unique<SingleInstance>(*library.folder);
        if (const std::optional<int> leaving = lockLibrary(*instance, library, app, quitSignals))
            return leave(library, *leaving);
    }

    // Once this process is the app that goes on (a second one leaves what the last run left to the
    // first), before anything decodes: what the last run was decoding when it ended is held back.
    openDecodeJournal(library);

    SorvikApp sorvik(app, library, std::make_unique<SettingsFile>(), appLocations());
    if (instance)
        QObject::connect(instance.get(), &SingleInstance::activationRequested, &sorvik, &SorvikApp::showMainWindow);
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, &sorvik, &SorvikApp::quitOnSignal);
    int status = 0;
    // "--screenshot FILE": the README's picture of the window with the sample (scripts/screenshot.sh).
    const auto shot = std::find(arguments.begin(), arguments.end(), std::string("--screenshot"));
    if (shot != arguments.end() && shot + 1 != arguments.end()) {
        status = writeReadmeScreenshot(sorvik, *(shot + 1));
    } else {
        status = showAndRun(app, sorvik, library);
    }
    return finish(library, sorvik, instance, status);
}
