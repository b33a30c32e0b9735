#pragma once
// The files this process is decoding, noted where a crash of the process leaves the note behind
// (a small folder in the user's cache, never in a library), and the files whose decoding ended an
// earlier run: those are not decoded again until their size or modification time changes.
//
// Each decoding thread writes into a file of its own (one write before a decode, one after), so
// concurrent decodes share nothing. A run holds a lock on a file of its own for its life: what a
// run left behind is read once it no longer holds it, by the next run that opens the journal.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace sorvik::decodejournal {

/// Why a file is not decoded: the reason shown after "无法读取视频：", and the error of an image.
inline constexpr const char* refusedMessage = "上次读取这个文件时程序意外结束";

/// Which version of which file: device, inode, size and modification time.
struct FileKey {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
    friend bool operator==(const FileKey&, const FileKey&) = default;

    static FileKey of(const struct stat& info);
    static FileKey of(const struct statx& info);
};

/// A file whose decoding ended a run, with its path when it was noted.
struct EndedFile {
    FileKey key;
    std::string path;
};

/// "$XDG_CACHE_HOME/Sorvik/decoding", else "$HOME/.cache/Sorvik/decoding"; empty when neither is
/// known (absolute paths only).
std::filesystem::path defaultFolder();

/// Opens the journal in `folder` (made when missing) for this process: takes up what runs that
/// ended without closing theirs left behind, remembering the files they were decoding when they
/// ended, and starts noting this run's decodes. Call before anything decodes; it installs handlers
/// for the crash signals (those left at their default) that tell which thread crashed. A folder that cannot
/// be used leaves the journal off: decodes go on unnoted and nothing is refused. Opening again
/// (tests) closes the run before.
void open(const std::filesystem::path& folder);
/// Only reads which files ended runs, to refuse them: for a short process (the agent) that
/// leaves what runs left behind to the app and notes nothing of its own. Changes nothing on disk.
void openToRefuse(const std::filesystem::path& folder);
/// Ends this run's notes normally: nothing it was decoding is held against a file, not even a
/// decode a thread left behind still runs.
void close();
/// Says that the process is about to end on purpose without close() (a forced quit, from a
/// signal handler): what its threads decode is held against no file. Async-signal-safe.
void endingOnPurpose() noexcept;
/// Whether a journal is open.
bool isOpen();

/// The files open() found that ended the runs before, the newest last (none when they were
/// already taken up by another run). What the app names once, in a notice.
std::vector<EndedFile> endedLastRun();

/// Whether the file with this status ended a run while it was being decoded.
bool refuses(const struct stat& info);
bool refuses(const FileKey& key);

/// Notes the open file `fd` as decoded by this thread for as long as it lives, unless the file
/// ended a run before: then it writes nothing and refused() is true, and the caller decodes
/// nothing. A note within another on the same thread adds nothing (the outer one names the file).
class Note {
public:
    explicit Note(int fd);
    ~Note();
    Note(const Note&) = delete;
    Note& operator=(const Note&) = delete;

    bool refused() const { return refused_; }

private:
    bool counted_ = false;
    bool written_ = false;
    bool refused_ = false;
};

/// Called with the path of each file once its note is written, right before it is decoded: tests
/// make it end the process. A process can also be given one by a library loaded into it that
/// defines `sorvikDecodeJournalTestHook` (looked up at open); nothing else sets it.
using Hook = void (*)(const char* path);
void setHookForTests(Hook hook);

}  // namespace sorvik::decodejournal
