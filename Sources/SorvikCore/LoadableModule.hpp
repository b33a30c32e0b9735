#pragma once
// A module of our own opened with dlopen on first use (the media and the image module). Loading
// one that is missing or broken is a state of the machine, not of a file: it is tried again
// after a while, so that a library installed meanwhile is found without a restart.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "SorvikCore/Models.hpp"

namespace sorvik::modules {

/// A module could not be loaded or started: a state of the machine (a library removed or
/// broken), not a fault of the file being read. what() is the finished message, reason() the
/// loader's own words.
class ModuleUnavailable : public SorvikError {
public:
    ModuleUnavailable(std::string message, std::string reason);
    const std::string& reason() const { return reason_; }

private:
    std::string reason_;
};

/// What tells one module from another. Its table begins with its own size.
struct Kind {
    const char* file;         // found like a library through the programs' run path
    const char* tableSymbol;  // the one symbol looked up
    std::size_t tableSize;    // a module of another build has another table
    std::string_view cannotLoadMessage;
    std::string_view mismatchMessage;
    /// Readies a loaded table (may be null): false when the module cannot work.
    bool (*start)(const void* table) = nullptr;
};

/// The file a bare module name stands for in the program's own library search path (its run
/// path first), or the name itself when none holds it. dlopen would search the run path of the
/// object that calls it, which is a sanitizer's runtime when that intercepts dlopen.
std::string locate(const std::string& file);

/// A module opened with dlopen (never unloaded while the process runs), or why it could not be.
class LoadedModule {
public:
    /// Opens `file` (a bare name is looked up through the run path) and starts it. A failure is
    /// kept, not thrown.
    LoadedModule(const Kind& kind, const std::string& file);
    /// The module's table. Throws ModuleUnavailable naming the reason when it could not be loaded.
    const void* table() const;
    bool isLoaded() const { return table_ != nullptr; }

private:
    struct Close {
        void operator()(void* handle) const noexcept;
    };
    std::unique_ptr<void, Close> handle_;
    const void* table_ = nullptr;
    std::string error_;
    std::string reason_;
};

/// How long a module that could not be loaded is taken as unavailable before it is tried again.
inline constexpr std::chrono::seconds retryInterval{10};

/// The process's copy of one module, loaded on first use (thread-safe). Never destroyed: a
/// worker abandoned on a dead mount may still use it at exit.
class ProcessModule {
public:
    explicit ProcessModule(const Kind& kind) : kind_(kind), file_(kind.file) {}
    /// The table; throws ModuleUnavailable while it cannot be loaded, trying again once
    /// retryInterval has passed since the last attempt.
    const void* table();
    /// The table of the module loaded last, or null when none was: for releasing what it made.
    const void* lastTable() const noexcept { return last_.load(std::memory_order_acquire); }
    /// Why it could not be loaded the last time it was tried, or none when it is loaded or was
    /// never tried. Never loads it.
    std::optional<std::string> loadFailure();
    /// Makes the next use load `file` instead (tests); a module loaded before stays in memory.
    void useFile(const std::string& file);

private:
    const Kind& kind_;
    std::mutex mutex_;
    std::string file_;
    std::atomic<const void*> current_{nullptr};
    std::atomic<const void*> last_{nullptr};
    std::optional<ModuleUnavailable> failure_;
    std::chrono::steady_clock::time_point failedAt_;
    std::vector<std::unique_ptr<LoadedModule>> loaded_;
};

}  // namespace sorvik::modules
