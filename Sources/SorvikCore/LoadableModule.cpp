#include "SorvikCore/LoadableModule.hpp"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

namespace sorvik::modules {

std::string locate(const std::string& file) {
    if (file.find('/') != std::string::npos) return file;
    void* program = ::dlopen(nullptr, RTLD_LAZY | RTLD_NOLOAD);
    if (!program) return file;
    Dl_serinfo size{};
    if (::dlinfo(program, RTLD_DI_SERINFOSIZE, &size) != 0 || size.dls_size < sizeof(Dl_serinfo)) return file;
    std::vector<Dl_serinfo> storage(size.dls_size / sizeof(Dl_serinfo) + 1);
    Dl_serinfo* info = storage.data();
    *info = size;
    if (::dlinfo(program, RTLD_DI_SERINFOSIZE, info) != 0 || ::dlinfo(program, RTLD_DI_SERINFO, info) != 0) return file;
    for (unsigned i = 0; i < info->dls_cnt; ++i) {
        const char* folder = info->dls_serpath[i].dls_name;
        if (!folder || !*folder) continue;
        const std::string candidate = std::string(folder) + "/" + file;
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return candidate;
    }
    return file;
}

ModuleUnavailable::ModuleUnavailable(std::string message, std::string reason)
    : SorvikError(std::move(message)), reason_(std::move(reason)) {}

void LoadedModule::Close::operator()(void* handle) const noexcept { ::dlclose(handle); }

LoadedModule::LoadedModule(const Kind& kind, const std::string& file) {
    // Never unloaded: a worker abandoned on a dead mount may still be inside it at exit.
    handle_.reset(::dlopen(locate(file).c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE));
    const auto cannotLoad = [&](const char* reason) {
        reason_ = reason ? reason : file;
        error_ = std::string(kind.cannotLoadMessage) + reason_;
    };
    if (!handle_) {
        cannotLoad(::dlerror());
        return;
    }
    ::dlerror();
    const void* table = ::dlsym(handle_.get(), kind.tableSymbol);
    if (!table) {
        cannotLoad(::dlerror());
    } else if (*static_cast<const std::size_t*>(table) != kind.tableSize) {
        error_ = std::string(kind.mismatchMessage) + file;
        reason_ = error_;
    } else if (kind.start && !kind.start(table)) {
        cannotLoad((file + ": the module could not be started").c_str());
    } else {
        table_ = table;
    }
}

const void* LoadedModule::table() const {
    if (!table_) throw ModuleUnavailable(error_, reason_);
    return table_;
}

const void* ProcessModule::table() {
    if (const void* table = current_.load(std::memory_order_acquire)) return table;
    const std::lock_guard lock(mutex_);
    if (const void* table = current_.load(std::memory_order_acquire)) return table;
    const auto now = std::chrono::steady_clock::now();
    if (!failure_ || now - failedAt_ >= retryInterval) {
        auto loaded = std::make_unique<LoadedModule>(kind_, file_);
        try {
            const void* table = loaded->table();
            loaded_.push_back(std::move(loaded));
            failure_.reset();
            last_.store(table, std::memory_order_release);
            current_.store(table, std::memory_order_release);
            return table;
        } catch (const ModuleUnavailable& failure) {
            failure_ = failure;
            failedAt_ = now;
        }
    }
    throw *failure_;
}

std::optional<std::string> ProcessModule::loadFailure() {
    const std::lock_guard lock(mutex_);
    if (current_.load(std::memory_order_acquire) || !failure_) return std::nullopt;
    return failure_->reason();
}

void ProcessModule::useFile(const std::string& file) {
    const std::lock_guard lock(mutex_);
    file_ = file;
    current_.store(nullptr, std::memory_order_release);
    failure_.reset();
}

}  // namespace sorvik::modules
