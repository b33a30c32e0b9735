// A file whose decoding ends the process is not decoded again at the next start: real processes
// that abort, are killed or quit while they decode, and the next run that opens the journal.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "SorvikCore/DecodeJournal.hpp"
#include "SorvikCore/Exporter.hpp"
#include "SorvikCore/Images.hpp"
#include "SorvikCore/Inspector.hpp"
#include "SorvikCore/LocalTextRecognizer.hpp"
#include "SorvikCore/Video.hpp"
#include "Support/ScanSupport.hpp"

namespace fs = std::filesystem;
using namespace sorvik;
namespace journal = sorvik::decodejournal;

namespace {

// What the hook does with a file about to be decoded: the names that end the process as a decoder
// bug would, and a pipe written to before a decode that then never ends.
std::vector<std::string> fatalNames;
std::atomic<int> hookCalls{0};
int stuckPipe = -1;

void decodeHook(const char* path) {
    const std::string name = fs::path(path).filename().string();
    for (const std::string& fatal : fatalNames)
        if (name == fatal) {
            ++hookCalls;
            std::abort();
        }
    // The parent hears of the decode before the child's main thread, which may end the child at once.
    if (stuckPipe >= 0) {
        const char byte = 1;
        if (::write(stuckPipe, &byte, 1) != 1) ::_exit(3);
    }
    ++hookCalls;
    hookCalls.notify_all();
    if (stuckPipe >= 0)
        for (;;) ::pause();
}

/// Runs `work` in a child process that leaves no core file; its wait status.
int inChild(const std::function<void()>& work) {
    const pid_t child = ::fork();
    if (child == 0) {
        const struct rlimit none { 0, 0 };
        ::setrlimit(RLIMIT_CORE, &none);
        work();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

bool abortedBySignal(int status, int signal) { return WIFSIGNALED(status) && WTERMSIG(status) == signal; }

std::vector<std::string> endedNames() {
    std::vector<std::string> names;
    for (const auto& file : journal::endedLastRun()) names.push_back(fs::path(file.path).filename().string());
    return names;
}

class DecodeJournal : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sources_ = std::make_unique<test::TempDir>();
        test::shell("cd '" + sources_->path().string() +
                    "' && vips black a.png 40 30 && vips black fatal.png 50 20 && vips gaussnoise b.jpg 60 40"
                    " && ffmpeg -v error -f lavfi -i testsrc=size=96x54:rate=10:duration=0.3 -c:v libx264"
                    "    -pix_fmt yuv420p clip.mp4 && cp clip.mp4 fatal.mp4 && echo 'words' > note.txt");
    }
    static void TearDownTestSuite() { sources_.reset(); }
    void SetUp() override {
        fatalNames.clear();
        stuckPipe = -1;
        journal::setHookForTests(decodeHook);
    }
    void TearDown() override {
        journal::setHookForTests(nullptr);
        journal::close();
    }

    static fs::path at(const std::string& name) { return sources_->path() / name; }
    static ScanResult scan(const std::vector<IndexedAsset>& previous = {}) {
        test::Scanner scanner;
        return scanner({SourceFolder::make(sources_->path())}, previous);
    }

    /// A child that opens the journal and decodes `name` on a thread of its own, stuck there;
    /// returns once it is stuck. The child is killed by the caller.
    pid_t stuckDecoding(const std::string& name, const std::function<void()>& thenInChild = {}) {
        int pipeFds[2];
        EXPECT_EQ(::pipe(pipeFds), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            const struct rlimit none { 0, 0 };
            ::setrlimit(RLIMIT_CORE, &none);
            ::close(pipeFds[0]);
            journal::open(folder_.path());
            stuckPipe = pipeFds[1];
            hookCalls = 0;
            std::thread([path = at(name)] { images::decodeTest(path); }).detach();
            // The decode is under way once the hook was called.
            hookCalls.wait(0);
            if (thenInChild) thenInChild();
            for (;;) ::pause();
        }
        ::close(pipeFds[1]);
        char byte = 0;
        EXPECT_EQ(::read(pipeFds[0], &byte, 1), 1);
        ::close(pipeFds[0]);
        return child;
    }

    static std::unique_ptr<test::TempDir> sources_;
    test::TempDir folder_;
};
std::unique_ptr<test::TempDir> DecodeJournal::sources_;

}  // namespace

TEST_F(DecodeJournal, AFileWhoseDecodingAbortedTheRunIsNamedOnceAndNeverDecodedAgainUntilItChanges) {
    // The first start ends on the image, the second on the video: the image is no longer
    // decoded by then, and the scan's other threads decoding meanwhile are not blamed.
    for (int start = 0; start < 2; ++start) {
        fatalNames =
            start == 0 ? std::vector<std::string>{"fatal.png"} : std::vector<std::string>{"fatal.png", "fatal.mp4"};
        const int status = inChild([this] {
            journal::open(folder_.path());
            scan();
        });
        ASSERT_TRUE(abortedBySignal(status, SIGABRT)) << "start " << start << " ended with " << status;
    }

    // The next start, still with the decoder that aborts on both.
    journal::open(folder_.path());
    EXPECT_EQ(endedNames(), std::vector<std::string>{"fatal.mp4"});  // the first was named by the second start
    EXPECT_EQ(journal::endedLastRun().front().path, at("fatal.mp4").string());
    const ScanResult result = scan();
    ASSERT_EQ(result.assets.size(), 6u);
    const IndexedAsset* image = test::findAsset(result, "fatal.png");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->file.inspectionError, std::optional<std::string>("无法解码图片"));
    EXPECT_FALSE(image->file.width);
    const IndexedAsset* video = test::findAsset(result, "fatal.mp4");
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->file.inspectionError, std::optional<std::string>("无法读取视频：上次读取这个文件时程序意外结束"));
    EXPECT_FALSE(video->file.duration);
    // The rest is indexed as ever.
    EXPECT_EQ(test::findAsset(result, "a.png")->file.width, std::optional<std::int64_t>(40));
    EXPECT_FALSE(test::findAsset(result, "b.jpg")->file.inspectionError);
    EXPECT_TRUE(test::findAsset(result, "clip.mp4")->file.duration);
    EXPECT_EQ(test::findAsset(result, "note.txt")->file.text, std::optional<std::string>("words\n"));

    // What the views decode refuses them too (thumbnails, previews, the crop sheet, recognition).
    EXPECT_FALSE(images::properties(at("fatal.png")));
    EXPECT_THROW(images::orientedThumbnail(at("fatal.png"), 256), images::ImageError);
    EXPECT_THROW(DeliveryExporter::orientedImage(at("fatal.png"), 512), SorvikError);
    EXPECT_THROW(video::firstFrame(at("fatal.mp4"), 160, 90), video::VideoError);
    LocalTextRecognizer::Recognizer recognizer([](const images::Pixels&) {
        return std::vector<textrecognition::RecognizedLine>{{"x", 1.0}};
    });
    EXPECT_THROW(recognizer.recognize(files::openRegularFile(at("fatal.png")).get()), SorvikError);
    EXPECT_EQ(recognizer.recognize(files::openRegularFile(at("a.png")).get()), "x");

    // A later start names nothing, and still refuses both.
    journal::open(folder_.path());
    EXPECT_TRUE(journal::endedLastRun().empty());
    EXPECT_EQ(test::findAsset(scan(), "fatal.png")->file.inspectionError, std::optional<std::string>("无法解码图片"));

    // A file that changed is tried again.
    fatalNames.clear();
    test::shell("cd '" + sources_->path().string() + "' && vips black fatal.png 50 21");
    EXPECT_EQ(FileInspector::inspect(at("fatal.png"), "", std::nullopt, false).height, std::optional<std::int64_t>(21));
}

TEST_F(DecodeJournal, AKilledRunHoldsBackWhatItsThreadsWereDecodingOnlyOnceItIsGone) {
    const ScanResult indexed = scan();
    ASSERT_EQ(test::findAsset(indexed, "a.png")->file.width, std::optional<std::int64_t>(40));
    // Indexed well, then killed while a view decodes it (a thumbnail, say).
    const pid_t child = stuckDecoding("a.png");
    // A second process while the first still runs: what the first decodes is none of its business.
    journal::open(folder_.path());
    EXPECT_TRUE(journal::endedLastRun().empty());
    EXPECT_TRUE(images::decodeTest(at("b.jpg")));

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    journal::open(folder_.path());
    EXPECT_EQ(endedNames(), std::vector<std::string>{"a.png"});
    const int before = hookCalls.load();
    EXPECT_FALSE(images::decodeTest(at("a.png")));
    EXPECT_EQ(hookCalls.load(), before);  // refused before any decoder saw it
    // The next scan gives its record up for that of a file that cannot be decoded.
    const ScanResult rescanned = scan(indexed.assets);
    EXPECT_EQ(rescanned.reusedCount, 5);
    const IndexedAsset* image = test::findAsset(rescanned, "a.png");
    EXPECT_EQ(image->file.inspectionError, std::optional<std::string>("无法解码图片"));
    EXPECT_EQ(image->file.id, test::findAsset(indexed, "a.png")->file.id);
    EXPECT_EQ(scan(rescanned.assets).reusedCount, 6);
}

TEST_F(DecodeJournal, ACrashOutsideADecodeAndAQuitDuringOneHoldNothingBack) {
    // A crash on a thread that decodes nothing, while another thread decodes.
    const pid_t crashed = stuckDecoding("a.png", [] { ::raise(SIGSEGV); });
    int status = 0;
    ::waitpid(crashed, &status, 0);
    EXPECT_TRUE(abortedBySignal(status, SIGSEGV)) << status;
    // A quit while a decode a thread was left on still runs.
    const pid_t quit = stuckDecoding("b.jpg", [] {
        journal::close();
        ::_exit(0);
    });
    ::waitpid(quit, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    // A quit forced from a signal handler, without closing.
    const pid_t forced = stuckDecoding("clip.mp4", [] {
        journal::endingOnPurpose();
        ::_exit(130);
    });
    ::waitpid(forced, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));

    journal::open(folder_.path());
    EXPECT_TRUE(journal::endedLastRun().empty());
    EXPECT_FALSE(journal::refuses(*files::linkStatus(at("a.png"))));
    EXPECT_FALSE(journal::refuses(*files::linkStatus(at("b.jpg"))));
    EXPECT_FALSE(journal::refuses(*files::linkStatus(at("clip.mp4"))));
    // Nothing of the runs is left in the folder but the list and its lock.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder_.path())) left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    ASSERT_EQ(left.size(), 2u);  // this run's own file and the lock
    EXPECT_EQ(left.back(), "journal.lock");
}

TEST_F(DecodeJournal, TheAgentRefusesWhatEndedARunAndTakesUpNothing) {
    const pid_t child = stuckDecoding("a.png");
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    journal::openToRefuse(folder_.path());  // what the agent does
    EXPECT_TRUE(journal::endedLastRun().empty());
    EXPECT_FALSE(journal::refuses(*files::linkStatus(at("a.png"))));  // not yet taken up by the app
    journal::open(folder_.path());
    EXPECT_EQ(endedNames(), std::vector<std::string>{"a.png"});
    journal::openToRefuse(folder_.path());
    EXPECT_TRUE(journal::refuses(*files::linkStatus(at("a.png"))));
    EXPECT_FALSE(images::decodeTest(at("a.png")));
}
