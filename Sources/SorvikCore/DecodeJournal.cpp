#include "SorvikCore/DecodeJournal.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <string_view>
#include <tuple>
#include <sys/file.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "SorvikCore/FileSystem.hpp"
#include "SorvikCore/Identifier.hpp"

namespace sorvik::decodejournal {

namespace fs = std::filesystem;

namespace {

// A run's files: "<run>.run" (locked for the run's life; "R", "C" once a crash signal came, "Q" when
// it ended on purpose without closing) and
// "<run>.<n>.slot", one per decoding thread: "D" (decoding), "X" (decoding when its thread
// crashed) or "-" (idle), then the file's key and path. "ended" lists the files held back.
constexpr std::string_view runSuffix = ".run";
constexpr std::string_view slotSuffix = ".slot";
constexpr const char* endedFile = "ended";
constexpr const char* lockFile = "journal.lock";
constexpr std::size_t maxEnded = 500;
constexpr std::size_t maxRecordBytes = 1 << 13;  // a slot: a path of up to 4096 bytes and its key
constexpr std::size_t maxEndedBytes = maxEnded * maxRecordBytes;

struct KeyHash {
    std::size_t operator()(const FileKey& key) const {
        return std::hash<std::uint64_t>()(key.inode * 1'000'003u ^ key.device) ^
               std::hash<std::int64_t>()(key.modifiedNs + key.size * 31);
    }
};

/// One opened journal; never freed once published (threads left behind may still use it).
struct Journal {
    int folder = -1;
    int run = -1;
    std::string runName;
    std::string runFile;
    std::vector<EndedFile> ended;  // what is held back, oldest first
    std::vector<EndedFile> found;  // what open() took up
    std::vector<FileKey> keys;     // sorted copy of the ended keys for lookups
    std::atomic<bool> closed{false};
    std::atomic<unsigned> slots{0};
    std::mutex mutex;                      // guards the live slots
    std::map<int, std::string> liveSlots;  // descriptor -> name
};

std::atomic<Journal*> current{nullptr};
std::atomic<Hook> hook{nullptr};

// The signal handler reads these; plain values in static thread storage.
thread_local int slotFd = -1;
thread_local int depth = 0;
thread_local Journal* slotJournal = nullptr;

bool keyLess(const FileKey& a, const FileKey& b) {
    return std::tie(a.device, a.inode, a.size, a.modifiedNs) < std::tie(b.device, b.inode, b.size, b.modifiedNs);
}

/// Removes this thread's slot when the thread ends.
struct SlotOwner {
    ~SlotOwner() { release(); }
    void release() {
        if (slotFd < 0) return;
        if (Journal* journal = slotJournal) {
            std::lock_guard lock(journal->mutex);
            const auto live = journal->liveSlots.find(slotFd);
            if (live != journal->liveSlots.end()) {
                ::unlinkat(journal->folder, live->second.c_str(), 0);
                journal->liveSlots.erase(live);
            }
        }
        ::close(slotFd);
        slotFd = -1;
        slotJournal = nullptr;
    }
};
thread_local SlotOwner slotOwner;

std::string record(char state, const FileKey& key, std::string_view path) {
    std::string text(1, state);
    text += ' ' + std::to_string(key.device) + ' ' + std::to_string(key.inode) + ' ' + std::to_string(key.size) + ' ' +
            std::to_string(key.modifiedNs) + ' ' + std::to_string(path.size()) + '\n';
    text += path;
    return text;
}

/// Parses one record at the start of `text`; advances `text` past it.
bool parseRecord(std::string_view& text, char& state, EndedFile& file) {
    const auto line = text.find('\n');
    if (text.empty() || line == std::string_view::npos) return false;
    const std::string head(text.substr(0, line));
    unsigned long long device = 0, inode = 0, length = 0;
    long long size = 0, modified = 0;
    char mark = 0;
    if (std::sscanf(head.c_str(), "%c %llu %llu %lld %lld %llu", &mark, &device, &inode, &size, &modified, &length) !=
            6 ||
        length > text.size() - line - 1)
        return false;
    state = mark;
    file.key = FileKey{device, inode, size, modified};
    file.path = std::string(text.substr(line + 1, length));
    text.remove_prefix(line + 1 + length);
    if (!text.empty() && text.front() == '\n') text.remove_prefix(1);
    return true;
}

/// At most `limit` bytes of the file `name`; "" when it cannot be read.
std::string readSmall(int folder, const char* name, std::size_t limit = maxRecordBytes) {
    const files::FileDescriptor fd(::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat info {};
    if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
    std::string text(std::min(limit, static_cast<std::size_t>(info.st_size)), '\0');
    std::size_t filled = 0;
    while (filled < text.size()) {
        const ssize_t got = ::read(fd.get(), text.data() + filled, text.size() - filled);
        if (got <= 0) break;
        filled += static_cast<std::size_t>(got);
    }
    text.resize(filled);
    return text;
}

std::vector<EndedFile> readEnded(int folder) {
    std::vector<EndedFile> ended;
    const std::string text = readSmall(folder, endedFile, maxEndedBytes);
    std::string_view rest = text;
    char state = 0;
    EndedFile file;
    while (parseRecord(rest, state, file)) ended.push_back(std::move(file));
    return ended;
}

void writeEnded(Journal& journal) {
    std::string text;
    for (const EndedFile& file : journal.ended) text += record('E', file.key, file.path) + '\n';
    try {
        files::writeFileAtomicallyAt(journal.folder, endedFile, text, endedFile);
    } catch (const std::exception&) {
        // Held back for this run only.
    }
}

/// The files a run that ended without closing was decoding: those of the crashed threads when a
/// crash signal told which, else (killed) every file a thread was decoding.
std::vector<EndedFile> takeUpRun(int folder, const std::string& run, const std::vector<std::string>& names) {
    const std::string state = readSmall(folder, (run + std::string(runSuffix)).c_str());
    const bool crashSignal = !state.empty() && state.front() == 'C';
    const bool onPurpose = !state.empty() && state.front() == 'Q';
    std::vector<EndedFile> found;
    const std::string prefix = run + ".";
    for (const std::string& name : names) {
        if (!name.starts_with(prefix) || !name.ends_with(slotSuffix)) continue;
        const std::string text = readSmall(folder, name.c_str());
        std::string_view view = text;
        char mark = 0;
        EndedFile file;
        if (!onPurpose && parseRecord(view, mark, file) && (mark == 'X' || (mark == 'D' && !crashSignal)))
            found.push_back(std::move(file));
        ::unlinkat(folder, name.c_str(), 0);
    }
    ::unlinkat(folder, (run + std::string(runSuffix)).c_str(), 0);
    return found;
}

std::vector<std::string> entries(int folder) {
    std::vector<std::string> names;
    const int copy = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (copy < 0) return names;
    DIR* dir = ::fdopendir(copy);
    if (!dir) {
        ::close(copy);
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name.ends_with(runSuffix) || name.ends_with(slotSuffix)) names.emplace_back(name);
    }
    ::closedir(dir);
    return names;
}

/// Takes up every run that ended without closing, with `lock` held; returns what they decoded.
std::vector<EndedFile> takeUpEndedRuns(int folder) {
    const std::vector<std::string> names = entries(folder);
    std::vector<EndedFile> found;
    std::vector<std::string> runs;
    for (const std::string& name : names) {
        if (!name.ends_with(runSuffix)) continue;
        const std::string run = name.substr(0, name.size() - runSuffix.size());
        const files::FileDescriptor fd(::openat(folder, name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
        // A run that still holds its lock is alive.
        if (!fd || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            runs.push_back(run);
            continue;
        }
        for (EndedFile& file : takeUpRun(folder, run, names)) found.push_back(std::move(file));
    }
    // Slots of runs whose run file is gone were closed normally.
    for (const std::string& name : names) {
        if (!name.ends_with(slotSuffix)) continue;
        const std::string run = name.substr(0, name.find('.'));
        if (std::find(runs.begin(), runs.end(), run) == runs.end()) ::unlinkat(folder, name.c_str(), 0);
    }
    return found;
}

void remember(Journal& journal, std::vector<EndedFile> found) {
    for (EndedFile& file : found) {
        const auto same = [&](const EndedFile& e) { return e.key == file.key; };
        journal.ended.erase(std::remove_if(journal.ended.begin(), journal.ended.end(), same), journal.ended.end());
        if (std::none_of(journal.found.begin(), journal.found.end(), same)) journal.found.push_back(file);
        journal.ended.push_back(std::move(file));
    }
    if (journal.ended.size() > maxEnded)
        journal.ended.erase(journal.ended.begin(), journal.ended.end() - static_cast<std::ptrdiff_t>(maxEnded));
    for (const EndedFile& file : journal.ended) journal.keys.push_back(file.key);
    std::sort(journal.keys.begin(), journal.keys.end(), keyLess);
}

// Crash signals: the run and the crashing thread's slot say so, then the signal goes on as before.
constexpr int crashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};
struct sigaction previousActions[NSIG];

void onCrash(int signal, siginfo_t*, void*) {
    const int saved = errno;
    if (Journal* journal = current.load(std::memory_order_relaxed); journal && journal->run >= 0)
        (void)!::pwrite(journal->run, "C", 1, 0);
    if (slotFd >= 0 && depth > 0) (void)!::pwrite(slotFd, "X", 1, 0);
    ::sigaction(signal, &previousActions[signal], nullptr);
    errno = saved;
    ::raise(signal);
}

void installCrashHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (const int signal : crashSignals) {
            struct sigaction before {};
            if (::sigaction(signal, nullptr, &before) != 0 || before.sa_handler != SIG_DFL) continue;
            previousActions[signal] = before;
            struct sigaction action {};
            action.sa_sigaction = onCrash;
            action.sa_flags = SA_SIGINFO | SA_ONSTACK;
            sigemptyset(&action.sa_mask);
            ::sigaction(signal, &action, nullptr);
        }
    });
}

Journal* usable() {
    Journal* journal = current.load(std::memory_order_acquire);
    return journal && !journal->closed.load(std::memory_order_relaxed) ? journal : nullptr;
}

/// This thread's slot in the journal, made on its first decode; -1 when none can be.
int slotOf(Journal& journal) {
    if (slotFd >= 0 && slotJournal == &journal) return slotFd;
    slotOwner.release();
    const std::string name =
        journal.runName + "." + std::to_string(journal.slots.fetch_add(1)) + std::string(slotSuffix);
    std::lock_guard lock(journal.mutex);
    if (journal.closed.load()) return -1;
    const int fd = ::openat(journal.folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    journal.liveSlots.emplace(fd, name);
    slotFd = fd;
    slotJournal = &journal;
    return fd;
}

std::string pathOf(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    std::string path(4096, '\0');
    const ssize_t length = ::readlink(link, path.data(), path.size());
    path.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return path;
}

void closeJournal(Journal& journal) {
    std::lock_guard lock(journal.mutex);
    if (journal.closed.exchange(true)) return;
    for (const auto& [fd, name] : journal.liveSlots) ::unlinkat(journal.folder, name.c_str(), 0);
    journal.liveSlots.clear();
    ::unlinkat(journal.folder, journal.runFile.c_str(), 0);
}

}  // namespace

FileKey FileKey::of(const struct stat& info) {
    return FileKey{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                   static_cast<std::int64_t>(info.st_size),
                   static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

FileKey FileKey::of(const struct statx& info) {
    return FileKey{static_cast<std::uint64_t>(makedev(info.stx_dev_major, info.stx_dev_minor)), info.stx_ino,
                   static_cast<std::int64_t>(info.stx_size),
                   static_cast<std::int64_t>(info.stx_mtime.tv_sec) * 1'000'000'000 + info.stx_mtime.tv_nsec};
}

fs::path defaultFolder() {
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && cache[0] == '/')
        return fs::path(cache) / "Sorvik" / "decoding";
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return fs::path(home) / ".cache" / "Sorvik" / "decoding";
    return {};
}

void open(const fs::path& folder) {
    // A journal before is left to the threads that may still use it.
    if (Journal* before = current.exchange(nullptr)) closeJournal(*before);
    if (folder.empty()) return;
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    auto journal = std::make_unique<Journal>();
    journal->folder = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (journal->folder < 0) return;
    // One run takes up what others left at a time.
    const files::FileDescriptor lock(
        ::openat(journal->folder, lockFile, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
    if (!lock || ::flock(lock.get(), LOCK_EX) != 0) {
        ::close(journal->folder);
        return;
    }
    journal->ended = readEnded(journal->folder);
    std::vector<EndedFile> found = takeUpEndedRuns(journal->folder);
    const bool changed = !found.empty();
    remember(*journal, std::move(found));
    if (changed) writeEnded(*journal);
    journal->runName = UUID::make().string();
    const std::string runFile = journal->runName + std::string(runSuffix);
    journal->runFile = runFile;
    journal->run = ::openat(journal->folder, runFile.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (journal->run < 0 || ::flock(journal->run, LOCK_EX | LOCK_NB) != 0 || ::pwrite(journal->run, "R", 1, 0) != 1) {
        if (journal->run >= 0) ::unlinkat(journal->folder, runFile.c_str(), 0);
        // Nothing noted; what ended the runs before is still held back.
        journal->closed = true;
    }
    installCrashHandlers();
    if (!hook.load())
        if (void* symbol = ::dlsym(RTLD_DEFAULT, "sorvikDecodeJournalTestHook"))
            hook.store(reinterpret_cast<Hook>(symbol));
    current.store(journal.release(), std::memory_order_release);
}

void openToRefuse(const fs::path& folder) {
    if (Journal* before = current.exchange(nullptr)) closeJournal(*before);
    if (folder.empty()) return;
    auto journal = std::make_unique<Journal>();
    journal->closed = true;
    journal->folder = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (journal->folder < 0) return;
    remember(*journal, readEnded(journal->folder));
    journal->found.clear();
    current.store(journal.release(), std::memory_order_release);
}

void endingOnPurpose() noexcept {
    if (Journal* journal = current.load(std::memory_order_relaxed); journal && journal->run >= 0)
        (void)!::pwrite(journal->run, "Q", 1, 0);
}

void close() {
    if (Journal* journal = current.load()) closeJournal(*journal);
}

bool isOpen() { return usable() != nullptr; }

std::vector<EndedFile> endedLastRun() {
    const Journal* journal = current.load(std::memory_order_acquire);
    return journal ? journal->found : std::vector<EndedFile>{};
}

bool refuses(const FileKey& key) {
    const Journal* journal = current.load(std::memory_order_acquire);
    return journal && std::binary_search(journal->keys.begin(), journal->keys.end(), key, keyLess);
}

bool refuses(const struct stat& info) { return refuses(FileKey::of(info)); }

Note::Note(int fd) {
    Journal* journal = current.load(std::memory_order_acquire);
    if (!journal) return;
    if (depth > 0) {
        ++depth;
        counted_ = true;
        return;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return;
    const FileKey key = FileKey::of(info);
    if (refuses(key)) {
        refused_ = true;
        return;
    }
    ++depth;
    counted_ = true;
    std::string path;
    const Hook called = hook.load(std::memory_order_relaxed);
    if (!journal->closed.load(std::memory_order_relaxed)) {
        if (const int slot = slotOf(*journal); slot >= 0) {
            path = pathOf(fd);
            const std::string text = record('D', key, path);
            written_ = ::pwrite(slot, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
        }
    }
    if (called) {
        if (path.empty()) path = pathOf(fd);
        called(path.c_str());
    }
}

Note::~Note() {
    if (!counted_) return;
    --depth;
    if (written_ && slotFd >= 0) (void)!::pwrite(slotFd, "-", 1, 0);
}

void setHookForTests(Hook given) { hook.store(given); }

}  // namespace sorvik::decodejournal
